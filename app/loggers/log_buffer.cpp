/*
 * Copies and growth of the buffer; a copy takes the other's bytes, not its spare capacity.
 */
#include "app/loggers/log_buffer.h"

#include <algorithm>

namespace vennari {

LogBuffer::LogBuffer(const LogBuffer& other) {
    append(other.view());
}

LogBuffer& LogBuffer::operator=(const LogBuffer& other) {
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

void LogBuffer::grow(size_t count) {
    constexpr size_t kFirst = 4096;
    // A full 4096-byte buffer asked for 10 more bytes grows to 8192; asked for 10000 more, to
    // 14096.
    const size_t capacity = std::max({_size + count, 2 * _capacity, kFirst});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (_size)
        std::memcpy(data.get(), _data.get(), _size);
    _data = std::move(data);
    _capacity = capacity;
}

}  // namespace vennari
