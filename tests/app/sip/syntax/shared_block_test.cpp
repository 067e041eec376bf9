#include "app/sip/syntax/shared_block.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace vennari::sip {
namespace {

// Counts the objects alive, so a test can see each one destroyed when its own holders are gone.
struct Tracked {
    explicit Tracked(int* alive, std::string text) : alive(alive), text(std::move(text)) {
        ++*alive;
    }
    ~Tracked() { --*alive; }
    int* alive;
    std::string text;
};

struct Large {
    std::array<char, 4096> bytes{};
};

// Two objects in one block, let go of in either order; the block must hold both until the last
// one goes (a freed block would show in the sanitizer build as a use after free).
TEST(SharedBlock, EachObjectLivesAsLongAsItsOwnHolders) {
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst);
        int alive = 0;
        SharedBlock* block = SharedBlock::create(sharedBlockRoom<Tracked, Tracked>());
        auto first = std::allocate_shared<Tracked>(SharedBlockAllocator<Tracked>(block), &alive,
                                                   std::string(40, 'a'));
        auto second = std::allocate_shared<Tracked>(SharedBlockAllocator<Tracked>(block), &alive,
                                                    std::string(40, 'b'));
        std::weak_ptr<Tracked> watch = firstGoesFirst ? first : second;
        EXPECT_EQ(alive, 2);
        (firstGoesFirst ? first : second).reset();
        EXPECT_EQ(alive, 1);
        EXPECT_TRUE(watch.expired());
        const auto& kept = firstGoesFirst ? second : first;
        EXPECT_EQ(kept->text, std::string(40, firstGoesFirst ? 'b' : 'a'));
        (firstGoesFirst ? second : first).reset();
        EXPECT_EQ(alive, 0);
    }
}

// An object the block has no room for goes to the heap; giving it back after the object that
// fitted is gone must not read a freed block.
TEST(SharedBlock, AnObjectThatDoesNotFitGoesToTheHeap) {
    int alive = 0;
    SharedBlock* block = SharedBlock::create(sharedBlockRoom<Tracked>());
    auto fitted = std::allocate_shared<Tracked>(SharedBlockAllocator<Tracked>(block), &alive, "in");
    auto large = std::allocate_shared<Large>(SharedBlockAllocator<Large>(block));
    auto more = std::allocate_shared<Tracked>(SharedBlockAllocator<Tracked>(block), &alive, "out");
    large->bytes.back() = 'x';
    EXPECT_EQ(alive, 2);
    fitted.reset();
    EXPECT_EQ(more->text, "out");
    EXPECT_EQ(large->bytes.back(), 'x');
    more.reset();
    large.reset();
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace vennari::sip
