// The browser extension's WebSocket server as the extension meets it, through a real WebSocket
// client on loopback: the handshake and its refusals, frames to the main side and their
// throttling, malformed frames, the newest connection, the minute's ping, IPv4 loopback only,
// frames with broken text, a taken port, stop.
#include <gtest/gtest.h>

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/app/managers/extension_world.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::Json;

// Adds nothing to the shared fixture but a suite name. The port, the manager, the clock, the
// received frames and the log look-ups used below are inherited.
struct ExtensionServer : test::ExtensionWorld {};

TEST_F(ExtensionServer, UpgradesOnlyTheNamedExtensionsAndAnswersEverythingElseWithItsPage) {
    startListening();
    test::ExtensionClient client(port);
    // One handshake: the name of the connection, the Origin header it sends (none when empty) and
    // the HTTP status expected. An origin must match a named one in full; a prefix, an added path
    // or a similar host name is refused.
    struct Origin {
        const char* id;
        std::optional<std::string> origin;
        int status;
    } origins[] = {
        {"chrome", "chrome-extension://abcdefghijklmnop", 101},
        {"firefox", "moz-extension://6b1c1a0e-0000-4000-8000-000000000000", 101},
        // Any local process can leave the header out, and any installed extension has an
        // extension origin of its own.
        {"native", std::nullopt, 403},
        {"another extension", "chrome-extension://ponmlkjihgfedcba", 403},
        {"a named one's prefix", "chrome-extension://abcdefghijklmno", 403},
        {"a named one with a path", "chrome-extension://abcdefghijklmnop/x", 403},
        {"page", "https://crm.example", 403},
        {"lookalike", "https://chrome-extension.example", 403},
    };
    for (const auto& o : origins) {
        auto answer = client.connect(o.id, o.origin);
        // A refusal is an answer too, so this only checks that one came; the status tells which.
        ASSERT_TRUE(answer) << o.id;
        EXPECT_EQ((*answer)["status"], o.status) << o.id << ": " << answer->dump();
        if (o.status == 101) {
            EXPECT_FALSE((*answer)["accept"].get<std::string>().empty());
        }
    }
    EXPECT_TRUE(
        logged("BrowserExtensionServer: refused a WebSocket upgrade from origin "
               "https://crm.example"));
    EXPECT_TRUE(
        logged("BrowserExtensionServer: refused a WebSocket upgrade from origin "
               "chrome-extension://ponmlkjihgfedcba"));
    EXPECT_TRUE(logged("BrowserExtensionServer: refused a WebSocket upgrade without an origin"));
    // The refused attempts came after the two accepted ones and must not have changed the
    // connected state.
    EXPECT_TRUE(manager->isConnected());

    // The Connection header is a list here, so the server has to find "Upgrade" among its entries
    // and not compare the whole value.
    const std::string upgrade = "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string invalid = "Invalid WebSocket upgrade request: ";
    // A raw request with the status and text of the page expected. A plain GET, a POST and version
    // 8 are taken as no WebSocket request at all and get 404. A missing version, a missing key or
    // HTTP 1.0 gets 400 with the defect named.
    struct Request {
        std::string request;
        int status;
        std::string text;
    } requests[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404,
         "Only WebSocket connections are supported."},
        {"POST /ws HTTP/1.1\r\n" + upgrade + key + "Sec-WebSocket-Version: 13\r\n\r\n", 404,
         "Only WebSocket connections are supported."},
        {"GET / HTTP/1.1\r\n" + upgrade + key + "Sec-WebSocket-Version: 8\r\n\r\n", 404,
         "Only WebSocket connections are supported."},
        {"GET / HTTP/1.1\r\n" + upgrade + key + "\r\n", 400,
         invalid + "missing Sec-WebSocket-Version header."},
        {"GET / HTTP/1.0\r\n" + upgrade + key + "Sec-WebSocket-Version: 13\r\n\r\n", 400,
         invalid + "unexpected HTTP version \"1.0\"."},
        {"GET / HTTP/1.1\r\n" + upgrade + "Sec-WebSocket-Version: 13\r\n\r\n", 400,
         invalid + "missing Sec-WebSocket-Key header."},
    };
    for (const auto& r : requests) {
        // Sent as raw text, because a WebSocket client would not produce these defects itself.
        client.command({{"op", "http"}, {"request", r.request}});
        auto answer = client.next([](const Json& e) { return e["event"] == "http"; });
        ASSERT_TRUE(answer) << r.request;
        EXPECT_EQ((*answer)["status"], r.status) << r.request;
        const std::string body = (*answer)["body"];
        const std::string title = r.status == 404 ? "404 Not Found" : "400 Bad Request";
        EXPECT_NE(body.find("<title>" + title + "</title>"), std::string::npos) << body;
        EXPECT_NE(body.find("<p>" + r.text + "</p>"), std::string::npos) << body;
    }
}

