// The texts the real-time client sends: the connection address with its Base64 header, the
// connection init with the whole endpoint, the start message with its data as a string, and the
// stop message; the operation name the link keys its registry by; and what the client makes of
// each frame an in-process AppSync peer sends.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <vector>

#include "app/graphql/json.h"
#include "app/services/appsync_websocket_link.h"
#include "app/services/appsync_ws_client.h"
#include "tests/support/qt_wait.h"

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

// A peer that acknowledges the connection and, once the start has come, sends its script.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<std::pair<bool, QByteArray>> script)
        : _script(std::move(script)) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            query = socket->requestUrl().query().toStdString();
            QObject::connect(socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
                const Json frame = Json::parse(text.toStdString());
                received.push_back(frame);
                const std::string type = frame.value("type", "");
                if (type == "connection_init")
                    socket->sendTextMessage(R"({"type":"connection_ack","payload":{}})");
                if (type != "start")
                    return;
                // "$ID" in a scripted frame stands for the subscription's own id.
                const QByteArray id = QByteArray::fromStdString(frame.value("id", ""));
                for (const auto& [binary, bytes] : _script) {
                    if (binary)
                        socket->sendBinaryMessage(bytes);
                    else
                        socket->sendTextMessage(
                            QString::fromUtf8(QByteArray(bytes).replace("$ID", id)));
                }
            });
        });
    }
    std::string endpoint() const {
        return "ws://127.0.0.1:" + std::to_string(server.serverPort()) + "/graphql/realtime";
    }

    QWebSocketServer server{"appsync-peer", QWebSocketServer::NonSecureMode};
    QWebSocket* socket = nullptr;
    std::string query;
    std::vector<Json> received;

private:
    std::vector<std::pair<bool, QByteArray>> _script;
};

TEST(AppSyncClient, EachFrameBecomesDataAnErrorTextOrNothingAndOnlyTheSocketsEndIsDone) {
    struct Case {
        const char* frame;
        const char* outcome;  // "" when the frame gives no callback
    };
    const Case cases[] = {
        {R"({"type":"ka"})", ""},
        {R"({"type":"start_ack","id":"x"})", ""},
        {R"({"type":"data","id":"$ID","payload":{"data":{"ddiUpdate":{"id":"u1"}}}})",
         R"(data {"ddiUpdate":{"id":"u1"}})"},
        // Another subscription's data, or data with no id, is not this feed's.
        {R"({"type":"data","id":"other","payload":{"data":{"ddiUpdate":{"id":"u2"}}}})", ""},
        {R"({"type":"data","payload":{"data":{"ddiUpdate":{"id":"u3"}}}})", ""},
        {R"({"type":"data","id":"$ID","payload":{"data":null}})", ""},
        {R"({"type":"data","id":"$ID","payload":"text"})", "error Failed to parse response: "},
        {R"({"type":"data","id":"$ID","payload":{"data":[1]}})",
         "error Failed to parse response: "},
        {R"({"type":"error","payload":{"errors":[{"message":"boom"}]}})", "error boom"},
        {R"({"type":"error","payload":{"errors":[{"errorType":"x"}]}})", "error Unknown error"},
        {R"({"type":"error","payload":{"errors":[]}})", R"(error {"errors":[]})"},
        {R"({"type":"error"})", "error null"},
        {R"({"type":"connection_error","payload":{"errors":[{"errorCode":401}]}})",
         R"(error connection_error: {"errors":[{"errorCode":401}]})"},
        {R"({"type":"complete","id":"x"})", ""},
        {R"({"type":"novel"})", ""},
        {"not json", "error Failed to parse response: "},
    };
    std::vector<std::pair<bool, QByteArray>> script;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        script.emplace_back(false, QByteArray(c.frame));
        if (*c.outcome)
            expected.emplace_back(c.outcome);
    }
    script.emplace_back(true, QByteArray("\x01\x02"));  // bytes instead of text
    expected.emplace_back("error Failed to parse response: ");
    ScriptedPeer peer(std::move(script));

    AppSyncSubscriptionClient client([&] {
        return AppSyncSubscriptionClient::Settings{peer.endpoint(), "key-1",
                                                   [] { return std::string("tok"); }};
    });
    auto outcomes = std::make_shared<std::vector<std::string>>();
    auto connection = test::runTask(client.startSubscription(
        "ddiUpdate", "  subscription ddiUpdate { ddiUpdate { id } }\n", Json{{"id", "u1"}},
        [outcomes](const graphql::ResultData& data) {
            // A data frame is handed over as its bytes, never parsed into a general value first.
            outcomes->push_back((data.document() ? "data " : "data (general value) ") +
                                data->dump());
        },
        [outcomes] { outcomes->push_back("done"); },
        [outcomes](const std::string& message) { outcomes->push_back("error " + message); }));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->id.size(), 36u);
    ASSERT_TRUE(test::waitUntil([&] { return outcomes->size() >= expected.size(); }));
    test::drainLoop();
    ASSERT_EQ(outcomes->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(outcomes->at(i).substr(0, expected[i].size()), expected[i]) << outcomes->at(i);
    EXPECT_TRUE(connection->started);

    // What reached the peer: the address's header, the init, and the start with the token.
    EXPECT_NE(peer.query.find("payload=e30="), std::string::npos);
    ASSERT_GE(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[0]["payload"]["host"], peer.endpoint());
    EXPECT_EQ(peer.received[1]["id"], connection->id);
    EXPECT_EQ(peer.received[1]["payload"]["extensions"]["authorization"]["x-access-token"], "tok");
    EXPECT_EQ(Json::parse(peer.received[1]["payload"]["data"].get<std::string>())["query"],
              "subscription ddiUpdate { ddiUpdate { id } }");

    // Stopped: the peer gets "stop" with the connection's id; nothing is reported afterwards,
    // not even the socket's end.
    test::runTask(client.stopConnection(connection, "teardown"));
    EXPECT_TRUE(connection->closed);
    ASSERT_TRUE(test::waitUntil([&] { return peer.received.size() == 3; }));
    EXPECT_EQ(peer.received[2], Json({{"id", connection->id}, {"type", "stop"}}));
    EXPECT_TRUE(test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }));
    EXPECT_EQ(outcomes->size(), expected.size());
    test::runTask(client.stopConnection(connection, "again"));  // a second stop does nothing
}

