// One heap block for objects that are made together but each held by its own shared pointer (a
// received message and its From/To pair): every object keeps its own count and may outlive the
// others, and the block is freed when the last object placed in it is gone. An object that does
// not fit is allocated on the heap, and the block stays until it is gone too. The count is
// atomic, so the last holder may let go on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vennari::sip {

class SharedBlock {
public:
    // A block with room for `capacity` bytes of objects. It frees itself once the objects it
    // handed out are all given back, so at least one must be placed in it.
    static SharedBlock* create(std::uint32_t capacity);

    // Room at the start of a new block that no object is placed in, and that is not counted as
    // a user: for storage that an object in the block owns and stops using before it goes
    // (a received message's header entries). Rounded up to the block's alignment; must fit.
    void* takeFirst(std::size_t bytes);

    // Objects are placed only while they are made, on one thread; given back from any.
    void* take(std::size_t bytes, std::size_t align);
    void give(void* p);

    static constexpr std::size_t kAlign = alignof(std::max_align_t);

private:
    explicit SharedBlock(std::uint32_t capacity) : _capacity(capacity) {}
    std::byte* storage();

    std::atomic<std::uint32_t> _users{0};
    std::uint32_t _used = 0;
    std::uint32_t _capacity;
};

// Places std::allocate_shared's object and count in a SharedBlock.
template <typename T>
class SharedBlockAllocator {
public:
    using value_type = T;
    explicit SharedBlockAllocator(SharedBlock* block) : _block(block) {}
    template <typename U>
    SharedBlockAllocator(const SharedBlockAllocator<U>& other) : _block(other.block()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(_block->take(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t) { _block->give(p); }
    SharedBlock* block() const { return _block; }
    template <typename U>
    bool operator==(const SharedBlockAllocator<U>& other) const {
        return _block == other.block();
    }

private:
    SharedBlock* _block;
};

// Room in a block for the object and shared count of each of the types, as allocate_shared
// lays them out with this allocator (a virtual table, two counts and the allocator beside the
// object), each rounded up to the block's alignment.
template <typename... Ts>
constexpr std::uint32_t sharedBlockRoom() {
    constexpr std::size_t a = SharedBlock::kAlign;
    return static_cast<std::uint32_t>((((sizeof(Ts) + 3 * sizeof(void*) + a - 1) / a * a) + ...));
}

}  // namespace vennari::sip
