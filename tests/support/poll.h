// Bounded waiting in tests with no event loop (the Qt-free libraries, threads of their own):
// looks at a condition another thread changes until it holds or the time is up.
#pragma once

#include <chrono>
#include <thread>

namespace vennari::test {

// True when `done` held within `limit`.
template <class Condition>
bool pollUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // fixed wait: the pause between two looks at the condition, which another thread
        // changes without telling this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vennari::test
