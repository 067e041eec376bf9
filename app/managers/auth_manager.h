// AuthManager: turns the identity server's token answers into the current token. The sign-in
// screen exchanges its authorization code here; the token holder refreshes through here and
// learns whether to retry or to sign the user out. Process-wide, created on first use; no state
// of its own. UI thread only.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/managers/token.h"

namespace vennari {

class TokenManager;

// The result of one refresh.
struct TokenRecycleOutcome {
    std::optional<Token> token;  // the new token when the refresh succeeded
    bool rejected = false;       // the identity server refused the refresh token (400 or 401)
    std::optional<int> statusCode;
    std::optional<std::string> error;
};

class AuthManager {
public:
    static AuthManager& instance();

    // Installs the answer's token through the token holder when the answer is not empty. True
    // only when the identity server issued a token and it is now the holder's current one: a
    // refused code is no sign-in.
    QCoro::Task<bool> exchangeCodeForToken(std::string code, std::string codeVerifier);
    // Installs the new token through the token holder before it returns. A holder that asks names
    // itself: the token then goes to that holder only, and only while it still exists and still
    // holds `refreshToken` (an answer that arrives after a sign-out or a newer token is dropped).
    QCoro::Task<TokenRecycleOutcome> recycleAccessToken(std::string refreshToken,
                                                        TokenManager* holder = nullptr);

private:
    AuthManager() = default;
};

}  // namespace vennari
