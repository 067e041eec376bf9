#include "app/features/auth/bloc/login_urls.h"

#include <QUrl>
#include <QUrlQuery>

#include "app/features/auth/bloc/auth_text.h"

namespace vennari::auth {

std::string authorizeUrl(const std::string& baseUrl, const std::string& clientId,
                         const std::string& redirectUri, const std::string& state,
                         const std::string& challenge) {
    return baseUrl +
           "/connect/authorize?response_type=code&scope=roles+profile+permissions+openid+"
           "offline_access+read+write&client_id=" +
           clientId + "&redirect_uri=" +
           QUrl::toPercentEncoding(QString::fromStdString(redirectUri)).toStdString() +
           "&state=" + state + "&code_challenge_method=S256&code_challenge=" + challenge;
}

bool isLoginPage(const std::string& url) {
    if (contains(url, "endsession") || contains(url, "checksession"))
        return false;
    return !contains(url, "http://localhost");
}

bool showBackButton(const std::string& url) {
    if (contains(url, "Login?"))
        return false;
    return !contains(url, "localhost");
}

std::string withoutQuery(const std::string& url) {
    const auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

bool isRedirect(const std::string& url, const std::string& redirectUri) {
    return withoutQuery(url) == redirectUri || withoutQuery(url) + "/" == redirectUri;
}

Redirect parseRedirect(const std::string& url) {
    const QUrlQuery query(QUrl(QString::fromStdString(url)));
    auto item = [&](const char* name) -> std::optional<std::string> {
        if (!query.hasQueryItem(QString::fromLatin1(name)))
            return std::nullopt;
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    };
    return {item("code"), item("state"), item("error")};
}

}  // namespace vennari::auth
