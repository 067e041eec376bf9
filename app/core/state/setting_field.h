// A state holder's handler for an event whose whole effect is to put one of its values into one
// field of the state:
//     on<PickedEvent>(settingField(*this, &PickerState::choice, &PickedEvent::value));
// The next state is the current one with that field replaced (an equal state emits nothing).
#pragma once

#include <utility>

#include "app/core/state/bloc.h"

namespace vennari {

template <class Event, class State, class Field, class Value>
auto settingField(const Cubit<State>& holder, Field State::*field, Value Event::*value) {
    // The holder owns its handlers, so the reference lives as long as the handler.
    return [&holder, field, value](const Event& event, Emitter<State> emit) {
        State next = holder.state();
        next.*field = event.*value;
        emit(std::move(next));
    };
}

}  // namespace vennari
