#include "app/features/auth/user/data/signed_in_user_id.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/services/client.h"

namespace vennari {

std::optional<std::string> signedInUserId() {
    try {
        if (auto user = AppStorage::instance().getUser(); user && !user->id.empty())
            return user->id;
    } catch (...) {
    }
    try {
        const std::string token = ServiceClient::currentAccessToken();
        if (token.empty())
            return std::nullopt;
        const auto claims = ServiceClient::parseJwt(token);
        if (claims.contains("userId") && claims["userId"].is_string() &&
            !claims["userId"].get<std::string>().empty())
            return claims["userId"].get<std::string>();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace vennari