TEST_F(ExtensionServer, FramesReachTheMainSideAndActiveReportsPassOnceEveryTwoSeconds) {
    startListening();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    // Seconds after the first report of the worker's life, and whether each passes.
    struct Report {
        Microseconds at;
        bool passes;
    } reports[] = {{0ms, true}, {1500ms, false}, {1900ms, false}, {2000ms, false}, {2500ms, true}};
    Microseconds now{0};
    for (size_t i = 0; i < std::size(reports); ++i) {
        // The times in the table count from the first report, but the clock moves by steps: 0,
        // 1500, 400, 100 and 500 ms.
        advanceWorker(reports[i].at - now);
        now = reports[i].at;
        const int before = count("BULLHORN_IS_ACTIVE");
        client.send("ext", action("BULLHORN_IS_ACTIVE"));
        // Frames of one connection arrive in order. Once this numbered frame is there, the report
        // before it has been passed on or dropped, so the count below is final.
        client.send("ext", action("SYNC", int(i)));
        ASSERT_TRUE(arrived(int(i)));
        EXPECT_EQ(count("BULLHORN_IS_ACTIVE") - before, reports[i].passes ? 1 : 0) << i;
    }
    EXPECT_TRUE(
        logged("BrowserExtensionServer: Throttled 3 BULLHORN_IS_ACTIVE messages in last "
               "2000ms"));

    // Other actions are never thinned out, and a frame without "data" passes as it is.
    for (int i = 0; i < 5; ++i) {
        // Five calls fall within half a second; under the rule for active reports, at most one of
        // them would pass.
        advanceWorker(100ms);
        client.send("ext", action("MAKE_DIAL_CALL"));
    }
    client.send("ext", Json{{"ping", "ping"}});
    client.send("ext", action("SYNC", 100));
    ASSERT_TRUE(arrived(100));
    EXPECT_EQ(count("MAKE_DIAL_CALL"), 5);
    EXPECT_NE(std::find(received.begin(), received.end(), Json{{"ping", "ping"}}), received.end());
    EXPECT_TRUE(logged("BrowserExtensionServer:_listenToMessages MAKE_DIAL_CALL"));
}

