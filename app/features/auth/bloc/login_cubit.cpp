#include "app/features/auth/bloc/login_cubit.h"

#include <chrono>
#include <exception>
#include <functional>
#include <sstream>
#include <utility>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/state_observer.h"
#include "app/features/auth/bloc/auth_text.h"
#include "app/features/auth/bloc/login_urls.h"
#include "app/features/auth/bloc/pkce.h"
#include "app/features/auth/bloc/webview_utils.h"
#include "app/loggers/app_logger.h"
#include "app/services/with_timeout.h"

namespace vennari::auth {
namespace {

using namespace std::chrono_literals;

constexpr auto kAuthPageLoadLimit = 12s;
constexpr auto kExchangeLimit = 15s;
constexpr uint32_t kBrandPurple = 0xFF6E4AFC;

const char* const kViewportScript =
    "(function(){var d=document;var h=d.head;if(!h){h=d.createElement('head');"
    "d.documentElement.insertBefore(h,d.body);}var m=d.querySelector('meta[name=\"viewport\"]');"
    "if(!m){m=d.createElement('meta');m.name='viewport';h.appendChild(m);}"
    "m.content='width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no';})();";

const char* const kCodePage =
    "              <html>\n                <head><title>Vennari Authentication</title></head>\n"
    "                <body></body>\n              </html>\n            ";
const char* const kPlainPage = "<html><body><h2>Vennari OAuth Server</h2></body></html>";

QCoro::Task<bool> loaded(platform::WebView& view, std::string url) {
    auto loading = view.loadUrl(std::move(url));
    co_return co_await std::move(loading);
}

}  // namespace

LoginCubit::LoginCubit(Clock& clock, SignInPorts ports, WebViewFactory createWebView,
                       std::function<void()> signedIn)
    : Cubit("LoginCubit", LoginState{}),
      _clock(clock),
      _ports(std::move(ports)),
      _createWebView(std::move(createWebView)),
      _signedIn(std::move(signedIn)) {
    Log::d("LoginScreen CREATED -> " + screenHash(this));
}

LoginCubit::~LoginCubit() {
    close();
}

void LoginCubit::update(const std::function<void(LoginState&)>& change) {
    LoginState next = state();
    change(next);
    emit(std::move(next));
}

void LoginCubit::show(std::string message, int ms) {
    update([&](LoginState& s) {
        s.message = std::move(message);
        s.messageMs = ms;
        ++s.messageSerial;
    });
    // Hidden by the screen's own timer, which a newer message restarts and the screen's close
    // cancels: a wait of its own would outlive the screen.
    if (_messageTimer)
        _clock.cancelTimer(std::exchange(_messageTimer, 0));
    _messageTimer = _clock.startTimer(std::chrono::milliseconds(ms), [this] {
        _messageTimer = 0;
        update([](LoginState& s) { s.message.clear(); });
    });
}

void LoginCubit::start() {
    if (isClosed())
        return;
    if (_ports.signOutNotice)
        if (auto notice = _ports.signOutNotice(); !notice.empty())
            update([&](LoginState& s) { s.notice = std::move(notice); });
    startLocalServer();
    runDetached(initializeWebView());
}

void LoginCubit::retry() {
    runDetached(resetToLogin());
}

void LoginCubit::goBack() {
    if (_webView)
        _webView->goBack();
}

void LoginCubit::close() {
    if (isClosed())
        return;
    Log::d("LoginScreen DISPOSED -> " + screenHash(this));
    if (_messageTimer)
        _clock.cancelTimer(std::exchange(_messageTimer, 0));
    if (_listener) {
        _listener.reset();
        Log::d("Local server stopped");
    }
    disposeWebView();
    Cubit::close();
}

void LoginCubit::startLocalServer() {
    if (_listener)
        return;
    std::string error;
    _listener = platform::LoopbackHttpServer::claim(
        _ports.listenerPort,
        [](const platform::LoopbackRequest& request) {
            // The query carries the code: only the path is logged, and nothing is handed on.
            Log::d("Received request: " + request.path);
            const bool hasCode =
                parseRedirect("http://localhost/?" + request.query).code.has_value();
            return platform::LoopbackResponse{200, "text/html", hasCode ? kCodePage : kPlainPage};
        },
        error);
    if (_listener)
        Log::d("Local server started on localhost:" + std::to_string(_ports.listenerPort));
    else
        Log::d("Error starting local server: " + error);
}

QCoro::Task<bool> LoginCubit::requireNetworkOrShowError() {
    if (!_ports.hasNetwork)
        co_return true;
    auto alive = lifeToken();
    auto checking = _ports.hasNetwork();
    const bool up = co_await std::move(checking);
    if (!up && alive.alive())
        show(kNoNetwork);
    co_return up;
}

QCoro::Task<> LoginCubit::initializeWebView() {
    auto alive = lifeToken();
    if (!alive.alive())
        co_return;
    auto checking = requireNetworkOrShowError();
    const bool network = co_await std::move(checking);
    if (!alive.alive())
        co_return;
    if (!network) {
        update([](LoginState& s) {
            s.loading = false;
            s.webViewReady = false;
        });
        co_return;
    }
    disposeWebView();
    co_await delay(_clock, 100ms);
    if (!alive.alive())
        co_return;
    const uint64_t generation = ++_generation;
    std::unique_ptr<platform::WebView> view = _createWebView ? _createWebView() : nullptr;
    if (!view) {
        Log::d("Login Error initializing WebView: the screen has no web view");
        show(kOpenFailed);
        runDetached(resetToLogin());
        co_return;
    }
    view->setBackgroundColor(kBrandPurple);
    view->setUserAgent("Vennari");
    auto scripting = view->runScript(kViewportScript);
    co_await std::move(scripting);
    if (!alive.alive() || generation != _generation)
        co_return;
    view->setUrlListener([this, token = lifeToken(), generation](const std::string& url) {
        if (token.alive() && generation == _generation)
            onUrl(url);
    });
    _webView = std::move(view);
    update([](LoginState& s) { s.webViewReady = true; });
    auto authorizing = startAuth();
    co_await std::move(authorizing);
}

QCoro::Task<> LoginCubit::startAuth() {
    auto alive = lifeToken();
    const uint64_t generation = _generation;
    update([](LoginState& s) { s.loading = true; });
    // Whatever session the identity server's cookies held is not this sign-in's.
    auto clearing = WebviewUtils::clearWebViewCookies(_ports.cookies, _clock);
    co_await std::move(clearing);
    if (!alive.alive() || generation != _generation)
        co_return;
    std::string failure;
    auto checking = requireNetworkOrShowError();
    const bool network = co_await std::move(checking);
    if (!alive.alive() || generation != _generation)
        co_return;
    if (!network) {
        failure = "No network";
    } else {
        _lastAddress.clear();
        _codeVerifier = generateCodeVerifier();
        _requestState = randomState();
        const std::string url =
            authorizeUrl(_ports.identityBaseUrl, _ports.clientId, _ports.redirectUri, _requestState,
                         generateCodeChallenge(_codeVerifier));
        std::optional<bool> ok;
        try {
            auto loading = loaded(*_webView, url);
            auto bounded = withTimeout(_clock, std::move(loading), kAuthPageLoadLimit);
            ok = co_await std::move(bounded);
        } catch (...) {
            ok = false;
        }
        if (!alive.alive() || generation != _generation)
            co_return;
        if (!ok)
            failure = "Auth page load timeout";
        // A load replaced by the identity server's own redirect chain ends "stopped" too, but
        // it has reported the address it went on to. One that ended unloaded on the authorize
        // address (the identity server unreachable) shows the engine's error page, where the
        // screen offers no way on.
        else if (!*ok && stillOnAuthorizePage(url))
            failure = "Auth page load failed";
    }
    if (!failure.empty()) {
        Log::e("Auth start failure: " + failure);
        show(kLoadFailed);
        runDetached(resetToLogin());
        co_return;
    }
    // The address listener has decided about the cover meanwhile; a redirect being exchanged
    // keeps it.
    if (!state().exchanging)
        update([](LoginState& s) { s.loading = false; });
}

bool LoginCubit::stillOnAuthorizePage(const std::string& authorizeUrl) const {
    if (state().exchanging)
        return false;
    return _lastAddress.empty() || withoutQuery(_lastAddress) == withoutQuery(authorizeUrl) ||
           _lastAddress.rfind("chrome-error:", 0) == 0;
}

void LoginCubit::onUrl(const std::string& url) {
    Log::d("Login _urlSubscription " + withoutQuery(url));
    _lastAddress = url;
    if (isClosed())
        return;
    if (url.find("code=") != std::string::npos || isRedirect(url, _ports.redirectUri))
        runDetached(handleAuthCallback(url));
    update([&](LoginState& s) {
        s.loginPage = isLoginPage(url);
        s.loading = !s.loginPage || s.exchanging;
        s.backButton = showBackButton(url);
    });
}

QCoro::Task<> LoginCubit::handleAuthCallback(std::string url) {
    auto alive = lifeToken();
    const Redirect redirect = parseRedirect(url);
    if (!_handledState.empty() && redirect.state == _handledState)
        co_return;  // the same redirect reported again
    std::string failure;
    std::string message = kExchangeFailed;
    if (redirect.error || !redirect.code || redirect.code->empty()) {
        failure = "Invalid authentication response" +
                  (redirect.error ? " (" + *redirect.error + ")" : std::string(" (no code)"));
        message = kRefused;
    } else if (_requestState.empty() || redirect.state != _requestState) {
        failure = "Invalid authentication response (state)";
        message = kRefused;
    }
    if (!failure.empty()) {
        Log::e("Auth callback error: " + failure);
        show(message);
        update([](LoginState& s) {
            s.loading = false;
            s.exchanging = false;
        });
        runDetached(resetToLogin());
        co_return;
    }
    _handledState = _requestState;
    _requestState.clear();  // one answer per request
    update([](LoginState& s) {
        s.loading = true;
        s.exchanging = true;
    });
    std::optional<bool> issued;
    std::exception_ptr error;
    try {
        if (_ports.exchangeCode) {
            auto exchanging = _ports.exchangeCode(*redirect.code, _codeVerifier);
            auto bounded = withTimeout(_clock, std::move(exchanging), kExchangeLimit);
            issued = co_await std::move(bounded);
        } else
            issued = false;
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.alive())
        co_return;
    if (error || !issued) {
        exchangeFailed(error ? describeException(error) : "the code exchange timed out",
                       kExchangeFailed);
        co_return;
    }
    if (!*issued) {
        // Without a token the user is not signed in, whatever the redirect said.
        exchangeFailed("no token was issued for the code", kNoToken);
        co_return;
    }
    if (_ports.signedInAgain)
        _ports.signedInAgain();
    if (_signedIn)
        _signedIn();
    // The cover stays until the application leaves the sign-in page.
}

void LoginCubit::exchangeFailed(const std::string& why, const char* message) {
    Log::e("Auth callback error: " + why);
    update([](LoginState& s) {
        s.loading = false;
        s.exchanging = false;
    });
    show(message);
    runDetached(resetToLogin());
}

QCoro::Task<> LoginCubit::resetToLogin() {
    auto alive = lifeToken();
    disposeWebView();
    co_await delay(_clock, 150ms);
    if (!alive.alive())
        co_return;
    runDetached(initializeWebView());
}

void LoginCubit::disposeWebView() {
    ++_generation;
    auto view = std::move(_webView);
    if (!isClosed())
        update([](LoginState& s) { s.webViewReady = false; });
    if (view)
        view->dispose();
}

}  // namespace vennari::auth
