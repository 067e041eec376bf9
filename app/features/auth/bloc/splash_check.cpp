/*
 * Decides once, at start-up, whether the user goes on signed in or to the sign-in page. start()
 * launches run() detached, run() awaits up to two port calls under a time limit taken from the
 * clock, and signedIn() or openLogin() marks the check finished and calls out. The coroutine can
 * outlast its owner, so the destructor marks the shared life record and run() looks at it after an
 * await before it touches members again.
 */
#include "app/features/auth/bloc/splash_check.h"

#include <chrono>
#include <exception>

#include "app/core/state/run_detached.h"
#include "app/core/state/state_observer.h"
#include "app/features/auth/bloc/auth_text.h"
#include "app/loggers/app_logger.h"
#include "app/services/with_timeout.h"

namespace vennari::auth {
namespace {

using namespace std::chrono_literals;

constexpr auto kTokenLoadLimit = 5s;
constexpr auto kRefreshLimit = 5s;
constexpr int64_t kRefreshBelowMinutes = 30;

// Takes the place of an unset loadToken port, so run() keeps one path: no token, hence the sign-in
// page.
QCoro::Task<std::optional<Token>> noToken() {
    co_return std::nullopt;
}

QCoro::Task<bool> noRefresh() {
    co_return false;
}

}  // namespace

SplashCheck::SplashCheck(Clock& clock, SignInPorts ports, Outcomes outcomes)
    : _clock(clock), _ports(std::move(ports)), _outcomes(std::move(outcomes)) {}

SplashCheck::~SplashCheck() {
    _life->exists = false;
}

void SplashCheck::start() {
    if (_started)
        return;
    _started = true;
    runDetached(run());
}

QCoro::Task<> SplashCheck::run() {
    // Taken before the first suspension, while the object surely exists; later checks go through
    // this token and not through members.
    LifeToken alive(_life);
    std::optional<Token> token;
    std::exception_ptr failure;
    bool timedOut = false;
    try {
        auto loading = _ports.loadToken ? _ports.loadToken() : noToken();
        auto bounded = withTimeout(_clock, std::move(loading), kTokenLoadLimit);
        auto loaded = co_await std::move(bounded);
        // Two layers of optional: an empty outer one means the limit ran out, an empty inner one
        // means nothing is stored.
        if (loaded)
            token = std::move(*loaded);
        else
            timedOut = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.alive())
        co_return;
    if (timedOut)
        Log::d("Startup: Token load TIMEOUT (0:00:05.000000)");
    if (failure)
        Log::e("Startup: Token load FAILED → " + describeException(failure));
    if (!token) {
        Log::d("Startup: No token → LOGIN");
        openLogin();
        co_return;
    }
    const int64_t minutes = token->remainingMinutes(_clock.now());
    Log::d("Startup: ⏳ Token expiry → " + std::to_string(minutes) + "m left");
    // With 30 minutes left the user goes straight on; with 29 the token is refreshed first.
    if (minutes >= kRefreshBelowMinutes) {
        Log::d("Startup: Auth OK → Navigating to KEYPAD");
        signedIn();
        co_return;
    }
    Log::d("Startup: Refreshing token...");
    bool refreshed = false;
    failure = nullptr;
    try {
        auto refreshing = _ports.forceRefresh ? _ports.forceRefresh() : noRefresh();
        auto bounded = withTimeout(_clock, std::move(refreshing), kRefreshLimit);
        auto answer = co_await std::move(bounded);
        if (!alive.alive())
            co_return;
        if (answer)
            refreshed = *answer;
        else
            Log::d("Startup: Refresh TIMEOUT (0:00:05.000000)");
    } catch (...) {
        failure = std::current_exception();
    }
    // A refresh that throws skips the check inside the try, so it is made again here.
    if (!alive.alive())
        co_return;
    if (failure)
        Log::e("Startup: Refresh FAILED → " + describeException(failure));
    if (refreshed) {
        Log::d("Startup: Refresh SUCCESS → Navigating to KEYPAD");
        signedIn();
    } else {
        Log::d("Startup: Refresh FAILED → LOGIN");
        openLogin();
    }
}

void SplashCheck::signedIn() {
    // Set before calling out, so finished() already answers true while the outcome runs.
    _finished = true;
    if (_outcomes.signedIn)
        _outcomes.signedIn();
}

void SplashCheck::openLogin() {
    _finished = true;
    if (_outcomes.openLogin)
        _outcomes.openLogin();
}

}  // namespace vennari::auth
