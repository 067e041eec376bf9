// The sign-in screen's state holder: runs the OAuth authorization-code flow with PKCE in the
// screen's embedded web view, takes the code from the redirect to the loopback address (after
// checking its state), has it exchanged for a token and reports the user signed in only when a
// token was issued. Failures show a message and start the sign-in again. UI thread only;
// owned by the sign-in screen's face, which closes it with the screen.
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

struct LoginState {
    bool loading = true;      // the web view is covered
    bool exchanging = false;  // the code is being exchanged
    bool loginPage = false;
    bool webViewReady = false;
    bool backButton = false;
    // The screen's snack bar: the newest message, held for its time (the serial tells a repeat
    // apart), then empty.
    std::string message;
    int messageSerial = 0;
    int messageMs = 4000;
    // Why the user is on this page when they did not sign out themselves; shown until they sign
    // in again.
    std::string notice;

    // The failure view with its retry button.
    bool failed() const { return !webViewReady && !loading; }
    friend bool operator==(const LoginState&, const LoginState&) = default;
};

class LoginCubit : public Cubit<LoginState> {
public:
    LoginCubit(Clock& clock, SignInPorts ports, WebViewFactory createWebView,
               std::function<void()> signedIn);
    ~LoginCubit() override;

    // After the screen's first frame: the listener, then the web view and the authorization.
    void start();
    // The failure view's "Retry".
    void retry();
    void goBack();
    void close() override;

    // Of the current authorization request, for tests.
    const std::string& requestState() const { return _requestState; }
    const std::string& codeVerifier() const { return _codeVerifier; }
    platform::WebView* webView() const { return _webView.get(); }

    static constexpr const char* kNoNetwork = "No internet connection. Please check your network.";
    static constexpr const char* kLoadFailed = "Unable to load login page. Check your network.";
    static constexpr const char* kOpenFailed = "Unable to open login screen. Retrying...";
    static constexpr const char* kExchangeFailed =
        "No internet connection found! The app will attempt to log in again when your "
        "connection is restored.";
    static constexpr const char* kRefused =
        "Sign-in was not completed: the identity server's answer could not be used. Please "
        "sign in again.";
    static constexpr const char* kSessionEnded =
        "You were signed out because your session could not be renewed. Please sign in again.";
    static constexpr const char* kNoToken =
        "Sign-in failed: the identity server issued no token. Please sign in again.";

private:
    void startLocalServer();
    QCoro::Task<> initializeWebView();
    QCoro::Task<> startAuth();
    QCoro::Task<bool> requireNetworkOrShowError();
    QCoro::Task<> handleAuthCallback(std::string url);
    QCoro::Task<> resetToLogin();
    // A code exchange that signed no one in: logged with `why`, the cover lifted, `message`
    // shown and the page started over.
    void exchangeFailed(const std::string& why, const char* message);
    void disposeWebView();
    void onUrl(const std::string& url);
    // The authorize page's load ended unloaded without the view having gone on elsewhere.
    bool stillOnAuthorizePage(const std::string& authorizeUrl) const;
    void show(std::string message, int ms = 4000);
    void update(const std::function<void(LoginState&)>& change);

    Clock& _clock;
    SignInPorts _ports;
    WebViewFactory _createWebView;
    std::function<void()> _signedIn;
    std::unique_ptr<platform::WebView> _webView;
    std::unique_ptr<platform::LoopbackHttpServer::Claim> _listener;
    std::string _codeVerifier;
    std::string _requestState;
    // The request states whose redirect was handled: a second report of one is the same
    // redirect, not a new answer.
    std::string _handledState;
    std::string _lastAddress;          // the web view's last reported address
    uint64_t _generation = 0;          // of the web view; a late step of an old one stops
    Clock::TimerId _messageTimer = 0;  // hides the message shown
};

}  // namespace vennari::auth
