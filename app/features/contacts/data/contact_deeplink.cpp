#include "app/features/contacts/data/contact_deeplink.h"

#include <algorithm>
#include <cctype>

#include "app/utils/ascii_text.h"

namespace vennari {

std::optional<std::string> openableDeeplink(const std::optional<std::string>& deeplinkUrl) {
    if (!deeplinkUrl)
        return std::nullopt;
    const std::string url = ascii::trim(*deeplinkUrl);
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    // A web address names a host: "https:" alone or "https:/x" is not one.
    if (url.compare(colon, 3, "://") != 0 || url.size() <= colon + 3)
        return std::nullopt;
    return url;
}

}  // namespace vennari
