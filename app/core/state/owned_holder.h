// A face's own state holder, made when the face is built and closed when the face goes. The
// face follows the holder's states; the following stops before the holder closes, so that no
// state its closing emits reaches a face that is being torn down. UI thread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "app/core/state/subscription.h"

namespace vennari {

// The end of it, for faces that keep the holder and their subscription to it as members.
template <class Holder>
void closeOwnedHolder(Subscription& states, std::unique_ptr<Holder>& holder) {
    states.cancel();
    if (holder)
        holder->close();
}

// The holder and the subscription kept together. Empty until own().
template <class Holder>
class OwnedHolder {
public:
    OwnedHolder() = default;
    OwnedHolder(const OwnedHolder&) = delete;
    OwnedHolder& operator=(const OwnedHolder&) = delete;
    ~OwnedHolder() { closeOwnedHolder(_states, _holder); }

    // Takes `holder` (a holder owned before is closed) and hands each new state to `onState`.
    template <class OnState>
    Holder& own(std::unique_ptr<Holder> holder, OnState onState) {
        closeOwnedHolder(_states, _holder);
        _holder = std::move(holder);
        _states = _holder->listen(std::move(onState));
        return *_holder;
    }

    // The holder's state; a default one while there is no holder.
    const auto& state() const {
        using State = std::decay_t<decltype(_holder->state())>;
        static const State none{};
        return _holder ? _holder->state() : none;
    }

    Holder* get() const { return _holder.get(); }
    Holder* operator->() const { return _holder.get(); }
    explicit operator bool() const { return bool(_holder); }

private:
    std::unique_ptr<Holder> _holder;
    Subscription _states;
};

}  // namespace vennari
