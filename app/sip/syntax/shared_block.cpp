#include "app/sip/syntax/shared_block.h"

#include <new>

namespace vennari::sip {
namespace {

// The block's header, rounded up so that the objects after it are aligned.
constexpr std::size_t kHead =
    (sizeof(SharedBlock) + SharedBlock::kAlign - 1) / SharedBlock::kAlign * SharedBlock::kAlign;

}  // namespace

SharedBlock* SharedBlock::create(std::uint32_t capacity) {
    return new (::operator new(kHead + capacity)) SharedBlock(capacity);
}

std::byte* SharedBlock::storage() {
    return reinterpret_cast<std::byte*>(this) + kHead;
}

void* SharedBlock::takeFirst(std::size_t bytes) {
    _used = static_cast<std::uint32_t>((bytes + kAlign - 1) / kAlign * kAlign);
    return storage();
}

// An object on the heap counts as a user too: giving it back reads the block.
void* SharedBlock::take(std::size_t bytes, std::size_t align) {
    const std::size_t at = (std::size_t{_used} + align - 1) & ~(align - 1);
    void* p = nullptr;
    if (align > kAlign || at + bytes > _capacity) {
        p = ::operator new(bytes);
    } else {
        _used = static_cast<std::uint32_t>(at + bytes);
        p = storage() + at;
    }
    _users.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void SharedBlock::give(void* p) {
    auto* b = static_cast<std::byte*>(p);
    if (b < storage() || b >= storage() + _capacity)
        ::operator delete(p);
    if (_users.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    this->~SharedBlock();
    ::operator delete(static_cast<void*>(this));
}

}  // namespace vennari::sip
