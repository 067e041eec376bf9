// The texts the real-time client sends: the connection address with its Base64 header, the
// connection init with the whole endpoint, the start message with its data as a string, and the
// stop message; and the operation name the link keys its registry by.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

#include "app/graphql/json.h"
#include "app/services/appsync_websocket_link.h"
#include "app/services/appsync_ws_client.h"

namespace vennari {
namespace {

using graphql::Json;
using Client = AppSyncSubscriptionClient;

constexpr const char* kEndpoint = "wss://rt.example.test/graphql/realtime";

TEST(AppSyncProtocol, TheAddressCarriesTheBareHostAndKeyWhileInitCarriesTheWholeEndpoint) {
    const std::string url = Client::realtimeApiUrl(kEndpoint, "key-1");
    ASSERT_EQ(url.rfind(std::string(kEndpoint) + "?header=", 0), 0u);
    ASSERT_EQ(url.substr(url.size() - 13), "&payload=e30=");
    const std::string header = url.substr(std::string(kEndpoint).size() + 8,
                                          url.size() - std::string(kEndpoint).size() - 8 - 13);
    // Standard Base64 with its padding kept, not the URL-safe form.
    EXPECT_EQ(
        header,
        QByteArray(R"({"host":"rt.example.test","x-api-key":"key-1"})").toBase64().toStdString());
    EXPECT_EQ(
        Client::connectionInitMessage(kEndpoint, "key-1"),
        R"({"type":"connection_init","payload":{"host":"wss://rt.example.test/graphql/realtime","x-api-key":"key-1"}})");
    EXPECT_EQ(Client::endpointHost("ws://127.0.0.1:9033/graphql/realtime"), "127.0.0.1");
}

TEST(AppSyncProtocol, StartCarriesTheTrimmedQueryAndVariablesAsTextAndTheTokenEvenWhenEmpty) {
    struct Case {
        const char* name;
        Json variables;
        const char* token;
        const char* data;
    };
    const Case cases[] = {
        {"variables and a token", Json{{"userId", "u1"}}, "tok",
         R"({"query":"subscription s { a }","variables":{"userId":"u1"}})"},
        {"no variables, no token", Json::object(), "",
         R"({"query":"subscription s { a }","variables":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json start = Json::parse(Client::startMessage(
            "id-1", "\n  subscription s { a }\n", c.variables, c.token, "rt.example.test", "k"));
        EXPECT_EQ(start.dump(), Json({{"id", "id-1"},
                                      {"payload",
                                       {{"data", c.data},
                                        {"extensions",
                                         {{"authorization",
                                           {{"x-access-token", c.token},
                                            {"host", "rt.example.test"},
                                            {"x-api-key", "k"}}}}}}},
                                      {"type", "start"}})
                                    .dump());
    }
    EXPECT_EQ(Client::stopMessage("id-1"), R"({"id":"id-1","type":"stop"})");
}

TEST(AppSyncProtocol, TheRegistryKeyIsTheOperationName) {
    EXPECT_EQ(AppSyncWebSocketLink::operationName(
                  "subscription ddiUpdate($id: String) {\n  ddiUpdate(id: $id) { id }\n}"),
              "ddiUpdate");
    EXPECT_EQ(AppSyncWebSocketLink::operationName("subscription { a }"), "");
}

}  // namespace
}  // namespace vennari
