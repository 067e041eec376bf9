// What the splash check and the sign-in and sign-out screens use of the rest of the
// application, as plain functions: the token holder, the code exchange, the network check, the
// web views' cookies and the sign-out's presence hook. The entry point binds the real managers
// (SignInPorts::real()); view and unit tests bind fakes. An unset function is a neighbour that
// is not there: its step is skipped (a missing token load finds no token).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/managers/token.h"

namespace vennari::platform {
class CookieStore;
class WebView;
}  // namespace vennari::platform

namespace vennari::auth {

// A new web view over the sign-in or sign-out screen's view item; null when the screen has none
// to give.
using WebViewFactory = std::function<std::unique_ptr<platform::WebView>()>;

struct SignInPorts {
    // TokenManager.loadToken and .forceRefreshToken.
    std::function<QCoro::Task<std::optional<Token>>()> loadToken;
    std::function<QCoro::Task<bool>()> forceRefresh;
    // AuthManager.exchangeCodeForToken: true when the identity server issued a token and it is
    // now the current one.
    std::function<QCoro::Task<bool>(std::string code, std::string verifier)> exchangeCode;
    // TokenManager.idToken and .clearToken (which throws when the stored token stays).
    std::function<std::string()> idToken;
    std::function<QCoro::Task<>()> clearToken;
    // NetworkUtil.hasNetwork; unset: the network is taken as up.
    std::function<QCoro::Task<bool>()> hasNetwork;
    // The web views' cookie store; null: there are no cookies to clear.
    platform::CookieStore* cookies = nullptr;
    // The signed-in user's presence at sign-out, filled by the user state holder: sets it
    // offline at the service; true when the service took it. (At sign-in every successful user
    // fetch sets it available.)
    std::function<QCoro::Task<bool>()> presenceSignedOut;
    // Why the user was signed out when they did not ask for it (the session could not be
    // renewed); empty when there is nothing to say. Every sign-in page shows it until the user
    // has signed in again, which signedInAgain reports.
    std::function<std::string()> signOutNotice;
    std::function<void()> signedInAgain;

    // The identity server's base address, the client id and the redirect address (from the
    // build's settings of the token endpoint).
    std::string identityBaseUrl;
    std::string clientId = "corvina-agent-app";
    std::string redirectUri = "http://localhost:4000/";
    uint16_t listenerPort = 4000;  // real(): the redirect address's port

    // The real managers of the process and the build's settings.
    static SignInPorts real();
};

}  // namespace vennari::auth
