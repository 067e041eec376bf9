/*
 * Sends the two token requests to the identity server as form posts and hands back each outcome as
 * a value. Both take the same path: formUrlEncode builds the body, tokenRequest the address,
 * postForm sends them, and decodeObject reads the body of a 200 answer. They differ in what a
 * failure leaves behind: the refresh keeps a status code or an error text, while the code exchange
 * folds every failure into an empty object. They share the process-wide settings and one network
 * manager.
 */
#include "app/services/auth_service.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

#include "app/loggers/app_logger.h"
#include "app/services/http_post.h"

#ifndef VENNARI_IDENTITY_BASE_URL
// The build may define these macros itself; the defaults fill in only what it leaves out, and
// AuthServiceSettings::current() starts from them.
#define VENNARI_IDENTITY_BASE_URL ""
#endif
#ifndef VENNARI_OAUTH_CLIENT_ID
#define VENNARI_OAUTH_CLIENT_ID "corvina-agent-app"
#endif

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

// The HTTP client's own bound; the identity server answers in well under a second.
constexpr int kTransferTimeoutMs = 30'000;

// Created at the first request and never deleted, so no destructor runs at process exit after the
// Qt application object is gone.
QNetworkAccessManager& identityNetwork() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

// The answer's error text names the address only; the body with the secrets is not in it.
QCoro::Task<HttpAnswer> postForm(QNetworkRequest request, QByteArray body) {
    return postForAnswer(identityNetwork(), std::move(request), std::move(body),
                         kTransferTimeoutMs);
}

// Reads the settings at each call, so a changed base URL counts from the next request. The path
// brings its own slash; one at the end of the base would be doubled.
QNetworkRequest tokenRequest() {
    return QNetworkRequest(
        QUrl(QString::fromStdString(AuthServiceSettings::current().baseUrl + "/connect/token")));
}

// A JSON object, or an exception for anything else.
Json decodeObject(const QByteArray& body) {
    Json value = Json::parse(body.begin(), body.end());
    // A body such as [] or null parses without an error, so the kind needs a check of its own.
    // Both callers decode inside a try block and turn either exception into a failure.
    if (!value.is_object())
        throw std::runtime_error("the answer is not a JSON object");
    return value;
}

}  // namespace

AuthServiceSettings& AuthServiceSettings::current() {
    static AuthServiceSettings settings{VENNARI_IDENTITY_BASE_URL, VENNARI_OAUTH_CLIENT_ID,
                                        "http://localhost:4000/"};
    return settings;
}

// Keeps the order of the fields and any duplicates. {{"a", "1+2"}, {"b", "x y"}} gives
// "a=1%2B2&b=x%20y".
std::string formUrlEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString();
        out += '=';
        out += QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    }
    return out;
}

TokenRefreshResponse TokenRefreshResponse::success(Json body) {
    TokenRefreshResponse response;
    response.body = std::move(body);
    response.statusCode = 200;
    return response;
}

// The body stays the empty object, which is what makes isSuccess() false. A status alone means an
// answer other than 200.
TokenRefreshResponse TokenRefreshResponse::failed(std::optional<int> statusCode,
                                                  std::optional<std::string> error) {
    TokenRefreshResponse response;
    response.statusCode = statusCode;
    response.error = std::move(error);
    return response;
}

QCoro::Task<TokenRefreshResponse> AuthService::refreshTokenWithStatus(std::string refreshToken) {
    const auto& settings = AuthServiceSettings::current();
    QNetworkRequest request = tokenRequest();
    request.setRawHeader("accept", "*/*");
    request.setRawHeader("accept-language", "en-US,en;q=0.9");
    request.setRawHeader("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
    const std::string body = formUrlEncode({{"grant_type", "refresh_token"},
                                            {"refresh_token", refreshToken},
                                            {"client_id", settings.clientId}});
    HttpAnswer answer = co_await postForm(request, QByteArray::fromStdString(body));
    if (!answer.status) {
        Log::d("AuthService: refreshToken → ❌ EXCEPTION: " + answer.error);
        co_return TokenRefreshResponse::failed(std::nullopt, answer.error);
    }
    if (*answer.status == 200)
        Log::d("AuthService: refreshToken → ✅ SUCCESS (StatusCode: 200)");
    else
        Log::d("AuthService: refreshToken → ❌ FAILED (StatusCode: " +
               std::to_string(*answer.status) + ")");
    if (*answer.status != 200)
        co_return TokenRefreshResponse::failed(answer.status);
    // A 200 answer that cannot be decoded is reported with an error text and no status, in the
    // same form as a request that got no answer.
    try {
        co_return TokenRefreshResponse::success(decodeObject(answer.body));
    } catch (const std::exception& e) {
        Log::d(std::string("AuthService: refreshToken → ❌ EXCEPTION: ") + e.what());
        co_return TokenRefreshResponse::failed(std::nullopt, std::string(e.what()));
    }
}

// The caller cannot tell the failures apart. No answer and an undecodable body leave a log line; a
// status other than 200 returns without one.
QCoro::Task<Json> AuthService::exchangeCodeForToken(std::string code, std::string codeVerifier) {
    const auto& settings = AuthServiceSettings::current();
    QNetworkRequest request = tokenRequest();
    request.setRawHeader("content-type", "application/x-www-form-urlencoded");
    const std::string body = formUrlEncode({{"grant_type", "authorization_code"},
                                            {"code", code},
                                            {"redirect_uri", settings.redirectUri},
                                            {"client_id", settings.clientId},
                                            {"code_verifier", codeVerifier}});
    HttpAnswer answer = co_await postForm(request, QByteArray::fromStdString(body));
    if (!answer.status) {
        Log::d("AuthService: exchangeCodeForToken → ❌ EXCEPTION: " + answer.error);
        co_return Json::object();
    }
    if (*answer.status != 200)
        co_return Json::object();
    try {
        co_return decodeObject(answer.body);
    } catch (const std::exception& e) {
        Log::d(std::string("AuthService: exchangeCodeForToken → ❌ EXCEPTION: ") + e.what());
        co_return Json::object();
    }
}

}  // namespace vennari
