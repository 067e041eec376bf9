// The bridge's state holder between a real WebSocket client and the application: actions and
// their 5 s repeat window, frames that cannot be read answered with an error, the content-state
// frame and the browser's fall-back after 3 s seen by a test URL launcher.
#include <gtest/gtest.h>

#include "app/bloc/browser_extension_bloc/browser_extension_bloc.h"
#include "app/utils/url_launcher.h"
#include "platform/url_launcher/url_launcher.h"
#include "tests/app/managers/extension_world.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::Json;

// Stands in for the desktop's URL opener: it records each address and reports success, so no
// browser starts. It keeps only a reference, so the vector it writes to must outlive it.
struct RecordingOpener : platform::UrlOpener {
    explicit RecordingOpener(std::vector<std::string>& opened) : _opened(opened) {}
    bool open(const std::string& url) override {
        _opened.push_back(url);
        return true;
    }
    std::vector<std::string>& _opened;
};

// Fixture that wires the bloc to the manager and manual clock of ExtensionWorld, and collects
// every state and opened address for the tests to count. The server is not started here, so a test
// can also exercise the bloc before that.
struct Bridge : test::ExtensionWorld {
    std::unique_ptr<BrowserExtensionBloc> bloc;
    std::vector<BrowserExtensionState> states;
    std::vector<std::string> opened;
    Subscription stateSubscription;

    void SetUp() override {
        ExtensionWorld::SetUp();
        UrlLauncher::setOpenerForTesting(std::make_unique<RecordingOpener>(opened));
        makeManager();
        bloc = std::make_unique<BrowserExtensionBloc>(*manager, clock);
        stateSubscription =
            bloc->listen([this](const BrowserExtensionState& s) { states.push_back(s); });
    }
    void TearDown() override {
        // The order matters. The listener writes to `states`, so it goes first; the bloc was built
        // on the manager and clock, so it goes before the base fixture takes them down.
        stateSubscription.cancel();
        bloc.reset();
        // The installed opener refers to `opened`, a member of this fixture, so it must be removed
        // before the fixture is destroyed.
        UrlLauncher::setOpenerForTesting(nullptr);
        ExtensionWorld::TearDown();
    }
    // A failed assertion here returns from this helper only; the calling test carries on with its
    // next statement.
    void startServer() {
        bloc->add(BrowserExtensionInitEvent{});
        ASSERT_TRUE(logged("Browser extension WebSocket server running on 127.0.0.1:" +
                           std::to_string(port)));
    }
    // Counts the states of one kind received since SetUp, not just the current one, so a state
    // that was quickly replaced still counts.
    template <class S>
    int statesOf() const {
        int n = 0;
        for (const auto& s : states)
            n += std::holds_alternative<S>(s);
        return n;
    }
    // Frames `id` received so far that carry "error".
    static std::optional<Json> errorFrame(test::ExtensionClient& client, const std::string& id) {
        // The checks run left to right, so the text is parsed only for a frame event of this id;
        // other events need not carry any text.
        return client.next([&](const Json& e) {
            return e["event"] == "frame" && e["id"] == id &&
                   Json::parse(e["text"].get<std::string>()).contains("error");
        });
    }
};

