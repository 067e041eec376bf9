// How the review and merge forms tell an outcome: its status, the text that goes with it (the
// last one stays when none is given) and a serial that grows with each, so that the same outcome
// told twice still reaches the view.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vennari::contacts {

template <class State, class Status>
State withOutcome(State next, Status status, std::optional<std::string> text) {
    next.status = status;
    if (text)
        next.responseText = std::move(text);
    ++next.serial;
    return next;
}

}  // namespace vennari::contacts