TEST_F(ExtensionServer, MalformedFramesAreLoggedAndDroppedAndATooLargeOneEndsOnlyItsConnection) {
    startListening();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    // Well-formed JSON with 100 arrays inside two objects, 102 levels in all, so the depth is the
    // only reason to refuse it.
    std::string deep = "{\"data\":{\"actionType\":\"X\",\"v\":";
    deep += std::string(100, '[') + std::string(100, ']') + "}}";
    // A frame's text and the start of the log line it must cause. The first is cut off inside a
    // token, which the end of the test looks for in the log.
    struct Bad {
        std::string text;
        std::string line;
    } bad[] = {
        {R"({"data":{"actionType":"EXTENSION_LOGIN","token":"s3cr3t-token)",
         "Failed to parse browser extension message: the text is not JSON (at byte "},
        {"[1,2]", "Failed to parse browser extension message: the frame is not a JSON object"},
        {R"({"data":"MAKE_DIAL_CALL"})",
         "Failed to parse browser extension message: \"data\" is not an object"},
        {deep, "Failed to parse browser extension message: the JSON is nested too deeply"},
        // Beyond a double: the parser fails outside its syntax errors (it ended the fuzz run).
        {R"({"data":{"actionType":"X","n":4E44444}})",
         "Failed to parse browser extension message: the text holds a number out of range"},
    };
    for (const auto& b : bad) {
        // Goes out as raw text, since send() takes a JSON value and could not carry broken text.
        client.command({{"op", "send"}, {"id", "ext"}, {"text", b.text}});
        EXPECT_TRUE(logged(b.line)) << b.line;
    }
    client.command({{"op", "send_binary"}, {"id", "ext"}, {"size", 16}});
    EXPECT_TRUE(logged("Failed to parse browser extension message: a binary frame, not text"));
    // The same connection is used again, which shows that none of the bad frames closed it.
    client.send("ext", action("SYNC", 1));
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(received.size(), 1u) << "only the good frame arrives";

    ASSERT_TRUE(client.connect("big", "chrome-extension://id"));
    // 2 MiB, or 2,097,152 bytes, on a connection of its own, so that its end can be told from the
    // fate of "ext".
    client.command({{"op", "send_large"}, {"id", "big"}, {"size", 2 * 1024 * 1024}});
    auto closed = client.next("closed", "big");
    ASSERT_TRUE(closed);
    // 1009 is the WebSocket close code for a message that is too big.
    EXPECT_EQ((*closed)["code"], 1009);
    EXPECT_TRUE(logged("Browser extension WebSocket connection closed"));
    EXPECT_EQ(received.size(), 1u);
    client.send("ext", action("SYNC", 2));
    EXPECT_TRUE(arrived(2)) << "the other connection goes on";

    // All lines must be in before the search, or a late one holding the token would be missed.
    drain();
    for (const auto& line : consoleLines())
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST_F(ExtensionServer, FramesAndPingsGoToTheNewestConnectionWhileOlderOnesStillSpeak) {
    startListening();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("old", "chrome-extension://id"));
    ASSERT_TRUE(test::waitUntil([&] { return manager->isConnected(); }));
    // Sets the two connections half a minute apart, so that a ping shows whose minute it follows.
    advanceWorker(30s);
    ASSERT_TRUE(client.connect("new", "chrome-extension://id"));

    // Delivered in order: a frame sent after a tick shows whether the tick sent a ping.
    auto probe = [&](int n) {
        // The message goes to the newest connection. The default of -1 lets the search pass over a
        // frame without "probe", such as a ping.
        manager->sendMessage({{"probe", n}});
        return client.next([&](const Json& e) {
            return e["event"] == "frame" && e["id"] == "new" &&
                   Json::parse(e["text"].get<std::string>()).value("probe", -1) == n;
        });
    };
    ASSERT_TRUE(probe(1));
    // The clock is now at 89 s: the old connection's minute ended at 60 s, the new one's ends at
    // 90 s.
    advanceWorker(59s);
    ASSERT_TRUE(probe(2));
    // The two probes have been taken out by next(), so a frame left here could only be a ping.
    EXPECT_TRUE(client.frames("new").empty()) << "no ping before the minute";
    advanceWorker(1s);
    ASSERT_TRUE(client.next([](const Json& e) {
        return e["event"] == "frame" && e["id"] == "new" && e["text"] == R"({"ping":"ping"})";
    }));
    EXPECT_TRUE(client.frames("old").empty());

    client.send("old", action("SYNC", 7));
    EXPECT_TRUE(arrived(7)) << "an older connection's frames still arrive";
    client.command({{"op", "close"}, {"id", "old"}});
    ASSERT_TRUE(client.next("closed", "old"));
    // The state follows the last message from any connection: closing the old one reports "not
    // connected" although the new one is still open.
    ASSERT_TRUE(test::waitUntil([&] { return !manager->isConnected(); }))
        << "the last message received was the older connection's closing";

    // After the newest has gone, frames go nowhere, also not to an older open one.
    ASSERT_TRUE(client.connect("third", "chrome-extension://id"));
    // Takes over as the target of sendMessage(), while "third" stays open behind it.
    ASSERT_TRUE(client.connect("fourth", "chrome-extension://id"));
    client.command({{"op", "close"}, {"id", "fourth"}});
    ASSERT_TRUE(client.next("closed", "fourth"));
    manager->sendMessage({{"probe", 3}});
    // The message is logged as failed and is not passed on to the next older connection.
    EXPECT_TRUE(logged("Failed to send browser extension message: the connection is closed"));
    EXPECT_TRUE(client.frames("third").empty());
}

