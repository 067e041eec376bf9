// The end of a state holder that a face owns for one showing: the face stops hearing the
// holder's states first, then the holder closes, so that nothing its closing emits reaches a
// face that is half destroyed.
#pragma once

#include <memory>

#include "app/core/state/subscription.h"

namespace vennari {

template <class Holder>
void closeOwnedHolder(Subscription& states, std::unique_ptr<Holder>& holder) {
    states.cancel();
    if (holder)
        holder->close();
}

}  // namespace vennari
