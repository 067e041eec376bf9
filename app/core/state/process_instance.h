// The process's one object of a kind (a settings holder, a log service, a cache): made on its
// first use, and replaced by a test that puts its own in its place, or none, so that the next use
// makes a fresh one. UI thread.
#pragma once

#include <memory>

namespace vennari {

// Where the one `T` is kept; empty until it is first used.
template <class T>
std::unique_ptr<T>& processSlot() {
    static std::unique_ptr<T> slot;
    return slot;
}

// The one `T`, made by `make` (which gives a std::unique_ptr<T>) when there is none yet.
template <class T, class Make>
T& processInstance(Make make) {
    auto& slot = processSlot<T>();
    if (!slot)
        slot = make();
    return *slot;
}

}  // namespace vennari
