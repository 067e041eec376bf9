// The PKCE pair (RFC 7636, method S256) and the OAuth request state of one authorization
// request, drawn from the system's cryptographically secure generator. Secrets: never logged.
#pragma once

#include <string>

namespace vennari::auth {

// 128 characters of "0-9A-Za-z-._~".
std::string generateCodeVerifier();
// SHA-256 over the verifier's bytes, base64url without "=" (43 characters).
std::string generateCodeChallenge(const std::string& verifier);
// 20 characters of "0-9a-zA-Z".
std::string randomState();

}  // namespace vennari::auth
