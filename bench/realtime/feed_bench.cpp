// 100,000 feed events through the real-time link and a feed handler: an in-process AppSync peer
// (QWebSocketServer on 127.0.0.1) acknowledges the subscription manager's twelve subscriptions and
// then sends data frames on the DDI-update subscription, in bursts that follow the consumer; each
// frame goes through the socket, the protocol client, the link's stream, the GraphQL client, the
// decoder and the DDI handler onto ddiUpdateStream. Printed: time per event, the longest the event
// loop was kept from a 1 ms timer (how long one event can block the UI), and resident memory
// before the first event and after the last. Targets: flat memory, no block above 5 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/managers/subscription_manager.h"
#include "app/services/appsync_ws_client.h"
#include "app/services/client.h"
#include "app/services/lifecycle_events.h"

namespace {

using namespace vennari;
using Json = graphql::Json;

// Flow control: a new burst goes out only while fewer than 100 events are unanswered, so at most
// 99 + 100 = 199 are ever in flight.
constexpr int kBurst = 100;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // The second figure in statm is the resident size in pages; at 4 KiB a page, 2,500 pages give
    // 10,000 KiB.
    statm >> size >> resident;
    return resident * 4;
}

std::string base64Url(const std::string& text) {
    // The URL alphabet without trailing "=" is the form the parts of a JWT take.
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

class Tokens final : public AccessTokenSource {
public:
    // Builds an unsigned token in the three-part JWT form. The last part is only a filler, which
    // the peer below never looks at; the far-off expiry keeps the token valid through any run.
    std::string accessToken() const override {
        const Json claims{{"userId", "u1"}, {"customerId", "c1"}, {"exp", 4102444800}};
        return base64Url(R"({"alg":"none"})") + "." + base64Url(claims.dump()) + ".sig";
    }
    void forceRefreshTokenInBackground() override {}
};

// The product's services, except that the live-call feed does not read the stored user's role
// (the bench has no local store): it subscribes company-wide.
class BenchFeeds final : public SubscriptionFeedSource {
public:
    QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> voicemail() override {
        return _voicemail.subscribeToVoicemails();
    }
    QCoro::Task<FeedStream<graphql::PublishChannelMessageResult>> message() override {
        return _messages.subscribeToChannelMessageSubscription();
    }
    QCoro::Task<FeedStream<graphql::MutationDeleteThreadResult>> threadDeleted() override {
        return _messages.subscribeToThreadDeleted();
    }
    QCoro::Task<FeedStream<graphql::MutationDeleteChannelMessagesResult>> messagesDeleted()
        override {
        return _messages.subscribeToMessagesDeleted();
    }
    QCoro::Task<FeedStream<graphql::LiveCallResult>> liveCall() override {
        // The "c1" is the customerId that the token's claims and the data frames also carry.
        co_return graphql::Subscription::liveCallSubscription(
            std::string("c1"), std::nullopt, LiveFeedService().liveCallEventSelection());
    }
    QCoro::Task<FeedStream<graphql::PublishPresenceResult>> presence() override {
        return _users.subscribeToPresence();
    }
    QCoro::Task<FeedStream<graphql::MutationUserResult>> ddiUpdate() override {
        return _users.subscribeToDDIUpdate();
    }
    QCoro::Task<FeedStream<graphql::CallParticipantResult>> callParticipantCreated() override {
        return _participants.subscribeToCallParticipantCreated();
    }
    QCoro::Task<FeedStream<graphql::CallAiInsightInitiatedResult>> callAiInsightInitiated()
        override {
        return _insights.subscribeToCallAiInsightInitiated();
    }
    QCoro::Task<FeedStream<graphql::MutationSaveCallAiInsightsResult>> callAiInsightExecuted()
        override {
        return _insights.subscribeToCallAiInsightExecuted();
    }
    QCoro::Task<FeedStream<graphql::CallSummaryAiInsightsResult>> callAiInsightSummary() override {
        return _insights.subscribeToCallAiInsightSummary();
    }
    QCoro::Task<FeedStream<graphql::CallTranscription>> callTranscriptionCreated() override {
        return _insights.subscribeToCallTranscriptionCreated();
    }
    QCoro::Task<std::optional<std::string>> userId() override { return ServiceClient::userId(); }

private:
    UserService _users;
    VoicemailService _voicemail;
    MessageService _messages;
    CallAiInsightsService _insights;
    CallParticipantService _participants;
};

class Tracker final : public DesktopLifecycleTracker {
public:
    // No listener is kept, so the same id can serve for all of them, removal has nothing to do,
    // and no lifecycle event disturbs the run.
    ListenerId addEventListener(Listener) override { return 1; }
    void removeEventListener(ListenerId) override {}
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // 100,000 events unless told otherwise (a longer run tells growth per event from start-up).
    const int kEvents = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    QWebSocketServer server("bench", QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port; the real one is read back with serverPort() when
    // the endpoint is set.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    // Stays null until the DDI subscription's start frame arrives, which is how main later knows
    // whether it has a socket to send on.
    QWebSocket* firehose = nullptr;
    std::string firehoseId;
    int starts = 0;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        QWebSocket* socket = server.nextPendingConnection();
        // The socket is captured by value because it is local to the outer handler; the rest are
        // main's locals, captured by reference. The handlers run inside main's processEvents
        // calls, on the same thread, so the counters need no lock.
        QObject::connect(
            socket, &QWebSocket::textMessageReceived, [&, socket](const QString& text) {
                const Json frame = Json::parse(text.toStdString());
                const std::string type = frame.value("type", "");
                if (type == "connection_init") {
                    socket->sendTextMessage(
                        R"({"type":"connection_ack","payload":{"connectionTimeoutMs":300000}})");
                } else if (type == "start") {
                    ++starts;
                    // The payload's data is itself a string of JSON, so the subscription is
                    // recognised by searching its text rather than by parsing it a second time.
                    const std::string data = frame["payload"]["data"].get<std::string>();
                    if (data.find("ddiUpdate(") != std::string::npos) {
                        firehose = socket;
                        // Every data frame must carry the id the client chose for this
                        // subscription, or the client could not match it to its stream.
                        firehoseId = frame["id"].get<std::string>();
                    }
                    socket->sendTextMessage(QString::fromStdString(
                        Json{{"type", "start_ack"}, {"id", frame["id"]}}.dump()));
                }
            });
    });

    Tokens tokens;
    // The settings, the token source and the signed-in flag are all in place before the manager is
    // created and opens its subscriptions.
    ServiceClient::settings().realtimeEndpoint =
        "ws://127.0.0.1:" + std::to_string(server.serverPort()) + "/graphql/realtime";
    ServiceClient::settings().apiKey = "bench-key";
    // The bench serves no HTTP; a loopback address keeps any stray query on this machine.
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:1/graphql";
    ServiceClient::installAsOperationClient();
    ServiceClient::setAccessTokenSource(&tokens);
    ServiceClient::isLoggedIn = true;

    BroadcastStream<bool> connection;
    Tracker tracker;
    SubscriptionManager::Dependencies deps;
    deps.accessTokenUsable = [] { return true; };
    deps.forceRefreshToken = []() -> QCoro::Task<bool> { co_return true; };
    deps.hasInternet = [] { return true; };
    // The manager gets plain pointers to the stream and the tracker, so both must outlive it.
    deps.connectionStream = &connection;
    deps.lifecycle = &tracker;
    deps.feeds = std::make_shared<BenchFeeds>();
    auto manager = SubscriptionManager::create(std::move(deps));

    int received = 0;
    // This count is the end of the measured path. It also paces the sender and ends the measuring
    // loop.
    auto listening = manager->ddiUpdateStream.listen([&](const auto&) { ++received; });

    // Loop lag: how late a 1 ms timer fires.
    QElapsedTimer lagClock;
    lagClock.start();
    qint64 lastTick = 0, maxLagUs = 0;
    std::vector<qint64> lagsUs;  // every tick's lateness, for the percentiles
    // Room for 1,048,576 ticks, while a run of 300 s at one tick per millisecond makes about
    // 300,000: the list never has to move its contents during the measure.
    lagsUs.reserve(1 << 20);
    bool measuring = false;
    QTimer monitor;
    monitor.setTimerType(Qt::PreciseTimer);
    QObject::connect(&monitor, &QTimer::timeout, [&] {
        const qint64 now = lagClock.nsecsElapsed() / 1000;
        // A lastTick of 0 means there is no earlier tick to compare with. Ticks at 10,000 and
        // 17,500 us are 7,500 us apart, which is 6,500 us late; a tick that comes early counts as
        // 0.
        if (measuring && lastTick) {
            maxLagUs = std::max(maxLagUs, now - lastTick - 1000);
            lagsUs.push_back(std::max<qint64>(0, now - lastTick - 1000));
        }
        lastTick = now;
    });
    monitor.start(1);

    // Not waited for here: the peer lives on this same thread and can only answer while the loop
    // below processes events.
    auto opening = manager->initializeSubscriptions();
    (void)opening;
    QElapsedTimer waited;
    waited.start();
    while (starts < 12 && waited.elapsed() < 20000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!firehose) {
        std::fprintf(stderr, "the DDI subscription did not start (starts=%d)\n", starts);
        return 1;
    }
    // Up to about a second for the acknowledgements and other start-up work to drain, so that they
    // count in neither the memory baseline nor the timings.
    for (int i = 0; i < 200; ++i)
        app.processEvents(QEventLoop::AllEvents, 5);

    const long rssBefore = residentKiB();
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    measuring = true;
    // Forgets the last tick from before the measure; the first tick inside it only sets the
    // starting point.
    lastTick = 0;
    // The five-minute cap ends the run even if an event is lost and the count never reaches its
    // goal.
    while (received < kEvents && clock.elapsed() < 300000) {
        if (sent - received < kBurst && sent < kEvents) {
            // The number grows with each event (+15551000000, then +15551000001), so every frame
            // brings a changed value. Building and sending the frames happens on the measured
            // thread, so the time per event includes the peer's share.
            for (int i = 0; i < kBurst && sent < kEvents; ++i, ++sent) {
                const Json frame{{"type", "data"},
                                 {"id", firehoseId},
                                 {"payload",
                                  {{"data",
                                    {{"ddiUpdate",
                                      {{"__typename", "MutationUserResult"},
                                       {"id", "u1"},
                                       {"customerId", "c1"},
                                       {"defaultOutboundCallerId",
                                        "+1555" + std::to_string(1000000 + sent)}}}}}}}};
                firehose->sendTextMessage(QString::fromStdString(frame.dump()));
            }
        }
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 elapsedNs = clock.nsecsElapsed();
    measuring = false;
    // The same drain as before the first reading, so that the two memory figures are taken in like
    // conditions.
    for (int i = 0; i < 200; ++i)
        app.processEvents(QEventLoop::AllEvents, 5);
    const long rssAfter = residentKiB();

    std::printf("realtime feed: %d events through socket, link, client, decoder and handler\n",
                received);
    std::printf("  time per event      %.2f us\n",
                double(elapsedNs) / 1000.0 / std::max(received, 1));
    std::printf("  longest loop block  %.2f ms (target: under 5 ms)\n", double(maxLagUs) / 1000.0);
    // A rare long block is the machine taking the core away; blocks the feed causes itself show
    // in the upper percentiles.
    std::sort(lagsUs.begin(), lagsUs.end());
    // Needs the sorted list. The rank is rounded down: with 2,001 ticks, p = 0.5 reads index 1000.
    auto percentile = [&](double p) {
        return lagsUs.empty() ? 0.0 : double(lagsUs[size_t(p * double(lagsUs.size() - 1))]) / 1000;
    };
    // Counts the ticks strictly above 5,000 us; one of exactly 5 ms is left out.
    const auto over5 = lagsUs.end() - std::upper_bound(lagsUs.begin(), lagsUs.end(), qint64(5000));
    std::printf(
        "  loop lateness       p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms; %ld of %zu ticks "
        "over 5 ms\n",
        percentile(0.5), percentile(0.99), percentile(0.999), long(over5), lagsUs.size());
    std::printf("  resident memory     %ld KiB before, %ld KiB after (%+ld KiB)\n", rssBefore,
                rssAfter, rssAfter - rssBefore);
    // Lets go of the manager while the stream, tracker, token source and server it works with
    // still exist.
    manager.reset();
    // Success needs the exact count, so a run cut off by the time cap exits with 1.
    return received == kEvents ? 0 : 1;
}
