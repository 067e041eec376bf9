// The states of the browser-extension bridge. Equality decides what is emitted: a login state
// compares its values, a sent-message state is never equal to an earlier one (every send shows),
// and every other state equals any state of its own kind.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/bloc/browser_extension_bloc/browser_extension_event.h"

namespace vennari {

struct BrowserExtensionInitialState {
    bool operator==(const BrowserExtensionInitialState&) const { return true; }
};
// The server's worker was started (not: an extension connected).
struct BrowserExtensionConnectedState {
    bool operator==(const BrowserExtensionConnectedState&) const { return true; }
};
struct BrowserExtensionDialState {
    BrowserExtensionDialEvent dial;
    bool operator==(const BrowserExtensionDialState&) const { return true; }
};
// The tokens live only here: never stored, never logged.
struct BrowserExtensionLoginState {
    std::string token;
    std::string refreshToken;
    int64_t expiresIn = 0;
    bool operator==(const BrowserExtensionLoginState&) const = default;
};
struct BrowserExtensionOpenCrmContactState {
    BrowserExtensionOpenCrmContactEvent contact;
    bool operator==(const BrowserExtensionOpenCrmContactState&) const { return true; }
};
struct BrowserExtensionMessageSentState {
    nlohmann::ordered_json message;
    uint64_t sendNumber = 0;  // one per send
    bool operator==(const BrowserExtensionMessageSentState& other) const {
        return sendNumber == other.sendNumber;
    }
};
struct BrowserExtensionErrorState {
    std::string error;
    bool operator==(const BrowserExtensionErrorState&) const { return true; }
};

using BrowserExtensionState =
    std::variant<BrowserExtensionInitialState, BrowserExtensionConnectedState,
                 BrowserExtensionDialState, BrowserExtensionLoginState,
                 BrowserExtensionOpenCrmContactState, BrowserExtensionMessageSentState,
                 BrowserExtensionErrorState>;

}  // namespace vennari
