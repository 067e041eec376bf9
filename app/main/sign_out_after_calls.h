// The sign-out the token holder asks for when the session can no longer be renewed (the
// identity server refused the refresh token): a call in progress is never ended by it. With no
// call live the sign-out runs at once; otherwise it waits, checking once a second, until the
// last call has ended, and runs then. It runs once for a session, however often it is asked
// (every refused request asks again): rearm() after the next sign-in. UI thread only; the entry
// point owns it for the process's life.
#pragma once

#include <functional>
#include <optional>

#include "platform/clock/clock.h"

namespace vennari {

class SignOutAfterCalls {
public:
    static constexpr Microseconds kCheckEvery = std::chrono::seconds(1);

    SignOutAfterCalls(Clock& clock, std::function<bool()> callLive, std::function<void()> signOut);
    ~SignOutAfterCalls();
    SignOutAfterCalls(const SignOutAfterCalls&) = delete;
    SignOutAfterCalls& operator=(const SignOutAfterCalls&) = delete;

    void request();
    void rearm() { _done = false; }
    bool waiting() const { return _timer.has_value(); }

private:
    void check();
    void run();

    Clock& _clock;
    std::function<bool()> _callLive;
    std::function<void()> _signOut;
    std::optional<Clock::TimerId> _timer;
    bool _done = false;
};

}  // namespace vennari
