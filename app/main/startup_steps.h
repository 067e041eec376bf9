// The steps of the main window's start-up that prepare process-wide settings before the local
// databases open: the ICE-restart preference, the state-holder observer and the token holder's
// environment. UI thread.
#pragma once

#include <functional>

#include "app/core/state/state_observer.h"
#include "app/managers/token_manager.h"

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

// The token holder's environment in the product: the desktop power tracker (sleep and lock
// pause refreshes and defer saves; the wake refreshes, reloads and reopens the real-time
// feeds), the application's resumes, the connectivity probe before each refresh (offline, the
// user stays signed in however long the token has expired), and the subscription manager told
// of each refresh. `signOut` runs when the holder gives up on the user. The clock and the
// keyring are the product's (null).
TokenManager::Environment productTokenEnvironment(std::function<void()> signOut);

}  // namespace vennari
