#include "app/features/contacts/data/contact_deeplink.h"

#include <string_view>

#include "app/utils/ascii_text.h"

namespace vennari {

std::optional<std::string> openableDeeplink(const std::optional<std::string>& deeplinkUrl) {
    if (!deeplinkUrl)
        return std::nullopt;
    const std::string url = ascii::trim(*deeplinkUrl);
    const auto colon = url.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string scheme = ascii::lower(std::string_view(url).substr(0, colon));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    // A web address names a host: "https:" alone or "https:/x" is not one.
    if (url.compare(colon, 3, "://") != 0 || url.size() <= colon + 3)
        return std::nullopt;
    return url;
}

}  // namespace vennari
