// An owned text that keeps up to kBytes - 1 bytes inside its kBytes. ShortText holds 31 in the
// 32 bytes of a std::string (whose inline room is 15): host names are mostly 16-31 bytes
// ("df7jal23ls0d.invalid"), and a URI's host then costs no allocation of its own. ShortKey holds
// 15 in 16 bytes, as much as a std::string does in its 32: parameter names ("tag", "transport",
// "+sip.instance"). A longer text goes to the heap, sized exactly. A plain value: copies share
// nothing. Not NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vennari::sip {

template <std::size_t kBytes>
class BasicShortText {
    static_assert(kBytes >= 16 && kBytes <= 255, "room for the heap form, and a length byte");

public:
    static constexpr std::size_t kInline = kBytes - 1;

    BasicShortText() noexcept { _bytes[kTagAt] = 0; }
    explicit BasicShortText(std::string_view text) { init(text); }
    BasicShortText(const BasicShortText& other) { init(other.view()); }
    BasicShortText(BasicShortText&& other) noexcept {
        std::memcpy(_bytes, other._bytes, sizeof _bytes);
        other._bytes[kTagAt] = 0;
    }
    BasicShortText& operator=(const BasicShortText& other) {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    BasicShortText& operator=(BasicShortText&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(_bytes, other._bytes, sizeof _bytes);
            other._bytes[kTagAt] = 0;
        }
        return *this;
    }
    ~BasicShortText() { release(); }

    // The text may be a part of this one's own.
    void assign(std::string_view text) {
        if (!onHeap() && text.size() <= kInline) {
            if (!text.empty())
                std::memmove(_bytes, text.data(), text.size());
            _bytes[kTagAt] = static_cast<unsigned char>(text.size());
            return;
        }
        BasicShortText made(text);
        *this = std::move(made);
    }

    char* data() { return onHeap() ? heapPointer() : reinterpret_cast<char*>(_bytes); }
    const char* data() const {
        return onHeap() ? heapPointer() : reinterpret_cast<const char*>(_bytes);
    }
    std::size_t size() const { return onHeap() ? heapSize() : _bytes[kTagAt]; }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }

    friend bool operator==(const BasicShortText& a, const BasicShortText& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const BasicShortText& a, std::string_view b) { return a.view() == b; }

private:
    // The last byte: the inline length (0 to kInline), or kHeap with the pointer and a 32-bit
    // length in the first 12 bytes.
    static constexpr std::size_t kTagAt = kInline;
    static constexpr unsigned char kHeap = 0xFF;

    bool onHeap() const { return _bytes[kTagAt] == kHeap; }
    char* heapPointer() const {
        char* p;
        std::memcpy(&p, _bytes, sizeof p);
        return p;
    }
    std::size_t heapSize() const {
        std::uint32_t n;
        std::memcpy(&n, _bytes + sizeof(char*), sizeof n);
        return n;
    }
    void init(std::string_view text) {
        if (text.size() <= kInline) {
            if (!text.empty())
                std::memcpy(_bytes, text.data(), text.size());
            _bytes[kTagAt] = static_cast<unsigned char>(text.size());
            return;
        }
        char* p = new char[text.size()];
        std::memcpy(p, text.data(), text.size());
        const auto n = static_cast<std::uint32_t>(text.size());
        std::memcpy(_bytes, &p, sizeof p);
        std::memcpy(_bytes + sizeof p, &n, sizeof n);
        _bytes[kTagAt] = kHeap;
    }
    void release() noexcept {
        if (onHeap())
            delete[] heapPointer();
    }

    alignas(char*) unsigned char _bytes[kBytes];
};

using ShortText = BasicShortText<32>;
using ShortKey = BasicShortText<16>;

}  // namespace vennari::sip
