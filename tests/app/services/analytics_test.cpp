// Analytics against a local HTTP sink: paths, body key order, added properties, traits, no
// retries, and no failure reaching a caller when the sink is down.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>

#include "app/segment_events/segment_windows.h"
#include "app/services/analytics_services.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/support/closed_ports.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

// ordered_json keeps keys in the order they were parsed, so this gives the order in which the body
// was written.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Gives fixed answers for everything but the interfaces, so whole JSON texts can be compared. The
// list is captured by value because the environment outlives this call.
SegmentWindows::Environment machine(std::vector<platform::NetworkInterface> interfaces) {
    SegmentWindows::Environment environment;
    environment.networkInterfaces = [interfaces] { return interfaces; };
    environment.deviceInfo = [] {
        return platform::DeviceInfo{"DESK-7", "ana", 10, 22631, 2, "Windows 11 Pro", "{ABC-123}"};
    };
    environment.packageInfo = [] {
        return platform::PackageInfo{"Vennari", "vennari", "1.2.3", "45"};
    };
    environment.screenSize = [] { return std::pair<double, double>{1400.0, 780.0}; };
    environment.locale = [] { return std::string("en_US"); };
    environment.timeZone = [] { return std::string("Europe/Berlin"); };
    return environment;
}

// Joins a local sink, the sender and the service on top of it. Tests call the service, let the
// event loop run until the sink has recorded a request, then examine its path and body. A user is
// present only after signIn, so tests can also cover the signed-out state.
class AnalyticsTest : public test::LogFixture {
protected:
    void SetUp() override {
        test::LogFixture::SetUp();
        // Two interfaces, the second with two addresses, so choosing the wrong interface or the
        // wrong address gives a different ip.
        segment = std::make_unique<SegmentWindows>(
            SegmentWindows::Config{"KEY0123456789abcdefKEY0123456789a",
                                   QUrl(QString::fromStdString(sink.base()))},
            machine({{"eth0", {"10.0.0.2"}}, {"wlan0", {"192.168.1.5", "2001:db8::5"}}}));
        // The machine's details arrive on a task of their own; a body built before that has a null
        // ip and os name, as the last test shows.
        ASSERT_TRUE(test::waitUntil([&] { return segment->machineDetailsRead(); }));
        // The claims are looked up on each call of this reader, so a test may change the map after
        // the service is built. A claim that is not in the map gives nullopt.
        analytics =
            std::make_unique<AnalyticsService>(segment.get(), [this](std::string_view claim) {
                auto it = claims.find(std::string(claim));
                return it == claims.end() ? std::nullopt : std::optional<std::string>(it->second);
            });
        analytics->setPackageInfoSource([] {
            return platform::PackageInfo{"Vennari", "vennari", "1.2.3", "45"};
        });
    }
    void TearDown() override {
        // The service holds a plain pointer to the sender, so it goes first.
        analytics.reset();
        segment.reset();
        test::LogFixture::TearDown();
    }
    // Waits for the request at this index, counted from 0 in order of arrival. The expectation
    // does not end the function, so the size is tested again before indexing; on a timeout the
    // result is a null JSON value.
    Json waitForBody(size_t index) {
        EXPECT_TRUE(test::waitUntil([&] { return sink.requests.size() > index; }));
        if (sink.requests.size() <= index)
            return Json();
        return Json::parse(sink.requests[index].body.toStdString());
    }
    void signIn() {
        analytics->initialize(
            {"u-42", "ana@example.com", "AGENT", "Acme", "Ana", "Lima", std::nullopt});
    }

    test::FakeHttpPeer sink;
    std::unique_ptr<SegmentWindows> segment;
    std::unique_ptr<AnalyticsService> analytics;
    // In the track body customerId comes back as vennCustomerId and idp as authType.
    std::map<std::string, std::string> claims{{"customerId", "c-7"}, {"idp", "okta"}};
};

