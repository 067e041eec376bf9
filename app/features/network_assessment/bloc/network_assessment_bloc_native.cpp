// The network assessment's native program path: when the page asks for the desktop program,
// find it, download it when missing, and launch it.
#include "app/features/network_assessment/bloc/network_assessment_bloc.h"

#include <optional>
#include <string>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/features/network_assessment/bloc/network_assessment_bloc_support.h"
#include "app/loggers/app_logger.h"

namespace vennari::notes {

using namespace network_assessment_detail;

// Answers the page's redirect to the desktop program. The guards run in a fixed order and each
// ignored redirect leaves the restart count alone. One that passes them ends in one of two ways:
// the program is running or starts silently and afterLaunch restarts the test, or the panel opens
// and checkAndLaunch takes over.
QCoro::Task<> NetworkAssessmentBloc::handleNativeRequired() {
    Log::d("NetworkAssessmentOverlay: Native app redirect detected - max progress: " +
           std::to_string(_maxProgress) + "%, restart count: " + std::to_string(_restartAttempts) +
           "/" + std::to_string(kMaxRestarts));
    // Tested before the restart limit, so a redirect that arrives after the permanent failure does
    // not reach bailOut a second time.
    if (_captureFailed) {
        Log::d("NetworkAssessmentOverlay: Already showing permanent failure, ignoring redirect");
        co_return;
    }
    // With kMaxRestarts at 2, counts 0 and 1 pass and count 2 bails out. Standing above the two
    // guards on the launch flag and the panel, it applies even when those would have ignored the
    // redirect.
    if (_restartAttempts >= kMaxRestarts) {
        Log::d("NetworkAssessmentOverlay: Max restart attempts already reached - bailing out");
        bailOut("WebSocket connection failed after 2 restart attempts");
        co_return;
    }
    if (_nativeAppJustLaunched) {
        Log::d(
            "NetworkAssessmentOverlay: Native app just launched, ignoring redirect during restart");
        co_return;
    }
    // A redirect counts only during the page's start: at a maximum of 5% it is still followed, at
    // 6% it is ignored.
    if (_maxProgress >= 6) {
        Log::d("NetworkAssessmentOverlay: Test has progressed past init (" +
               std::to_string(_maxProgress) + "%), ignoring redirect");
        co_return;
    }
    if (_nativeAppUiShown) {
        Log::d("NetworkAssessmentOverlay: Native app UI already showing, ignoring redirect");
        co_return;
    }
    // Counted before the outcome is known, so an attempt whose launch fails uses up one of the
    // restarts too.
    ++_restartAttempts;
    Log::d("NetworkAssessmentOverlay: Native app attempt " + std::to_string(_restartAttempts) +
           "/" + std::to_string(kMaxRestarts));
    // Stops further redirects while the running check is out.
    _nativeAppJustLaunched = true;
    // Taken before the wait because the holder can be destroyed while the coroutine is suspended.
    // After the wait no member may be touched until the token has been tested.
    auto token = lifeToken();
    bool running = false;
    if (_ports.native && _ports.native->available())
        running = co_await _ports.native->isRunning();
    if (!token.alive())
        co_return;
    // The flag only bridged the wait. A launch that succeeds sets it again in afterLaunch,
    // together with the timer that clears it; after a failed one it must not stay set.
    _nativeAppJustLaunched = false;
    if (running) {
        Log::d(
            "NetworkAssessmentOverlay: Native app already running - skipping launch, restarting "
            "test only");
        afterLaunch();
        co_return;
    }
    if (_ports.native && _ports.native->available()) {
        if (auto found = _ports.native->find()) {
            Log::d("NetworkAssessmentOverlay: Native app found at " + *found +
                   " - attempting silent launch");
            // A failure here is not shown to the user. Control falls through to the panel, where
            // checkAndLaunch searches again and launch reports its error in the state.
            if (launchSilently(*found)) {
                Log::d("NetworkAssessmentOverlay: Silent launch succeeded");
                co_return;
            }
            Log::d("NetworkAssessmentOverlay: Silent launch failed - showing native app UI");
        }
    }
    Log::d("NetworkAssessmentOverlay: Native app not found - showing native app UI");
    if (_closed)
        co_return;
    // The panel comes first because checkAndLaunch then replaces its state and message with the
    // outcome of the search. The status line stays, as checkAndLaunch does not write it.
    fallBackToNativeApp("Native app required",
                        "The MyConnection Server app is required for this test.");
    co_await checkAndLaunch();
}

// Setting _nativeAppUiShown makes handleNativeRequired ignore further redirects while the panel is
// up. The lambda moves both texts out of this call's parameters, so it is good for a single run
// before this method returns.
void NetworkAssessmentBloc::fallBackToNativeApp(std::string status, std::string message) {
    _testTimedOut = true;
    _nativeAppUiShown = true;
    update([&](auto& s) {
        s.nativeAppState = NativeAppState::notStarted;
        s.statusText = std::move(status);
        s.nativeAppMessage = std::move(message);
    });
}

// Moves the panel from checking to launching when a copy is found, or to downloading when none is.
// Without a usable program it returns to notStarted with an explanation.
QCoro::Task<> NetworkAssessmentBloc::checkAndLaunch() {
    if (_closed) {
        Log::d("NetworkAssessmentOverlay: Check and launch skipped - overlay closed");
        co_return;
    }
    if (!_ports.native || !_ports.native->available()) {
        // Nothing to fetch or start here: the view says so and offers only Cancel.
        Log::d("NetworkAssessmentOverlay: MyConnection Server is not available on this system");
        update([](auto& s) {
            s.nativeAppState = NativeAppState::notStarted;
            s.nativeAppMessage = "The MyConnection Server app is not available on this system.";
        });
        co_return;
    }
    update([](auto& s) {
        s.nativeAppState = NativeAppState::checking;
        s.nativeAppMessage = "Checking for MyConnection Server...";
    });
    Log::d("NetworkAssessmentOverlay: Checking for thebcs.exe...");
    // The search is synchronous and nothing has been awaited since the _closed test, so no life
    // token is needed up to here.
    const auto found = _ports.native->find();
    if (!found) {
        Log::d(
            "NetworkAssessmentOverlay: thebcs.exe not found in any location, starting download...");
        update(
            [](auto& s) { s.nativeAppMessage = "MyConnection Server not found. Downloading..."; });
        // A finished download is not launched from here: it stops at downloadComplete and waits
        // for install().
        co_await download();
        co_return;
    }
    Log::d("NetworkAssessmentOverlay: Found thebcs.exe at " + *found + " - launching immediately");
    update([](auto& s) {
        s.nativeAppState = NativeAppState::launching;
        s.nativeAppMessage = "Launching MyConnection Server...";
    });
    co_await launch(found);
}

QCoro::Task<> NetworkAssessmentBloc::download() {
    if (_closed || !_ports.native)
        co_return;
    update([](auto& s) {
        s.nativeAppState = NativeAppState::downloading;
        s.downloadProgress = 0;
        s.nativeAppMessage = "Downloading MyConnection Server...";
    });
    Log::d("NetworkAssessmentOverlay: Downloading MyConnection Server");
    auto token = lifeToken();
    // The callback carries its own copy of the token, since a download goes on after the holder is
    // gone. Shares are kept within 0 to 1, so a reported 1.2 is stored as 1.
    auto result = co_await _ports.native->download([this, token](double share) {
        if (token.alive())
            update([share](auto& s) { s.downloadProgress = std::clamp(share, 0.0, 1.0); });
    });
    if (!token.alive())
        co_return;
    // A missing path is what marks a failed download. The detailed error goes to the log only, and
    // the user sees a fixed text.
    if (!result.path) {
        Log::d("NetworkAssessmentOverlay: Download error: " + result.error);
        update([](auto& s) {
            s.nativeAppState = NativeAppState::error;
            s.nativeAppMessage = "Download failed. Please try again.";
        });
        co_return;
    }
    Log::d("NetworkAssessmentOverlay: Download complete: " + *result.path);
    // Kept for install(), which has no other source for the path.
    _downloadedAppPath = result.path;
    update([](auto& s) {
        s.downloadProgress = 1;
        s.nativeAppState = NativeAppState::downloadComplete;
        s.nativeAppMessage = "Download complete. Click Install to continue.";
    });
}

// Launches the downloaded copy. The path is passed by value, so it stays stored and install() can
// be called again after a failed launch.
QCoro::Task<> NetworkAssessmentBloc::install() {
    if (!_downloadedAppPath) {
        Log::d("NetworkAssessmentOverlay: No downloaded file path available");
        co_return;
    }
    co_await launch(_downloadedAppPath);
}

QCoro::Task<> NetworkAssessmentBloc::launchApp() {
    // No path makes launch search the fixed places itself.
    co_await launch(std::nullopt);
}

// The launch that reports to the panel: it leaves the state at error with a reason, or at ready
// through afterLaunch. A given path is used as it is, and find() runs only when there is none. It
// awaits nothing, so it needs no life token.
QCoro::Task<> NetworkAssessmentBloc::launch(std::optional<std::string> path) {
    if (_closed || !_ports.native || !_ports.native->available())
        co_return;
    update([](auto& s) {
        s.nativeAppState = NativeAppState::launching;
        s.nativeAppMessage = "Launching MyConnection Server...";
    });
    auto fail = [this](const std::string& error) {
        Log::d("NetworkAssessmentOverlay: Launch error: " + error);
        update([&](auto& s) {
            s.nativeAppState = NativeAppState::error;
            s.nativeAppMessage = "Failed to launch app: " + error;
        });
    };
    if (!path)
        path = _ports.native->find();
    if (!path) {
        fail("thebcs.exe not found");
        co_return;
    }
    Log::d("NetworkAssessmentOverlay: Launching " + *path);
    // A copy can disappear between being found or downloaded and being launched; this gives that
    // case its own message instead of a start error.
    const bool exists = _ports.native->exists(*path);
    Log::d("NetworkAssessmentOverlay: App exists at path: " + flag(exists));
    if (!exists) {
        fail("App does not exist at path: " + *path);
        co_return;
    }
    const auto started = _ports.native->start(*path);
    if (!started.ok) {
        fail(started.error);
        co_return;
    }
    Log::d("NetworkAssessmentOverlay: Started thebcs.exe with PID: " + std::to_string(started.pid));
    Log::d("NetworkAssessmentOverlay: thebcs.exe launched successfully");
    afterLaunch();
}

// Like launch, but a failure only answers false and leaves the state untouched, so the caller can
// still choose the panel. The caller must have checked that _ports.native is set, because it is
// used here without a test.
bool NetworkAssessmentBloc::launchSilently(const std::string& path) {
    Log::d("NetworkAssessmentOverlay: Trying to launch " + path);
    const bool exists = _ports.native->exists(path);
    Log::d("NetworkAssessmentOverlay: App exists at path: " + flag(exists));
    if (!exists)
        return false;
    const auto started = _ports.native->start(path);
    if (!started.ok) {
        Log::d("NetworkAssessmentOverlay: Windows launch error: " + started.error);
        return false;
    }
    Log::d("NetworkAssessmentOverlay: Started thebcs.exe with PID: " + std::to_string(started.pid));
    Log::d("NetworkAssessmentOverlay: thebcs.exe launched successfully");
    _nativeAppJustLaunched = true;
    afterLaunch();
    return true;
}

// Common end of a normal launch, a silent launch and the case where the program was already
// running. It starts two independent timers: the test restarts after 2 seconds, and the flag that
// holds off redirects is cleared after 30, which is 28 seconds after the restart.
void NetworkAssessmentBloc::afterLaunch() {
    _nativeAppJustLaunched = true;
    update([](auto& s) {
        s.nativeAppState = NativeAppState::ready;
        s.nativeAppMessage = "MyConnection Server launched! Restarting test...";
    });
    auto token = lifeToken();
    // The timer ids are not kept, so nothing here can cancel these timers later. The token is what
    // keeps a late callback from touching a destroyed holder.
    _clock.startTimer(kRestartDelay, [this, token] {
        if (token.alive())
            restartTest();
    });
    _clock.startTimer(kJustLaunched, [this, token] {
        if (token.alive())
            _nativeAppJustLaunched = false;
    });
}

}  // namespace vennari::notes
