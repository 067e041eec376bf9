// A callback that stops acting once its owner is gone.
#pragma once

#include <utility>

#include "app/core/state/liveness.h"

namespace vennari {

// `step` as a callback for a timer or a listener that may outlast its owner: it passes its
// arguments on while `token`'s owner is alive and does nothing after.
template <class Step>
auto whileAlive(LifeToken token, Step step) {
    return [token = std::move(token), step = std::move(step)](auto&&... args) {
        if (token.alive())
            step(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace vennari
