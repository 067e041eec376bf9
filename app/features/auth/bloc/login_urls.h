// The addresses of the sign-in flow: the authorize request, how a reported address is read
// (a sign-in page, one with a back button), the redirect's parameters, and an address as it
// may be logged.
#pragma once

#include <optional>
#include <string>

namespace vennari::auth {

// `redirectUri` is the one the code exchange sends ("http://localhost:4000/"), URL-encoded here.
std::string authorizeUrl(const std::string& baseUrl, const std::string& clientId,
                         const std::string& redirectUri, const std::string& state,
                         const std::string& challenge);

// False for the identity server's end-session and session-check pages and for the loopback
// redirect; true for every other page.
bool isLoginPage(const std::string& url);
// False on the identity server's own sign-in form ("Login?") and on loopback addresses.
bool showBackButton(const std::string& url);

// An address without its query and fragment: how addresses are logged, since a query may carry
// a code or a token.
std::string withoutQuery(const std::string& url);

// Whether `url` is the redirect back to the application (`redirectUri`, any query).
bool isRedirect(const std::string& url, const std::string& redirectUri);

struct Redirect {
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> error;
};
Redirect parseRedirect(const std::string& url);

}  // namespace vennari::auth
