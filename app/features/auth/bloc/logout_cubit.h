// The sign-out screen's state holder: ends the user's session at the identity server by
// loading its end-session address with the id token in an invisible web view, waits until the
// identity server has confirmed the end (its page after the end-session request, or its
// redirect to the loopback listener), reports the user offline, clears the web views' cookies
// and the token, and reports completion once. UI thread only; owned by the sign-out screen's face.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/auth/bloc/sign_in_ports.h"
#include "platform/clock/clock.h"
#include "platform/loopback_http/loopback_http_server.h"
#include "platform/web_view/web_view.h"

namespace vennari::auth {

struct LogoutState {
    bool done = false;
    bool cookiesCleared = false;
    friend bool operator==(const LogoutState&, const LogoutState&) = default;
};

class LogoutCubit : public Cubit<LogoutState> {
public:
    // `completed` adds AppLoggedOutCompleteEvent.
    LogoutCubit(Clock& clock, SignInPorts ports, WebViewFactory createWebView,
                std::function<void()> completed);
    ~LogoutCubit() override;

    void start();
    void close() override;

    // How long the identity server has to confirm the end of the session before the sign-out
    // completes without its confirmation.
    static constexpr auto kConfirmLimit = std::chrono::seconds(20);
    // How long the service has to take the offline presence before the token is cleared anyway.
    static constexpr auto kPresenceLimit = std::chrono::seconds(5);

private:
    void startLocalServer();
    QCoro::Task<> startLogout();
    QCoro::Task<> handleLogoutCallback(std::string reason);
    void onUrl(const std::string& url);

    Clock& _clock;
    SignInPorts _ports;
    WebViewFactory _createWebView;
    std::function<void()> _completed;
    std::unique_ptr<platform::WebView> _webView;
    std::unique_ptr<platform::LoopbackHttpServer::Claim> _listener;
    std::string _endSession;  // the address without the token
    bool _started = false;
    bool _done = false;
    Clock::TimerId _confirmTimer = 0;  // the confirmation's time limit while it runs
};

}  // namespace vennari::auth