TEST_F(Bridge, AnActionRepeatedWithinFiveSecondsOfItsLastAcceptanceIsDropped) {
    startServer();
    ASSERT_TRUE(std::holds_alternative<BrowserExtensionConnectedState>(bloc->state()));
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    Json dial = {{"data",
                  {{"actionType", "MAKE_DIAL_CALL"},
                   {"contactId", "c1"},
                   {"contactName", "Ann Lee"},
                   {"phoneNumber", "+1 555 0100"}}}};
    int marker = 0;
    // Moves the clock first, then sends the frame followed by a numbered SYNC action. A dropped
    // frame leaves no state to wait for, so the arrival of the marker sent behind it is the sign
    // that it has been dealt with.
    auto sendAt = [&](Microseconds after, const Json& frame) {
        clock.advance(after);
        client.send("ext", frame);
        client.send("ext", action("SYNC", ++marker));
        return arrived(marker);
    };
    ASSERT_TRUE(sendAt(0ms, dial));
    ASSERT_TRUE(sendAt(4s, dial));
    EXPECT_EQ(statesOf<BrowserExtensionDialState>(), 1) << "a repeat within 5 s";
    // 4.5 s after the accepted dial, a different action still gets through, so the window does not
    // hold back other action types.
    ASSERT_TRUE(sendAt(500ms, {{"data",
                                {{"actionType", "EXTENSION_LOGIN"},
                                 {"token", "t0k3n"},
                                 {"refreshToken", "r3fr3sh"},
                                 {"expiresIn", "3600"}}}}));
    // 4000 + 500 + 501 = 5001 ms after the accepted dial, but only 1001 ms after the dropped one.
    // Acceptance here shows that a dropped repeat does not restart the window.
    ASSERT_TRUE(sendAt(501ms, dial));
    EXPECT_EQ(statesOf<BrowserExtensionDialState>(), 2) << "5.001 s after the first";
    ASSERT_TRUE(std::holds_alternative<BrowserExtensionDialState>(bloc->state()));
    EXPECT_EQ(std::get<BrowserExtensionDialState>(bloc->state()).dial.phoneNumber, "+1 555 0100");
    ASSERT_EQ(statesOf<BrowserExtensionLoginState>(), 1);
    for (const auto& s : states)
        if (auto* login = std::get_if<BrowserExtensionLoginState>(&s)) {
            // The frame carried the text "3600"; the state holds it as a number.
            EXPECT_EQ(login->expiresIn, 3600);
        }

    drain();
    // The login frame's two tokens must not turn up in any console line, whichever part of the
    // program wrote it.
    for (const auto& line : consoleLines())
        EXPECT_TRUE(line.find("t0k3n") == std::string::npos &&
                    line.find("r3fr3sh") == std::string::npos)
            << line;
}

TEST_F(Bridge, FramesThatCannotBeReadAreAnsweredWithAnErrorAndChangeNothing) {
    startServer();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    // Pairs a frame with the exact error text expected for it, which is checked both in the answer
    // to the client and, behind a prefix, in the log.
    struct Bad {
        Json frame;
        std::string error;
    } bad[] = {
        {{{"ping", "ping"}}, "the frame has no \"data\" object"},
        {{{"data", {{"actionType", "MAKE_DIAL_CALL"}, {"contactId", 42}}}},
         "\"contactId\" is not a text"},
        {{{"data", {{"actionType", "MAKE_DIAL_CALL"}, {"phoneNumber", "555; rm -rf"}}}},
         "\"phoneNumber\" is not a dialable number"},
        {{{"data", {{"actionType", 7}}}}, "\"actionType\" is not a text"},
    };
    for (const auto& b : bad) {
        // One frame at a time, each waiting for its own answer, so an error cannot be matched to
        // the wrong case.
        client.send("ext", b.frame);
        auto answer = errorFrame(client, "ext");
        ASSERT_TRUE(answer) << b.frame.dump();
        EXPECT_EQ(Json::parse((*answer)["text"].get<std::string>())["error"], b.error);
        EXPECT_TRUE(logged("BrowserExtensionBloc: frame refused: " + b.error));
    }
    // No action type, or one the application does not know: nothing at all.
    client.send("ext", {{"data", {{"contactId", "c"}}}});
    client.send("ext", {{"data", {{"actionType", "SELF_DESTRUCT"}}}});
    client.send("ext", action("SYNC", 1));
    ASSERT_TRUE(arrived(1));
    EXPECT_EQ(statesOf<BrowserExtensionDialState>(), 0);
    // One sent message for each refused frame, which is its error answer. The two ignored frames
    // and the SYNC add none.
    EXPECT_EQ(statesOf<BrowserExtensionMessageSentState>(), int(std::size(bad)));
    // A send behind whatever those frames started: once it is there, no answer came before it.
    bloc->add(BrowserExtensionSendMessageEvent{{{"probe", 1}}});
    ASSERT_TRUE(client.next([](const Json& e) {
        return e["event"] == "frame" && e["id"] == "ext" && e["text"] == R"({"probe":1})";
    }));
    // The answers to the refused frames were already taken by errorFrame, so an error found here
    // would belong to one of the two ignored frames.
    for (const auto& frame : client.frames("ext"))
        EXPECT_FALSE(frame.contains("error")) << frame.dump();
}

