// The signed-in user's id where no user state holder is at hand: the stored user's, else the
// access token's "userId" claim (the first sign-in, before the user is stored). None when
// neither gives one; never throws.
#pragma once

#include <optional>
#include <string>

namespace vennari {

std::optional<std::string> signedInUserId();

}  // namespace vennari
