// The start-up sign-in check behind the splash: loads the stored token (5 s at most),
// refreshes it when fewer than 30 whole minutes remain (5 s at most), and then either reports
// the user signed in or starts the sign-out handling and opens the sign-in page. It ends with
// exactly one of the two, or with nothing when it is dropped first. UI thread only; owned by
// the splash's face, which drops it with the page.
#pragma once

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/features/auth/bloc/sign_in_ports.h"
#include "platform/clock/clock.h"

namespace vennari::auth {

class SplashCheck {
public:
    struct Outcomes {
        std::function<void()> signedIn;   // AppLoggedInEvent
        std::function<void()> openLogin;  // AppLogoutEvent, then "/login"
    };

    SplashCheck(Clock& clock, SignInPorts ports, Outcomes outcomes);
    ~SplashCheck();

    // Runs the check once; later calls do nothing.
    void start();
    bool finished() const { return _finished; }

private:
    QCoro::Task<> run();
    void signedIn();
    void openLogin();

    Clock& _clock;
    SignInPorts _ports;
    Outcomes _outcomes;
    bool _started = false;
    bool _finished = false;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari::auth
