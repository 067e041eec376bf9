// The events of the browser-extension bridge's state holder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vennari {

using ExtensionText = std::optional<std::string>;

struct BrowserExtensionInitEvent {};

// Asks the extension to open a contact in the CRM tab; the browser opens it when the extension
// does not answer in time.
struct BrowserExtensionContentStateEvent {
    std::string actionType;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();

    static BrowserExtensionContentStateEvent openBullhornContactInCrm(
        const std::string& deeplinkUrl, const std::string& entityColor,
        const std::string& entityName, const std::string& firstName, const std::string& lastName,
        bool openNote = false);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const BrowserExtensionContentStateEvent&,
                           const BrowserExtensionContentStateEvent&) = default;
};

struct BrowserExtensionSendMessageEvent {
    nlohmann::ordered_json message;
};

struct BrowserExtensionDialEvent {
    std::string contactId;
    std::string contactName;
    ExtensionText phoneNumber;
    ExtensionText contactFirstName;
    ExtensionText contactLastName;
    ExtensionText contactDeepLinkUrl;
};

struct BrowserExtensionLoginEvent {
    std::string token;
    std::string refreshToken;
    int64_t expiresIn = 0;
};

struct BrowserExtensionOpenCrmContactEvent {
    std::string contactId;
    std::string contactName;
    ExtensionText contactFirstName;
    ExtensionText contactLastName;
    ExtensionText contactDeepLinkUrl;
};

}  // namespace vennari
