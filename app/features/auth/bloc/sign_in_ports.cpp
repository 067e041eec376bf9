#include "app/features/auth/bloc/sign_in_ports.h"

#include <QUrl>

#include "app/managers/auth_manager.h"
#include "app/managers/network_util.h"
#include "app/managers/token_manager.h"
#include "app/services/auth_service.h"

namespace vennari::auth {
namespace {

QCoro::Task<bool> refreshNow() {
    auto refreshing = TokenManager::instance().forceRefreshToken();
    co_return co_await std::move(refreshing);
}

QCoro::Task<bool> exchange(std::string code, std::string verifier) {
    auto exchanging =
        AuthManager::instance().exchangeCodeForToken(std::move(code), std::move(verifier));
    co_return co_await std::move(exchanging);
}

}  // namespace

SignInPorts SignInPorts::real() {
    SignInPorts ports;
    ports.loadToken = [] { return TokenManager::instance().loadToken(); };
    ports.forceRefresh = refreshNow;
    ports.exchangeCode = exchange;
    ports.idToken = [] { return TokenManager::instance().idToken(); };
    ports.clearToken = [] { return TokenManager::instance().clearToken(); };
    ports.hasNetwork = [] { return NetworkUtil::hasNetwork(); };
    const auto& settings = AuthServiceSettings::current();
    ports.identityBaseUrl = settings.baseUrl;
    ports.clientId = settings.clientId;
    ports.redirectUri = settings.redirectUri;
    // The redirect listener is where the identity server sends the browser back to.
    ports.listenerPort =
        uint16_t(QUrl(QString::fromStdString(settings.redirectUri)).port(ports.listenerPort));
    return ports;
}

}  // namespace vennari::auth
