#include "app/main/sign_out_after_calls.h"

#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"

namespace vennari {

SignOutAfterCalls::SignOutAfterCalls(Clock& clock, std::function<bool()> callLive,
                                     std::function<void()> signOut)
    : _clock(clock), _callLive(std::move(callLive)), _signOut(std::move(signOut)) {}

SignOutAfterCalls::~SignOutAfterCalls() {
    if (_timer)
        _clock.cancelTimer(*_timer);
}

void SignOutAfterCalls::request() {
    if (_timer || _done)
        return;
    if (!_callLive || !_callLive()) {
        run();
        return;
    }
    Log::d(
        "SignOutAfterCalls: the session could not be renewed; signing out once the call in "
        "progress has ended");
    reportAppEvent("sign-out waits for the call");
    _timer = _clock.startTimer(kCheckEvery, [this] { check(); });
}

void SignOutAfterCalls::check() {
    _timer.reset();
    if (_callLive && _callLive()) {
        _timer = _clock.startTimer(kCheckEvery, [this] { check(); });
        return;
    }
    Log::d("SignOutAfterCalls: the last call has ended, signing out");
    run();
}

void SignOutAfterCalls::run() {
    _done = true;
    if (_signOut)
        _signOut();
}

}  // namespace vennari
