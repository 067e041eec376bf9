// Liveness of an object across co_await: the object holds a shared flag, its coroutines hold a
// weak reference and look before touching the object again. False once the object is being
// destroyed (the flag is cleared first in its destructor) or gone.
#pragma once

#include <memory>

namespace vennari {

inline bool stillAlive(const std::weak_ptr<bool>& alive) {
    auto flag = alive.lock();
    return flag && *flag;
}

}  // namespace vennari
