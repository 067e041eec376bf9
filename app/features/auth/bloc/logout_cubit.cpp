#include "app/features/auth/bloc/logout_cubit.h"

#include <exception>
#include <sstream>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/core/state/state_observer.h"
#include "app/features/auth/bloc/auth_text.h"
#include "app/features/auth/bloc/login_urls.h"
#include "app/features/auth/bloc/webview_utils.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/with_timeout.h"

namespace vennari::auth {
namespace {

const char* const kPage =
    "            <html>\n             \n              <body>\n               \n"
    "              </body>\n            </html>\n          ";

}  // namespace

LogoutCubit::LogoutCubit(Clock& clock, SignInPorts ports, WebViewFactory createWebView,
                         std::function<void()> completed)
    : Cubit("LogoutCubit", LogoutState{}),
      _clock(clock),
      _ports(std::move(ports)),
      _createWebView(std::move(createWebView)),
      _completed(std::move(completed)) {
    Log::d("LogoutScreen CREATED -> " + screenHash(this));
    _endSession = _ports.identityBaseUrl + "/connect/endsession?id_token_hint=";
}

LogoutCubit::~LogoutCubit() {
    close();
}

void LogoutCubit::start() {
    if (_started || isClosed())
        return;
    _started = true;
    startLocalServer();
    runDetached(startLogout());
}

void LogoutCubit::close() {
    if (isClosed())
        return;
    Log::d("LogoutScreen DISPOSED -> " + screenHash(this));
    if (_confirmTimer)
        _clock.cancelTimer(std::exchange(_confirmTimer, 0));
    _listener.reset();
    Log::d("Logout local server stopped");
    if (auto view = std::move(_webView))
        view->dispose();
    Cubit::close();
}

void LogoutCubit::startLocalServer() {
    std::string error;
    _listener = platform::LoopbackHttpServer::claim(
        _ports.listenerPort,
        [this, alive = lifeToken()](const platform::LoopbackRequest& request) {
            Log::d("Logout server received request: " + request.path);
            // The identity server's redirect back after the end of the session.
            if (alive.alive())
                runDetached(handleLogoutCallback("the identity server's redirect"));
            return platform::LoopbackResponse{200, "text/html", kPage};
        },
        error);
    if (_listener)
        Log::d("Logout local server started on localhost:" + std::to_string(_ports.listenerPort));
    else
        Log::d("Error starting logout local server: " + error);
}

QCoro::Task<> LogoutCubit::startLogout() {
    _webView = _createWebView ? _createWebView() : nullptr;
    if (_webView) {
        _webView->setUserAgent("Vennari");
        _webView->setUrlListener([this, token = lifeToken()](const std::string& url) {
            if (token.alive())
                onUrl(url);
        });
    }
    const std::string idToken = _ports.idToken ? _ports.idToken() : std::string();
    if (idToken.empty() || !_webView) {
        if (!_webView && !idToken.empty())
            Log::w("LogoutScreen: no web view: the identity server's session is not ended");
        runDetached(handleLogoutCallback("no id token"));
        co_return;
    }
    Log::d("Logout URL: " + _endSession);
    runDetached(_webView->loadUrl(_endSession + idToken));
    // The screen's own timer, cancelled once the end is confirmed or the screen goes: a wait of
    // its own would outlive both.
    _confirmTimer = _clock.startTimer(kConfirmLimit, [this] {
        _confirmTimer = 0;
        if (_done)
            return;
        Log::w("LogoutScreen: the identity server did not confirm the end of the session in time");
        runDetached(handleLogoutCallback("time limit"));
    });
}

void LogoutCubit::onUrl(const std::string& url) {
    const std::string address = withoutQuery(url);
    Log::d("Logout WebView URL: " + address);
    // The end-session request itself is not the end: its confirmation is. The identity server
    // answers it with a page of its own (a confirmation, a signed-out page) or a redirect.
    if (address == withoutQuery(_endSession))
        return;
    if (contains(url, "endsession") || contains(url, "logout") || contains(url, "Logout"))
        runDetached(handleLogoutCallback("the identity server's signed-out page"));
}

QCoro::Task<> LogoutCubit::handleLogoutCallback(std::string reason) {
    if (_done)
        co_return;
    _done = true;
    if (_confirmTimer)
        _clock.cancelTimer(std::exchange(_confirmTimer, 0));
    auto alive = lifeToken();
    // The sign-out finishes even when the screen goes meanwhile (a second sign-out replacing
    // it): what the steps use is taken now, and only the report needs the screen.
    auto* cookies = _ports.cookies;
    Clock& clock = _clock;
    auto clearToken = _ports.clearToken;
    auto presenceSignedOut = _ports.presenceSignedOut;
    Log::d("LogoutScreen: completing the sign-out (" + reason + ")");
    reportAppEvent("sign-out completes after " + reason);
    // Each step runs whatever the one before it did: a sign-out never leaves the token behind.
    // The offline presence is answered before the token goes: the request needs it, and a
    // refresh in the request's way would otherwise find no token.
    if (presenceSignedOut) {
        std::optional<bool> accepted;
        try {
            auto reporting = presenceSignedOut();
            auto bounded = withTimeout(clock, std::move(reporting), kPresenceLimit);
            accepted = co_await std::move(bounded);
        } catch (...) {
            accepted = false;
        }
        if (!accepted || !*accepted)
            Log::w("LogoutScreen: the service did not take the offline presence");
    }
    bool cookiesCleared = false;
    try {
        auto clearing = WebviewUtils::clearWebViewCookies(cookies, clock);
        cookiesCleared = co_await std::move(clearing);
    } catch (...) {
    }
    if (!cookiesCleared)
        Log::e("Logout cleanup error: the web views' cookies could not be cleared");
    try {
        if (clearToken) {
            auto tokenClearing = clearToken();
            co_await std::move(tokenClearing);
        }
    } catch (...) {
        Log::d("Logout cleanup error: " + describeException(std::current_exception()));
    }
    if (!alive.alive())
        co_return;
    emit(LogoutState{true, cookiesCleared});
    if (_completed)
        _completed();
}

}  // namespace vennari::auth
