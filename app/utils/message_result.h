// The one form of a success-or-failure that carries a text for the user and nothing else (a
// note saved, a log file uploaded, a barge-in refused): the flag, then the text, empty when
// there is none to show. A failure of ours travels as an exception instead.
#pragma once

#include <string>

namespace vennari {

struct MessageResult {
    bool success = false;
    std::string message;
    bool operator==(const MessageResult&) const = default;
};

}  // namespace vennari
