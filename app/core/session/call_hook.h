// The scopes' outside calls (analytics, the router, toasts) are hooks that the session, or a
// test, may leave empty; one left empty does nothing.
#pragma once

#include <functional>
#include <utility>

namespace vennari {

template <class... Params, class... Args>
void callHook(const std::function<void(Params...)>& hook, Args&&... args) {
    if (hook)
        hook(std::forward<Args>(args)...);
}

}  // namespace vennari
