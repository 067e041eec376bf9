// Lifetimes of the services' objects.
#pragma once

#include <memory>

namespace vennari {

// Liveness of an object across co_await: the object holds a shared flag, its coroutines hold a
// weak reference and look before touching the object again. False once the object is being
// destroyed (the flag is cleared first in its destructor) or gone.
inline bool stillAlive(const std::weak_ptr<bool>& alive) {
    auto flag = alive.lock();
    return flag && *flag;
}

// The process-wide instance of a singleton service: empty until its first use, replaced by
// setInstanceForTesting.
template <class Service>
std::unique_ptr<Service>& instanceSlot() {
    static std::unique_ptr<Service> instance;
    return instance;
}

}  // namespace vennari
