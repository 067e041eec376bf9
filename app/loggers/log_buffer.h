// The loggers' text buffers: bytes appended on the loop and handed whole to the writer thread.
// A call appends its entry (head, message, line feed) with one room check and plain copies;
// std::string's appends cost a library call and a check each.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/loggers/log_time.h"

namespace vennari {

class LogBuffer {
public:
    LogBuffer() = default;
    LogBuffer(const LogBuffer& other);
    LogBuffer& operator=(const LogBuffer& other);
    LogBuffer(LogBuffer&& other) noexcept { swap(other); }
    LogBuffer& operator=(LogBuffer&& other) noexcept {
        LogBuffer(std::move(other)).swap(*this);
        return *this;
    }

    bool empty() const { return _size == 0; }
    size_t size() const { return _size; }
    size_t capacity() const { return _capacity; }
    std::string_view view() const { return {_data.get(), _size}; }
    void clear() { _size = 0; }
    void swap(LogBuffer& other) noexcept {
        _data.swap(other._data);
        std::swap(_size, other._size);
        std::swap(_capacity, other._capacity);
    }

    void append(std::string_view text) {
        if (!text.empty())
            std::memcpy(extend(text.size()), text.data(), text.size());
    }
    void push_back(char c) { *extend(1) = c; }

    // `head`, `message` and a line feed. The head is copied as its whole array, a few fixed
    // moves (the buffer keeps room for it), and only the message's copy has a length.
    void appendLine(const StampedHead& head, std::string_view message) {
        const size_t room = sizeof head.text + message.size() + 1;
        if (_capacity - _size < room)
            grow(room);
        char* at = _data.get() + _size;
        std::memcpy(at, head.text, sizeof head.text);
        at += head.size;
        if (!message.empty())
            std::memcpy(at, message.data(), message.size());
        at[message.size()] = '\n';
        _size += head.size + message.size() + 1;
    }

private:
    char* extend(size_t count) {
        if (_capacity - _size < count)
            grow(count);
        char* at = _data.get() + _size;
        _size += count;
        return at;
    }
    // Room for `count` more bytes, at least doubling.
    void grow(size_t count);

    std::unique_ptr<char[]> _data;
    size_t _size = 0;
    size_t _capacity = 0;
};

}  // namespace vennari
