// Brings the keypad tab forward when the application comes back to the foreground while a call
// is live: a call that rings with the window hidden shows its window again, and the window must
// then show the call (its ringing view), not the page it was closed on. UI thread only; owned by
// the home screen's face, so it acts while the screen lives.
#pragma once

#include <functional>
#include <memory>

namespace vennari {

class AppLifecycleEvents;

class ResumeToCall {
public:
    // Listens to `lifecycle` until destroyed; `hasActiveCalls` says whether a call is live (one
    // ringing too), `showCall` brings the keypad tab forward.
    ResumeToCall(AppLifecycleEvents& lifecycle, std::function<bool()> hasActiveCalls,
                 std::function<void()> showCall);
    ~ResumeToCall();
    ResumeToCall(const ResumeToCall&) = delete;
    ResumeToCall& operator=(const ResumeToCall&) = delete;

private:
    void resumed();

    std::function<bool()> _hasActiveCalls;
    std::function<void()> _showCall;
    bool _wasInBackground = false;
    std::shared_ptr<void> _listening;
};

}  // namespace vennari