TEST_F(ExtensionServer, NothingButIpv4LoopbackReachesThePort) {
    startListening();
    // IPv6 loopback, and every address of this machine's other interfaces.
    std::vector<QHostAddress> elsewhere = {QHostAddress::LocalHostIPv6};
    // Link-local addresses are left out, as they work only together with the name of an interface.
    for (const auto& address : QNetworkInterface::allAddresses())
        if (!address.isLoopback() && !address.isLinkLocal())
            elsewhere.push_back(address);
    for (const auto& address : elsewhere) {
        QTcpSocket socket;
        socket.connectToHost(address, quint16(port));
        // A refusal and the end of the 2 s both count as not reachable.
        EXPECT_FALSE(socket.waitForConnected(2000)) << address.toString().toStdString();
    }
    QTcpSocket loopback;
    loopback.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(loopback.waitForConnected(2000));
}

TEST_F(ExtensionServer, AFrameWithBrokenTextStillReachesTheExtensionAndTheWorkerGoesOn) {
    startListening();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    ASSERT_TRUE(test::waitUntil([&] { return manager->isConnected(); }));
    // A contact name cut in the middle of a character, as stored data may hold one.
    manager->sendMessage({{"firstName", "Ren\xc3"}, {"lastName", "Lee"}});
    manager->sendMessage({{"probe", 1}});
    // Looked up by the last name, which is intact, because the first name does not arrive as it
    // was sent.
    auto broken = client.next([](const Json& e) {
        return e["event"] == "frame" &&
               e["text"].get<std::string>().find("Lee") != std::string::npos;
    });
    ASSERT_TRUE(broken);
    // The byte C3 starts a two-byte UTF-8 character whose second byte is missing. It arrives as
    // the replacement character U+FFFD; nlohmann's dump() would by default throw on such text.
    EXPECT_EQ(Json::parse((*broken)["text"].get<std::string>())["firstName"], "Ren\ufffd");
    // The next message arrives too, so the broken one did not stop the worker.
    EXPECT_TRUE(client.next(
        [](const Json& e) { return e["event"] == "frame" && e["text"] == R"({"probe":1})"; }));
}

TEST_F(ExtensionServer, ATakenPortIsLoggedAndTheBridgeGoesOnWithoutAServer) {
    // Takes the port before the manager starts and holds it to the end of the test.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(port)));
    makeManager();
    manager->startServer();
    EXPECT_TRUE(
        logged("BrowserExtensionServer error: Failed to start browser extension server: "
               "The bound address is already in use"));
    // The worker reports itself ready even though its server could not listen.
    EXPECT_TRUE(logged("BrowserExtensionServer: Isolate ready, communication established"));
    manager->sendMessage({{"probe", 1}});  // no connection: nothing, and nothing breaks
    // The task is kept and not waited for: it ends only after 100 ms of the test's clock, which
    // the next line supplies.
    auto disposing = manager->dispose();
    clock.advance(100ms);
    EXPECT_TRUE(manager->messageStream().isClosed());
}

TEST_F(ExtensionServer, DisposeStopsTheServerAndClosesTheStream) {
    startListening();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    ASSERT_TRUE(test::waitUntil([&] { return manager->isConnected(); }));
    auto disposing = manager->dispose();
    // The client sees its connection close while the clock stands still, so the server stops
    // before the stream's 100 ms are over.
    auto closed = client.next("closed", "ext");
    ASSERT_TRUE(closed);
    EXPECT_FALSE(manager->messageStream().isClosed()) << "not before the 100 ms";
    clock.advance(100ms);
    EXPECT_TRUE(manager->messageStream().isClosed());
    EXPECT_FALSE(manager->isConnected());
    // connect() also returns an event when no connection is made, so the check that follows asks
    // for "failed".
    auto refused = client.connect("late", "chrome-extension://id");
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["event"], "failed");
    manager->sendMessage({{"probe", 1}});
    // After dispose() a message is refused with a log line of its own, different from the one for
    // a closed connection.
    EXPECT_TRUE(logged("BrowserExtensionServer: Cannot send message, isolate not ready"));
}

}  // namespace
}  // namespace vennari