TEST(AppSyncClient, ThePeerEndingTheSocketIsDoneAndARefusedOneIsAnErrorAndNoConnection) {
    ScriptedPeer peer({});
    AppSyncSubscriptionClient client([&] {
        return AppSyncSubscriptionClient::Settings{peer.endpoint(), "k", {}};
    });
    auto outcomes = std::make_shared<std::vector<std::string>>();
    auto record = [outcomes](const char* what) {
        return [outcomes, what] { outcomes->push_back(what); };
    };
    auto connection = test::runTask(client.startSubscription(
        "a", "subscription a { a }", Json::object(), [](const graphql::ResultData&) {},
        record("done"), [outcomes](const std::string& m) { outcomes->push_back("error " + m); }));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(test::waitUntil([&] { return peer.received.size() == 2; }));
    peer.socket->close(QWebSocketProtocol::CloseCodeNormal, "bye");
    EXPECT_TRUE(test::waitUntil([&] { return !outcomes->empty(); }));
    EXPECT_EQ(*outcomes, std::vector<std::string>{"done"});
    EXPECT_TRUE(connection->closed);

    // Nobody listens on the port any more.
    const std::string endpoint = peer.endpoint();
    peer.server.close();
    AppSyncSubscriptionClient refused([&] {
        return AppSyncSubscriptionClient::Settings{endpoint, "k", {}};
    });
    outcomes->clear();
    auto none = test::runTask(refused.startSubscription(
        "a", "subscription a { a }", Json::object(), [](const graphql::ResultData&) {},
        record("done"), [outcomes](const std::string& m) { outcomes->push_back("error " + m); }));
    EXPECT_FALSE(none);
    ASSERT_EQ(outcomes->size(), 1u);
    EXPECT_EQ(outcomes->front().rfind("error Failed to connect WebSocket: ", 0), 0u)
        << outcomes->front();
    EXPECT_TRUE(test::waitUntil([] { return AppSyncSubscriptionClient::openSockets() == 0; }));
}

}  // namespace
}  // namespace vennari
