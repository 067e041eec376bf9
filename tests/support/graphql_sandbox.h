// The sandbox GraphQL endpoint (scripts/world/graphql) for the end-to-end tests of the service's
// client and what is built on it: one endpoint per test suite on this process's port, its
// control calls, the requests it received, and the service client pointed at it with a
// signed-in user's token.
#pragma once

#include <unistd.h>
#include <QByteArray>
#include <QProcess>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/services/client.h"
#include "tests/support/e2e_world.h"
#include "tests/support/loopback_http.h"

namespace vennari::test::graphql_sandbox {

using Json = nlohmann::ordered_json;

inline int port() {
    return e2ePort(e2e_port::kGraphQL);
}
inline std::string base() {
    return "http://127.0.0.1:" + std::to_string(port());
}
// `name` keeps the worlds of the suites of one process apart.
inline std::string worldDir(const std::string& name) {
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    return std::string(bin ? bin : "/tmp") + "/tests/" + name + "-world-" +
           std::to_string(getpid());
}
inline QString script() {
    return QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) +
           "/scripts/world/graphql/graphql";
}

inline QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        p.kill();
    return QString::fromUtf8(p.readAll());
}

// Starts the endpoint with `key` as its API key; the output names its PID when it runs.
inline QString start(const std::string& name, const char* key) {
    return run(script(),
               {"start", QString::fromStdString(worldDir(name)), QString::number(port()), key});
}
inline void stop(const std::string& name) {
    run(script(), {"stop", QString::fromStdString(worldDir(name))});
}

inline Json control(const std::string& path, const Json& body = Json::object()) {
    const auto out = loopbackRequest("POST", QString::fromStdString(base() + path),
                                     QByteArray::fromStdString(body.dump()), "application/json");
    return Json::parse(out.value_or(QByteArray()).toStdString(), nullptr, false);
}

// Every request the endpoint has received, oldest first: [{headers, body, answered}] (not an
// array when it did not answer).
inline Json requests() {
    const auto out = loopbackRequest("GET", QString::fromStdString(base() + "/__requests"));
    return Json::parse(out.value_or(QByteArray()).toStdString(), nullptr, false);
}

// The bodies of those requests, each parsed.
inline std::vector<Json> requestBodies() {
    std::vector<Json> bodies;
    const Json all = requests();
    if (all.is_array())
        for (const auto& r : all)
            bodies.push_back(Json::parse(r.value("body", std::string("{}")), nullptr, false));
    return bodies;
}

// The endpoint's requests for the mutations named, in order: {name, variables}.
inline std::vector<std::pair<std::string, Json>> requestsFor(
    std::initializer_list<const char*> names) {
    std::vector<std::pair<std::string, Json>> seen;
    for (const auto& body : requestBodies()) {
        if (!body.is_object())
            continue;
        const auto query = body.value("query", std::string());
        for (const char* name : names)
            if (query.find(std::string(name) + "(") != std::string::npos)
                seen.emplace_back(name, body.value("variables", Json::object()));
    }
    return seen;
}

// An unsigned token with the claims the service reads, valid for an hour; the endpoint checks
// only its expiry.
inline std::string token(const std::string& userId = "user-1",
                         const std::string& customerId = "cust-1") {
    auto b64 = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    const Json claims = {
        {"userId", userId}, {"customerId", customerId}, {"exp", std::time(nullptr) + 3600}};
    return b64(R"({"alg":"none"})") + "." + b64(claims.dump()) + ".sig";
}

class StaticToken final : public AccessTokenSource {
public:
    StaticToken() = default;
    explicit StaticToken(std::string token) : value(std::move(token)) {}
    std::string value = token();
    int refreshes = 0;
    std::string accessToken() const override { return value; }
    void forceRefreshTokenInBackground() override { ++refreshes; }
};

// The service client on the endpoint with the API key `key`, signed in with `source`'s token
// (`source` outlives the test).
inline void connectClient(const char* key, StaticToken& source) {
    ServiceClient::settings() = {base() + "/graphql", "ws://127.0.0.1:9/graphql/realtime", key};
    ServiceClient::resetForTesting();
    ServiceClient::installAsOperationClient();
    graphql::resetClientBindingsForTesting();
    ServiceClient::setAccessTokenSource(&source);
    ServiceClient::isLoggedIn = true;
}
inline void disconnectClient(StaticToken& source) {
    ServiceClient::clearAccessTokenSource(&source);
    ServiceClient::resetForTesting();
    graphql::resetClientBindingsForTesting();
    ServiceClient::isLoggedIn = false;
}

}  // namespace vennari::test::graphql_sandbox
