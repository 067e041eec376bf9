/*
 * Checks that a callback wrapped by whileAlive runs while its owner's HolderLife is alive and does
 * nothing afterwards. Each test keeps the life in a shared_ptr, gives the wrapper a LifeToken made
 * from it, and calls the callback before and after ending the life.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/state/while_alive.h"

namespace vennari {
namespace {

// The callback passes its arguments on while the owner exists and is open, and stops for good
// once it is gone, closed or released.
TEST(WhileAlive, PassesArgumentsOnOnlyWhileItsOwnerLives) {
    struct Case {
        const char* name;
        // Takes the pointer by reference, so that a case can reset the owner's own pointer.
        std::function<void(std::shared_ptr<HolderLife>&)> end;
    };
    const std::vector<Case> cases{
        {"destroyed", [](auto& life) { life->exists = false; }},
        {"closed", [](auto& life) { life->closed = true; }},
        {"released", [](auto& life) { life.reset(); }},
    };
    // The released case leaves both flags untouched, so it passes only if the token does not keep
    // the object alive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto life = std::make_shared<HolderLife>();
        std::vector<std::string> seen;
        const std::function<void(const std::string&, int)> callback = whileAlive(
            LifeToken(life),
            [&seen](const std::string& text, int n) { seen.push_back(text + std::to_string(n)); });
        callback("a", 1);
        callback("b", 2);
        c.end(life);
        callback("c", 3);
        EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b2"}));
    }
}

TEST(WhileAlive, ACallbackWithoutArgumentsRunsWhileAlive) {
    auto life = std::make_shared<HolderLife>();
    int runs = 0;
    const std::function<void()> tick = whileAlive(LifeToken(life), [&runs] { ++runs; });
    tick();
    life->exists = false;
    tick();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vennari