TEST_F(AnalyticsTest, TrackBodyCarriesUserAccountAndContextInOrder) {
    signIn();
    analytics->track("login");
    const Json body = waitForBody(0);
    EXPECT_EQ(sink.requests[0].method, "POST");
    EXPECT_EQ(sink.requests[0].path, "/v1/track");
    EXPECT_EQ(sink.requests[0].contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(keysOf(body),
              (std::vector<std::string>{"writeKey", "userId", "event", "anonymousId", "context",
                                        "integrations", "type", "properties"}));
    EXPECT_EQ(body["writeKey"], "KEY0123456789abcdefKEY0123456789a");
    EXPECT_EQ(body["userId"], "u-42");
    EXPECT_EQ(body["anonymousId"], "u-42");
    EXPECT_EQ(body["type"], "track");
    // Comparing the dumped text checks key order as well as values.
    EXPECT_EQ(
        body["properties"].dump(),
        R"({"vennUserId":"u-42","email":"ana@example.com","role":"AGENT","vennCustomerId":"c-7",)"
        R"("vennCustomerName":"Acme","authType":"okta"})");
    const Json& context = body["context"];
    // The context's keys are in alphabetical order, unlike those of the body around it.
    EXPECT_EQ(keysOf(context),
              (std::vector<std::string>{"app", "device", "ip", "library", "locale", "network", "os",
                                        "screen", "timezone", "traits"}));
    EXPECT_EQ(context["app"].dump(),
              R"({"build":"45","name":"Vennari","namespace":"vennari","version":"1.2.3"})");
    EXPECT_EQ(context["ip"], "192.168.1.5");  // the first address of the last interface
    EXPECT_EQ(context["os"]["name"], "DESK-7");
    EXPECT_EQ(context["os"]["buildNumber"], 22631);
    EXPECT_EQ(context["screen"].dump(), R"({"height":1400.0,"width":780.0})");
    // The names are the text "null", not a JSON null, although the signed-in user has both; email
    // and id are filled in.
    EXPECT_EQ(
        context["traits"].dump(),
        R"({"app_version":"1.2.3","email":"ana@example.com","firstName":"null","id":"u-42","lastName":"null"})");
}

TEST_F(AnalyticsTest, PageSourceAndAuthTypeRules) {
    // The caller's properties come first and the account's follow. A page source given as the
    // third argument replaces the caller's own value in the same position, so "keypad" becomes
    // "callDetails"; an empty one adds no key. These two events carry no authType, while "login"
    // does.
    signIn();
    analytics->track("Hold Call", Json{{"pageSource", "keypad"}, {"vennCallId", "call-1"}},
                     "callDetails");
    analytics->track("Mute Call", Json::object(), "");
    const Json first = waitForBody(0);
    const Json second = waitForBody(1);
    // The two sends may reach the sink in either order, so the bodies are looked up by event name.
    std::map<std::string, Json> byEvent{{first["event"], first}, {second["event"], second}};
    const Json& hold = byEvent["Hold Call"]["properties"];
    EXPECT_EQ(keysOf(hold),
              (std::vector<std::string>{"pageSource", "vennCallId", "vennUserId", "email", "role",
                                        "vennCustomerId", "vennCustomerName"}));
    EXPECT_EQ(hold["pageSource"], "callDetails");
    const Json& mute = byEvent["Mute Call"]["properties"];
    EXPECT_FALSE(mute.contains("pageSource"));
    EXPECT_FALSE(mute.contains("authType"));
}

TEST_F(AnalyticsTest, ScreenAndIdentifyBodies) {
    signIn();
    analytics->screen("Settings");
    Json screen = waitForBody(0);
    EXPECT_EQ(sink.requests[0].path, "/v1/screen");
    EXPECT_EQ(keysOf(screen),
              (std::vector<std::string>{"writeKey", "name", "userId", "anonymousId", "context",
                                        "integrations", "type", "properties"}));
    // A screen call gets none of the account properties that a track call gets, even with a user
    // signed in.
    EXPECT_EQ(screen["properties"], Json::object());
    EXPECT_EQ(screen["context"]["traits"]["email"], "null");
    EXPECT_EQ(screen["context"]["traits"]["firstName"], "null");

    auto identifying = analytics->identify();
    // Index 1, because the screen call took index 0.
    Json identify = waitForBody(1);
    EXPECT_EQ(sink.requests[1].path, "/v1/identify");
    EXPECT_EQ(keysOf(identify),
              (std::vector<std::string>{"writeKey", "userId", "anonymousId", "context",
                                        "integrations", "traits", "type", "properties"}));
    // The literal needs its own delimiter: the text contains a closing parenthesis followed by a
    // quote, after 45, which would end a plain raw string.
    EXPECT_EQ(
        identify["properties"].dump(),
        R"j({"email":"ana@example.com","firstName":"Ana","id":"u-42","lastName":"Lima","app_version":"1.2.3(45)"})j");
    // Identify sends the same traits twice, and here the names are real ones.
    EXPECT_EQ(identify["traits"], identify["context"]["traits"]);
    EXPECT_EQ(identify["traits"]["firstName"], "Ana");
}

TEST_F(AnalyticsTest, WithoutUserOrTokenTheCallIsStillSent) {
    // Clearing the map after SetUp is enough, as the reader consults it at call time. Values taken
    // from the user become null, while those taken from claims become empty strings.
    claims.clear();
    analytics->track("login");
    const Json body = waitForBody(0);
    EXPECT_EQ(body["userId"], "");
    EXPECT_EQ(
        body["properties"].dump(),
        R"({"vennUserId":null,"email":null,"role":null,"vennCustomerId":"","vennCustomerName":null,"authType":""})");
}

TEST_F(AnalyticsTest, AFailedAnswerIsNotRetried) {
    sink.answer([](const test::RecordedRequest&) {
        return test::FakeHttpPeer::Status::InternalServerError;
    });
    // The result is shared, so the coroutine can still write to it if a failed assertion ends the
    // test early.
    auto result = std::make_shared<std::optional<bool>>();
    // The lambda takes parameters instead of captures: a coroutine's parameters are copied into
    // its frame, whereas captures would die with the temporary lambda at the end of this
    // statement.
    auto sending = [](SegmentWindows& s,
                      std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await s.track("u-1", "Send Message", Json::object());
    }(*segment, result);
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    // The first star is for the pointer, the second for the optional: an error answer gives false,
    // not an exception.
    EXPECT_FALSE(**result);
    // A later call, answered: a retry of the first, sent before it, would have reached the
    // sink before this one's answer came back.
    auto later = std::make_shared<std::optional<bool>>();
    auto sendingLater = [](SegmentWindows& s,
                           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await s.track("u-1", "Later", Json::object());
    }(*segment, later);
    ASSERT_TRUE(test::waitUntil([&] { return later->has_value(); }));
    // One request for each call; a retry would make it three.
    ASSERT_EQ(sink.requests.size(), 2u);
    EXPECT_EQ(Json::parse(sink.requests[1].body.toStdString())["event"], "Later");
}

TEST_F(AnalyticsTest, SinkDownNeverReachesTheCaller) {
    test::RefusingPort refusing;
    // No interfaces, so that the missing address is logged as well.
    SegmentWindows down({"KEY", QUrl(QString("http://127.0.0.1:%1/").arg(refusing.port))},
                        machine({}));
    AnalyticsService service(&down, nullptr);
    // This catches only what is thrown during the calls themselves; failures that come later, from
    // the event loop, are seen through the log lines awaited below.
    EXPECT_NO_THROW({
        service.track("login");
        service.screen("help");
        auto identifying = service.identify();
    });
    ASSERT_TRUE(test::waitUntil([&] {
        auto lines = consoleLines();
        auto has = [&](const std::string& prefix) {
            return std::ranges::any_of(
                lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        };
        // The machine's details are read on their own task, which may end after the sends.
        return has("SegmentWindows: _trackApi failed, ") &&
               has("SegmentWindows: _screenApi failed, ") &&
               has("SegmentWindows: _identityApi failed, ") &&
               has("SegmentWindows: getIpAddress not found");
    }));
}

// The endpoint is the build's unless the environment names another; either way the API's paths
// land under it, with or without its closing "/".
TEST_F(AnalyticsTest, TheEnvironmentsEndpointTakesTheBuildsPlace) {
    // qgetenv gives an empty array both for an unset variable and for an empty one, so whether it
    // was set is kept separately. The guard puts the old state back even when an assertion leaves
    // the test early.
    const QByteArray saved = qgetenv("VENNARI_ANALYTICS_HOST");
    const bool wasSet = qEnvironmentVariableIsSet("VENNARI_ANALYTICS_HOST");
    auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("VENNARI_ANALYTICS_HOST", saved);
        else
            qunsetenv("VENNARI_ANALYTICS_HOST");
    });
    qunsetenv("VENNARI_ANALYTICS_HOST");
    // Inside QStringLiteral the name is the build's macro, not the environment variable of the
    // same name.
    EXPECT_EQ(SegmentWindows::buildConfig().apiHost, QUrl(QStringLiteral(VENNARI_ANALYTICS_HOST)));

    const std::string base = sink.base();  // http://127.0.0.1:<port>/
    const std::string bare = base.substr(0, base.size() - 1);
    // Resolving a relative path against ".../collect" would drop the last segment, and plain
    // joining to ".../collect/" could double the slash; both forms must give /collect/v1/track.
    struct Case {
        std::string named;
        std::string path;
    } cases[] = {{base, "/v1/track"},
                 {bare, "/v1/track"},
                 {base + "collect", "/collect/v1/track"},
                 {base + "collect/", "/collect/v1/track"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        qputenv("VENNARI_ANALYTICS_HOST", QByteArray::fromStdString(c.named));
        // The sink keeps the requests of earlier rounds, so each round waits for one more than it
        // started with.
        const size_t before = sink.requests.size();
        SegmentWindows named(SegmentWindows::buildConfig(), machine({}));
        auto sending = [](SegmentWindows& s) -> QCoro::Task<> {
            co_await s.track("u-1", "login", Json::object());
        }(named);
        ASSERT_TRUE(test::waitUntil([&] { return sink.requests.size() > before; }));
        EXPECT_EQ(sink.requests.back().path, c.path);
        EXPECT_EQ(Json::parse(sink.requests.back().body.toStdString())["event"], "login");
    }
}

// trackBody builds a body without sending it, so the state before and after the machine's details
// are read can be compared on one object. Nothing runs the event loop before the first call, hence
// the nulls and the empty version.
TEST_F(AnalyticsTest, EarlyCallsCarryNullAddressAndMachine) {
    SegmentWindows fresh({"KEY", QUrl(QString::fromStdString(sink.base()))},
                         machine({{"eth0", {"10.0.0.2"}}}));
    const Json body =
        fresh.trackBody("u", "callInitiated", Json::object());  // before the loop turns
    EXPECT_TRUE(body["context"]["ip"].is_null());
    EXPECT_TRUE(body["context"]["os"]["name"].is_null());
    EXPECT_TRUE(body["context"]["os"]["deviceId"].is_null());
    EXPECT_EQ(body["context"]["app"]["version"], "");
    ASSERT_TRUE(test::waitUntil([&] { return fresh.machineDetailsRead(); }));
    EXPECT_EQ(fresh.trackBody("u", "callInitiated", Json::object())["context"]["ip"], "10.0.0.2");
}

}  // namespace
}  // namespace vennari
