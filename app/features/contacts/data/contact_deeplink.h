// The address behind a contact's "OPEN IN CRM": the contact's deep link, only when it is a web
// address (http or https). Anything else the service stored (file:, javascript:, a custom
// scheme) could start a local program, so it is never opened.
#pragma once

#include <optional>
#include <string>

namespace vennari {

std::optional<std::string> openableDeeplink(const std::optional<std::string>& deeplinkUrl);

}  // namespace vennari
