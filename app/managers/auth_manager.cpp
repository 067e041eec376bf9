/*
 * Turns the identity server's answers into a Token and installs it in a TokenManager, once for a
 * sign-in code and once for a refresh. Both paths keep the same order: await the service, build
 * the token with the holder's clock, take a LifeToken, await setToken(), and touch the holder
 * afterwards only while that LifeToken is alive.
 */
#include "app/managers/auth_manager.h"

#include "app/core/state/liveness.h"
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

QCoro::Task<bool> AuthManager::exchangeCodeForToken(std::string code, std::string codeVerifier) {
    AuthService service;
    auto exchange = service.exchangeCodeForToken(std::move(code), std::move(codeVerifier));
    nlohmann::ordered_json answer = co_await std::move(exchange);
    if (answer.empty())
        co_return false;
    TokenManager& tokens = TokenManager::instance();
    Token token = Token::fromApi(answer, tokens.clock().now());
    if (token.accessToken.empty())
        co_return false;
    // Taken before the suspension, because the holder may be gone when setToken() resumes; the
    // clock and token reads below depend on this check.
    LifeToken installing(tokens.life());
    auto setting = tokens.setToken(token);
    co_await std::move(setting);
    if (!installing.alive())
        co_return false;
    Log::d("AuthManager: TOKEN EXCHANGED → " + leftText(token, tokens.clock().now()));
    co_return tokens.token() && tokens.token()->accessToken == token.accessToken;
}

QCoro::Task<TokenRecycleOutcome> AuthManager::recycleAccessToken(std::string refreshToken,
                                                                 TokenManager* holder) {
    std::optional<LifeToken> holderAlive;
    if (holder)
        holderAlive.emplace(holder->life());
    AuthService service;
    auto refreshing = service.refreshTokenWithStatus(refreshToken);
    TokenRefreshResponse response = co_await std::move(refreshing);
    if (response.isSuccess()) {
        // alive() has to come first: the later operands dereference holder. With a null holder,
        // holderAlive is empty and the whole check is skipped.
        if (holderAlive && (!holderAlive->alive() || !holder->token() ||
                            holder->token()->refreshToken != refreshToken)) {
            // Meant for a holder that is gone, signed out or holds a newer token since.
            Log::d("AuthManager: refreshed token no longer wanted → dropped");
            co_return TokenRecycleOutcome{std::nullopt, false, response.statusCode,
                                          std::string("the token holder moved on")};
        }
        TokenManager& tokens = holder ? *holder : TokenManager::instance();
        Token token = Token::fromApi(response.body, tokens.clock().now());
        LifeToken installing(tokens.life());
        auto setting = tokens.setToken(token);
        co_await std::move(setting);
        if (installing.alive())
            Log::d("AuthManager: TOKEN REFRESHED → " + leftText(token, tokens.clock().now()));
        // The caller gets the token even when the holder vanished during setToken(); only the log
        // line depends on it.
        co_return TokenRecycleOutcome{token, false, response.statusCode, std::nullopt};
    }
    // A 400 or 401 sets rejected; a 503, or no status at all, leaves it false.
    const bool rejected = response.statusCode == 400 || response.statusCode == 401;
    co_return TokenRecycleOutcome{std::nullopt, rejected, response.statusCode, response.error};
}

}  // namespace vennari
