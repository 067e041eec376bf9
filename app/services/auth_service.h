// AuthService: the two grants of the identity server's token endpoint, the authorization code
// (with its PKCE verifier) at sign-in and the refresh token afterwards. It holds no state; make
// one per call and keep it alive until the call completes. Never throws. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

namespace vennari {

// Settings of the build; tests point them at their own server.
struct AuthServiceSettings {
    std::string baseUrl;      // the identity server; the token endpoint is base + "/connect/token"
    std::string clientId;     // the OAuth client id of both grants and of the sign-in flow
    std::string redirectUri;  // must equal the sign-in flow's
    static AuthServiceSettings& current();
};

// application/x-www-form-urlencoded: every value (and name) percent-encoded, so that a "+", "&",
// "=" or "%" inside a code, verifier or token reaches the server unchanged.
std::string formUrlEncode(const std::vector<std::pair<std::string, std::string>>& fields);

struct TokenRefreshResponse {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();  // of a 200 answer
    std::optional<int> statusCode;                                   // none: no answer arrived
    std::optional<std::string> error;  // for logs; never carries a token

    bool isSuccess() const { return !body.empty(); }
    static TokenRefreshResponse success(nlohmann::ordered_json body);
    static TokenRefreshResponse failed(std::optional<int> statusCode,
                                       std::optional<std::string> error = std::nullopt);
};

class AuthService {
public:
    QCoro::Task<TokenRefreshResponse> refreshTokenWithStatus(std::string refreshToken);
    // The decoded token answer, or an empty object.
    QCoro::Task<nlohmann::ordered_json> exchangeCodeForToken(std::string code,
                                                             std::string codeVerifier);
};

}  // namespace vennari
