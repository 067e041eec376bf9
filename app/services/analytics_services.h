// AnalyticsService: the front every feature calls to report actions, screen views and the
// signed-in user's identity. Adds the user's and account's properties to every event and hands
// it to SegmentWindows without waiting. Never throws to its callers.
//
// Process-wide singleton, created on first use; UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "platform/device_info/device_info.h"

namespace vennari {

class SegmentWindows;

// What analytics needs of the signed-in user.
struct AnalyticsUser {
    std::string id;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<std::string> companyName;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> defaultOutboundCallerId;
};

class AnalyticsService {
public:
    // A claim of the current access token; nothing when absent or when no token is held.
    using ClaimReader = std::function<std::optional<std::string>(std::string_view claim)>;

    static AnalyticsService& getInstance();
    static void setInstanceForTesting(std::unique_ptr<AnalyticsService> service);

    AnalyticsService(SegmentWindows* transport, ClaimReader claims);

    // The token's claims, wired by the back-end connection once it exists.
    void setClaimReader(ClaimReader claims) { _claims = std::move(claims); }
    // The application's version and build number for identify (default: this build's).
    void setPackageInfoSource(std::function<platform::PackageInfo()> source) {
        _packageInfo = std::move(source);
    }

    void initialize(AnalyticsUser user);
    void track(const std::string& event,
               nlohmann::ordered_json properties = nlohmann::ordered_json::object(),
               const std::string& pageSource = "");
    void screen(const std::string& name);
    QCoro::Task<> identify();
    // The "idp" claim, or "".
    std::string getAuthType();

    const std::optional<AnalyticsUser>& user() const { return _user; }

private:
    SegmentWindows& transport();
    std::string claim(std::string_view name);

    SegmentWindows* _transport;
    ClaimReader _claims;
    std::function<platform::PackageInfo()> _packageInfo = [] { return platform::packageInfo(); };
    std::optional<AnalyticsUser> _user;
};

}  // namespace vennari
