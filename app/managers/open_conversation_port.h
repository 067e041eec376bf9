// Which conversation is open on screen, for the managers that must not sound or count its
// messages. The messages feature keeps that record and installs its reader as soon as the record
// exists; until then no conversation is open.
//
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vennari {

using OpenConversationReader = std::function<std::optional<std::string>()>;

void setOpenConversationReader(OpenConversationReader reader);
// The conversation open on screen, or none.
std::optional<std::string> openConversationId();

}  // namespace vennari