TEST_F(Bridge, TheCrmPageOpensInTheBrowserOnlyWhenTheExtensionDoesNotAnswerWithinThreeSeconds) {
    startServer();
    test::ExtensionClient client(port);
    ASSERT_TRUE(client.connect("ext", "chrome-extension://id"));
    // Waits for the manager's own view of the connection, since the client may see itself
    // connected earlier.
    ASSERT_TRUE(test::waitUntil([&] { return manager->isConnected(); }));
    auto contact = BrowserExtensionContentStateEvent::openBullhornContactInCrm(
        "https://crm.example/contact/7", "ff2196f3", "Candidate", "Ann", "Lee");

    bloc->add(contact);
    auto frame = client.next([](const Json& e) { return e["event"] == "frame"; });
    ASSERT_TRUE(frame);
    // Compared as text, not as parsed JSON, so key order and spacing count as well. The keys do
    // not follow the argument order: the colour is passed second but written after the names.
    EXPECT_EQ(
        (*frame)["text"],
        R"({"type":"contentStateEvent","actionType":"OPEN_BULLHORN_CONTACT_IN_CRM","data":)"
        R"({"deeplinkUrl":"https://crm.example/contact/7","firstName":"Ann","lastName":"Lee",)"
        R"("entityName":"Candidate","entityColor":"ff2196f3","openNote":false}})");
    // 2900 ms leaves the fall-back pending, and the next 100 ms complete the 3 s.
    clock.advance(2900ms);
    EXPECT_TRUE(opened.empty());
    clock.advance(100ms);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example/contact/7"});

    // Answered in time: the extension opened it, the browser does not.
    bloc->add(contact);
    ASSERT_TRUE(client.next([](const Json& e) { return e["event"] == "frame"; }));
    // This action counts as the extension's answer. It has to arrive before the clock moves, or
    // the fall-back would open the page a second time.
    client.send("ext", action("BULLHORN_IS_ACTIVE", 1));
    ASSERT_TRUE(arrived(1));
    clock.advance(3s);
    // An address that is no web page is never handed to the desktop.
    bloc->add(BrowserExtensionContentStateEvent::openBullhornContactInCrm("file:///etc/passwd", "",
                                                                          "", "", ""));
    clock.advance(3s);
    EXPECT_TRUE(logged("BrowserExtensionBloc: the contact's CRM address is not a web address"));
    // Still the one address from the first request, which covers both the answered request and the
    // refused file address.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(statesOf<BrowserExtensionMessageSentState>(), 3) << "every send shows";
}

// The server is never started here, so no extension can answer. The send still shows as a state
// although its frame is dropped, and the 3 s fall-back runs as usual.
TEST_F(Bridge, AContentStateFrameBeforeTheWorkerIsReadyIsDroppedAndTheBrowserOpens) {
    bloc->add(BrowserExtensionContentStateEvent::openBullhornContactInCrm("https://crm.example/c/1",
                                                                          "", "", "", ""));
    EXPECT_EQ(statesOf<BrowserExtensionMessageSentState>(), 1);
    EXPECT_TRUE(logged("BrowserExtensionServer: Cannot send message, isolate not ready"));
    clock.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], "https://crm.example/c/1");
}

TEST(BrowserExtensionLogin, ExpiresInIsTheWholeNumberItsTextFormReads) {
    // The whole text must be an integer, with an optional sign. Anything else gives 0 instead of a
    // partial value: 3600.5 is not cut to 3600, whether it comes as a number or as text.
    struct Case {
        Json value;
        int64_t expected;
    } cases[] = {{3600, 3600},  {"3600", 3600}, {"+60", 60}, {"-5", -5},  {3600.5, 0},
                 {"3600.5", 0}, {"soon", 0},    {"", 0},     {Json(), 0}, {true, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BrowserExtensionBloc::expiresInOf(c.value), c.expected) << c.value.dump();
}

}  // namespace
}  // namespace vennari
