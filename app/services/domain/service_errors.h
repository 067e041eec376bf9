// How the domain services describe a failure in their log lines, and the one failure test the
// user state holder makes: whether the service refused the access token.
#pragma once

#include <exception>
#include <string>

namespace vennari {

// The failure's text: an exception's what(), or "unknown error".
std::string errorText(const std::exception_ptr& error);
// True when the failure is the client's operation exception and its first GraphQL error's
// message contains "UNAUTHORIZED".
bool isUnauthorized(const std::exception_ptr& error);

}  // namespace vennari
