#include "app/main/startup_steps.h"

#include <exception>
#include <string>

#include "app/loggers/app_logger.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

bool IceRestartPrefs::loadAndApplySettings(const platform::PreferenceStore* store) {
    bool enabled = false;
    try {
        if (store) {
            auto value = store->get("iceRestart");
            if (value && value->is<bool>())
                enabled = value->get<bool>();
            else if (value && !value->isNull())
                Log::d(
                    "IceRestartPrefs: the stored ICE restart setting is not a flag; using false");
        }
    } catch (const std::exception& e) {
        Log::d(std::string("IceRestartPrefs: the ICE restart setting could not be read: ") +
               e.what() + "; using false");
    }
    sip::RTCSession::enableAutoIceRestart() = enabled;
    Log::d(std::string("IceRestartPrefs: Loaded ICE restart setting at startup: ") +
           (enabled ? "true" : "false"));
    return enabled;
}

}  // namespace vennari
