// The steps of the main window's start-up that prepare process-wide settings before the local
// databases open: the ICE-restart preference and the state-holder observer. UI thread.
#pragma once

#include "app/core/state/state_observer.h"

namespace vennari::platform {
class PreferenceStore;
}

namespace vennari {

// The developer option that lets an ICE disconnect start an automatic ICE restart, kept in the
// plain preferences under "iceRestart".
class IceRestartPrefs {
public:
    // Reads the preference (false when absent, or when it cannot be read: logged) and makes it
    // the call sessions' process-wide setting. Answers the value applied.
    static bool loadAndApplySettings(const platform::PreferenceStore* store);
};

// The observer of all state holders that the start-up installs; it adds nothing to the silent
// default, and is the one place to add application-wide state-holder diagnostics.
class AppBlocObserver final : public StateHolderObserver {};

}  // namespace vennari
