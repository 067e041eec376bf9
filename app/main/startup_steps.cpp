#include "app/main/startup_steps.h"

#include <exception>
#include <string>

#include "app/loggers/app_logger.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/network_util.h"
#include "app/managers/subscription_manager.h"
#include "app/services/qt_app_lifecycle.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

bool IceRestartPrefs::loadAndApplySettings(const platform::PreferenceStore* store) {
    // Recovering a dead media path is the normal behaviour: only a stored "off" turns it off.
    bool enabled = true;
    try {
        if (store) {
            auto value = store->get("iceRestart");
            if (value && value->is<bool>())
                enabled = value->get<bool>();
            else if (value && !value->isNull())
                Log::d("IceRestartPrefs: the stored ICE restart setting is not a flag; using true");
        }
    } catch (const std::exception& e) {
        Log::d(std::string("IceRestartPrefs: the ICE restart setting could not be read: ") +
               e.what() + "; using true");
    }
    sip::RTCSession::enableAutoIceRestart() = enabled;
    Log::d(std::string("IceRestartPrefs: Loaded ICE restart setting at startup: ") +
           (enabled ? "true" : "false"));
    return enabled;
}

TokenManager::Environment productTokenEnvironment(std::function<void()> signOut) {
    TokenManager::Environment environment;
    environment.desktopAppLifecycleTracker = &DesktopAppLifecycleTracker::instance();
    environment.appLifecycle = &QtAppLifecycle::instance();
    environment.hasNetwork = [] { return NetworkUtil::hasNetwork(); };
    environment.onAccessTokenRefreshed = [] {
        SubscriptionManager::instance().onAccessTokenRefreshed();
    };
    environment.initializeSubscriptions = [] {
        return SubscriptionManager::instance().initializeSubscriptions();
    };
    environment.signOut = std::move(signOut);
    return environment;
}

}  // namespace vennari
