#include "app/managers/auth_manager.h"

#include "app/loggers/app_logger.h"
#include "app/managers/token_manager.h"
#include "app/services/auth_service.h"

namespace vennari {
namespace {

std::string leftText(const Token& token, WallTime now) {
    return std::to_string(token.remainingMinutes(now)) + "m left (expires @ " +
           localExpiryText(token.expireTime) + ")";
}

}  // namespace

AuthManager& AuthManager::instance() {
    static AuthManager manager;
    return manager;
}

QCoro::Task<> AuthManager::exchangeCodeForToken(std::string code, std::string codeVerifier) {
    AuthService service;
    auto exchange = service.exchangeCodeForToken(std::move(code), std::move(codeVerifier));
    nlohmann::ordered_json answer = co_await std::move(exchange);
    if (answer.empty())
        co_return;
    TokenManager& tokens = TokenManager::instance();
    Token token = Token::fromApi(answer, tokens.clock().now());
    co_await tokens.setToken(token);
    Log::d("AuthManager: TOKEN EXCHANGED → " +
           leftText(token, TokenManager::instance().clock().now()));
}

QCoro::Task<TokenRecycleOutcome> AuthManager::recycleAccessToken(std::string refreshToken) {
    AuthService service;
    auto refreshing = service.refreshTokenWithStatus(std::move(refreshToken));
    TokenRefreshResponse response = co_await std::move(refreshing);
    if (response.isSuccess()) {
        TokenManager& tokens = TokenManager::instance();
        Token token = Token::fromApi(response.body, tokens.clock().now());
        co_await tokens.setToken(token);
        Log::d("AuthManager: TOKEN REFRESHED → " +
               leftText(token, TokenManager::instance().clock().now()));
        co_return TokenRecycleOutcome{token, false, response.statusCode, std::nullopt};
    }
    const bool rejected = response.statusCode == 400 || response.statusCode == 401;
    co_return TokenRecycleOutcome{std::nullopt, rejected, response.statusCode, response.error};
}

}  // namespace vennari
