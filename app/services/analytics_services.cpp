/*
 * Builds analytics payloads from three sources: the user held in _user, the token claims read
 * through _claims, and what the caller passes in. track, screen and identify hand the result to
 * transport() and do not await the send. initialize should come before them, because until it runs
 * user ids go out as empty strings and user properties as null or not at all. Exceptions are
 * caught in each of these methods, so analytics cannot break the feature that reports.
 */
#include "app/services/analytics_services.h"

#include "app/core/state/liveness.h"
#include "app/loggers/app_logger.h"
#include "app/segment_events/segment_windows.h"
#include "platform/device_info/device_info.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

AnalyticsService& AnalyticsService::getInstance() {
    return lazyInstance<AnalyticsService>(
        [] { return std::make_unique<AnalyticsService>(nullptr, nullptr); });
}

void AnalyticsService::setInstanceForTesting(std::unique_ptr<AnalyticsService> service) {
    instanceSlot<AnalyticsService>() = std::move(service);
}

AnalyticsService::AnalyticsService(SegmentWindows* transport, ClaimReader claims)
    : _transport(transport), _claims(std::move(claims)) {}

// Resolved on each call, so a service built with a null transport, as getInstance does, reaches
// for the SegmentWindows singleton only when something is sent.
SegmentWindows& AnalyticsService::transport() {
    return _transport ? *_transport : SegmentWindows::getInstance();
}

std::string AnalyticsService::claim(std::string_view name) {
    if (!_claims)
        return "";
    // The reader is supplied from outside and may throw; to callers a missing reader, a missing
    // claim and a throw all look the same, an empty string.
    try {
        return _claims(name).value_or("");
    } catch (...) {
        return "";  // no readable token counts as no claim
    }
}

void AnalyticsService::initialize(AnalyticsUser user) {
    _user = std::move(user);
}

void AnalyticsService::track(const std::string& event, Json properties,
                             const std::string& pageSource) {
    try {
        // Assigning by key to a JSON array or string throws, so anything but an object is replaced
        // by an empty one and the event still goes out.
        if (!properties.is_object())
            properties = Json::object();
        const std::string userId = _user ? _user->id : "";
        // Written after the caller's properties, so a caller's value under the same key is
        // replaced. Without a user these keys are sent as null rather than left out.
        properties["vennUserId"] = _user ? Json(_user->id) : Json(nullptr);
        properties["email"] = _user ? orNull(_user->email) : Json(nullptr);
        properties["role"] = _user ? orNull(_user->role) : Json(nullptr);
        properties["vennCustomerId"] = claim("customerId");
        properties["vennCustomerName"] = _user ? orNull(_user->companyName) : Json(nullptr);
        if (!pageSource.empty())
            properties["pageSource"] = pageSource;
        if (event == "login")
            properties["authType"] = getAuthType();
        auto sending = transport().track(userId, event, std::move(properties));
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AnalyticsService: track failed: ") + e.what());
    } catch (...) {
    }
}

void AnalyticsService::screen(const std::string& name) {
    try {
        auto sending = transport().screen(_user ? _user->id : "", name);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AnalyticsService: screen failed: ") + e.what());
    } catch (...) {
    }
}

QCoro::Task<> AnalyticsService::identify() {
    try {
        const platform::PackageInfo package = _packageInfo();
        Json traits = Json::object();
        // Absent values are skipped here, unlike in track, so identify sends no null traits.
        auto add = [&](const char* key, const std::optional<std::string>& value) {
            if (value)
                traits[key] = *value;
        };
        if (_user) {
            add("email", _user->email);
            add("firstName", _user->firstName);
            traits["id"] = _user->id;
            add("lastName", _user->lastName);
            add("phone", _user->defaultOutboundCallerId);
        }
        traits["app_version"] = package.versionWithBuild();
        auto sending = transport().identify(_user ? _user->id : "", std::move(traits));
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AnalyticsService: identify failed: ") + e.what());
    } catch (...) {
    }
    co_return;
}

std::string AnalyticsService::getAuthType() {
    return claim("idp");
}

}  // namespace vennari
