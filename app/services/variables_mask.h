// What the link chain's log lines keep of an operation's variables: ids, numbers, switches,
// enum values and times, which support needs to follow a request; every other text (a message
// the user sent, a name typed in a form, a picture or a greeting inline) is replaced by its
// length, as the SMS layer writes texts in its own lines.
#pragma once

#include <nlohmann/json.hpp>

namespace vennari {

// The variables with their texts masked as "<text:N>" (N the text's length in bytes); the
// shape, the keys and the kept values as they were.
nlohmann::ordered_json maskedVariables(const nlohmann::ordered_json& variables);

}  // namespace vennari
