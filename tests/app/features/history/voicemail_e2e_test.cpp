// The voicemail holder against the sandbox endpoint: the first page and load-more with their
// cursors and the exact variables, single-flight syncs, three attempts with the growing waits on
// the fake clock, mark-read that sticks, delete, links; and the download from a loopback HTTPS
// server (QHttpServer with a certificate made for the test) into a Downloads folder, with the
// link's name decoded and cleaned and nothing written outside the folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include "app/features/history/bloc/voicemail/voicemail_bloc.h"
#include "app/graphql/simdjson.h"
#include "tests/app/features/history/history_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;

// The number is padded to three digits, so voicemail 7 has id v007 and caller +14155553007, and
// number 49 gives the v049 that the cursor checks expect. The storage id is not padded: s-7.
Json voicemail(int i, bool read) {
    char id[8];
    std::snprintf(id, sizeof id, "v%03d", i);
    return Json{{"id", id},
                {"userId", "u-1"},
                {"customerId", "c-1"},
                {"isRead", read},
                {"callerId", "+1415555" + std::to_string(3000 + i)},
                {"callerIdName", "Caller " + std::to_string(i)},
                {"storageId", "s-" + std::to_string(i)},
                {"duration", 12},
                {"createdAt", "2026-12-16T08:00:00.000Z"},
                {"updatedAt", "2026-12-16T08:00:00.000Z"}};
}

// Numbers divisible by three are unread. Three items hold one unread voicemail, v000; four hold
// two, v000 and v003; the first hundred hold 34.
Json voicemails(int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(voicemail(i, i % 3 != 0));
    return items;
}

// Fixture that records what the holder emits: seen gets each state passed to the listener, in
// order, and unreadSent gets each unread count sent to the application holder. Tests compare the
// size of these lists before and after an event to prove that nothing was emitted.
class VoicemailWorld : public HistoryWorld {
protected:
    void SetUp() override {
        HistoryWorld::SetUp();
        appBloc = std::make_unique<AppBloc>(clock, appbloc::Ports{});
        appEvents = appBloc->listenEvents([this](const AppEvent& e) {
            if (auto* c = std::get_if<AppVoicemailUnreadCountEvent>(&e))
                unreadSent.push_back(c->count);
        });
    }
    void TearDown() override {
        // The voicemail holder was given a raw pointer to appBloc, so it is closed and destroyed
        // first. The null check covers a test that ends before start() was called.
        if (bloc)
            bloc->close();
        bloc.reset();
        appBloc->close();
        appBloc.reset();
        HistoryWorld::TearDown();
    }
    // Can be called again within a test to imitate a restart: the new holder is built, the old one
    // is destroyed by the assignment, and the listener moves to the new one. The seen list is not
    // cleared, so it then holds states from both.
    void start(VoicemailDownloadSettings downloads = {}) {
        bloc = std::make_unique<VoicemailBloc>(context, appBloc.get(), nullptr, downloads);
        states = bloc->listen([this](const VoicemailState& s) { seen.push_back(s); });
    }
    bool sawStatus(VoicemailStatus status, size_t from = 0) const {
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].status == status)
                return true;
        return false;
    }
    // A fresh read of the holder's current state. Call it again after each event rather than
    // keeping the reference.
    const VoicemailState& now() const { return bloc->state(); }

    std::unique_ptr<AppBloc> appBloc;
    Subscription appEvents;
    std::vector<int> unreadSent;
    std::unique_ptr<VoicemailBloc> bloc;
    std::vector<VoicemailState> seen;
    Subscription states;
};

TEST_F(VoicemailWorld, SyncShowsTheFirstPageAndLoadMoreFollowsTheCursor) {
    load({{"voicemails", voicemails(120)}, {"unreadVoicemailCount", 7}});
    start();
    bloc->add(ResetVoicemailEvent{});
    EXPECT_EQ(now().status, VoicemailStatus::initial);
    EXPECT_TRUE(now().hasNextPage);
    bloc->add(SyncVoicemailsEvent{});
    EXPECT_EQ(now().status, VoicemailStatus::loading);
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    EXPECT_EQ(now().voicemails.size(), 50u);
    EXPECT_EQ(now().unreadCount, 7);
    EXPECT_TRUE(now().hasNextPage);
    EXPECT_EQ(now().nextCursor, "v049");  // a full page without nextId: its last id
    // The sync passes the service's count on to the application once. The value 7 differs on
    // purpose from what counting the list would give, so the two sources can be told apart.
    EXPECT_EQ(unreadSent, std::vector<int>{7});
    ASSERT_EQ(variablesOf("voicemails").size(), 1u);
    EXPECT_EQ(variablesOf("voicemails")[0].dump(),
              R"({"filter":null,"after":null,"before":null,"limit":50})");

    bloc->add(LoadMoreVoicemailsEvent{});
    EXPECT_TRUE(now().isLoadingMore);
    bloc->add(LoadMoreVoicemailsEvent{});  // blocked while one runs
    ASSERT_TRUE(
        waitUntil([&] { return now().voicemails.size() == 100 && !now().isLoadingMore; }, 10s));
    EXPECT_EQ(variablesOf("voicemails").size(), 2u);
    // The cursor of the first page goes out as before, while after stays null. The blocked second
    // event left no request, so the log holds exactly two.
    EXPECT_EQ(variablesOf("voicemails")[1].dump(),
              R"({"filter":null,"after":null,"before":"v049","limit":50})");
    EXPECT_TRUE(now().shouldResetScroll);
    // Load-more counts unread locally and does not tell the application.
    int unread = 0;
    // Of v000 to v099, 34 are unread, so this expects 34 and would fail if the holder had kept the
    // service's 7.
    for (const auto& v : now().voicemails)
        unread += v.isRead == false;
    EXPECT_EQ(now().unreadCount, unread);
    EXPECT_EQ(unreadSent.size(), 1u);

    bloc->add(LoadMoreVoicemailsEvent{});
    ASSERT_TRUE(
        waitUntil([&] { return now().voicemails.size() == 120 && !now().isLoadingMore; }, 10s));
    EXPECT_FALSE(now().hasNextPage);  // 20 without nextId: the end, the cursor kept
    EXPECT_EQ(now().nextCursor, "v099");
    // With no next page the event must send nothing. settle() gives a request sent by mistake the
    // time to show up before the count is checked.
    bloc->add(LoadMoreVoicemailsEvent{});
    settle();
    EXPECT_EQ(variablesOf("voicemails").size(), 3u);

    // A sync keeps the pages loaded since and sets the cursor back to the first page's.
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 4; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    // The sync fetched only the first 50, yet all 120 remain: its answer is merged into the list
    // by id, neither replacing it nor adding duplicates.
    EXPECT_EQ(now().voicemails.size(), 120u);
    EXPECT_EQ(now().nextCursor, "v049");
}

// The delay keeps the first request open while the other three events arrive. They collapse into a
// single rerun after it, so four events make two requests, and the last check shows that no third
// follows.
TEST_F(VoicemailWorld, SyncsRunOneAtATimeWithOneQueuedRerun) {
    load({{"voicemails", voicemails(3)}, {"delays", {{"voicemails", {600}}}}});
    start();
    for (int i = 0; i < 4; ++i)
        bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 2; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    settle();
    EXPECT_EQ(variablesOf("voicemails").size(), 2u);
}

TEST_F(VoicemailWorld, ThreeAttemptsWithGrowingWaitsThenTheError) {
    load({{"voicemails", voicemails(3)}, {"fail", {{"voicemails", "storage offline"}}}});
    start();
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 1; }));
    // The failure reaches the holder after the endpoint has logged the request: step the clock
    // only once the retry's wait has started, 2 s plus the jitter (0.5 s here).
    ASSERT_TRUE(waitUntil([&] { return clock.hasTimerIn(2500ms); }, 10s));
    // One millisecond short of the wait: 2499 of 2500 ms must not trigger the second attempt, and
    // the next millisecond must.
    advance(2499ms);
    EXPECT_EQ(variablesOf("voicemails").size(), 1u);
    advance(1ms, 1ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 2; }));
    // The second wait is 4 s plus the same 0.5 s of jitter, double the first before jitter is
    // added. As before, the timer has to exist before the clock is stepped, or the step would pass
    // without counting towards it.
    ASSERT_TRUE(waitUntil([&] { return clock.hasTimerIn(4500ms); }, 10s));
    advance(4499ms);
    EXPECT_EQ(variablesOf("voicemails").size(), 2u);
    advance(1ms, 1ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::error; }, 5s));
    ASSERT_TRUE(now().errorMessage);
    EXPECT_NE(now().errorMessage->find("storage offline"), std::string::npos);
    // Twenty more seconds, far longer than either wait, show that the third failure is final and
    // no fourth attempt is scheduled.
    advance(20s, 1s);
    EXPECT_EQ(variablesOf("voicemails").size(), 3u);

    // Two failures, then an answer: loaded.
    load({{"voicemails", voicemails(3)}});
    // This fixture has no fail entry and the clock is not stepped again, so the holder must get
    // from error to loaded without a retry wait.
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
}

TEST_F(VoicemailWorld, MarkReadStaysReadDeleteRemovesAndLinksAreKeptPerStorageId) {
    Json items = voicemails(4);
    // The first v002 is read and this copy is unread. Five items come in and four are shown, since
    // the holder keeps one voicemail per id.
    items.push_back(voicemail(2, false));  // the same id twice
    const Json fixture = {
        {"voicemails", items},
        {"unreadVoicemailCount", 2},
        {"voicemailLinks", {{"s-1", "https://files.example.test/s-1.wav?sig=x"}}}};
    load(fixture);
    start();
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    EXPECT_EQ(now().voicemails.size(), 4u);

    bloc->add(OnMarkVoicemailAsReadEvent{"v000"});
    ASSERT_TRUE(waitUntil([&] { return now().voicemails[0].isRead == true; }, 10s));
    EXPECT_EQ(variablesOf("updateVoicemail").back().dump(),
              R"({"input":{"id":"v000","isRead":true}})");
    EXPECT_EQ(now().unreadCount, 1) << "the service's count drops";
    // After a restart the service's list has it read.
    bloc->close();
    // The fixture is not loaded again here, so the sandbox still has the mark from above and the
    // new holder must learn it from the service's answer.
    start();
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    EXPECT_EQ(now().voicemails[0].isRead, true);
    EXPECT_EQ(now().unreadCount, 1);
    // A sync the service answers as before the mark reports it unread: it stays read.
    load(fixture);
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("voicemails").size() == 1; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    EXPECT_EQ(now().voicemails[0].isRead, true);

    bloc->add(OnDeleteVoicemailEvent{"v002"});
    ASSERT_TRUE(waitUntil([&] { return now().voicemails.size() == 3; }, 10s));
    // The id stays in the set of deleting voicemails even after the voicemail has left the list.
    EXPECT_EQ(now().deletingVoicemailIds, std::set<std::string>{"v002"});
    // The service refuses an empty id: nothing changes.
    const size_t count = seen.size();
    bloc->add(OnDeleteVoicemailEvent{""});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("deleteVoicemail").size() == 2; }));
    settle();
    EXPECT_EQ(seen.size(), count);

    // Links are asked for and stored by storage id, not voicemail id: s-1 belongs to v001. The
    // loading status is visible as soon as the event is added.
    bloc->add(OnGenerateVoicemailLinkEvent{"s-1"});
    EXPECT_EQ(now().voicemailLinkStatus, VoicemailLinkStatus::loading);
    ASSERT_TRUE(
        waitUntil([&] { return now().voicemailLinkStatus == VoicemailLinkStatus::success; }, 10s));
    EXPECT_EQ(now().voicemailLinks.at("s-1"), "https://files.example.test/s-1.wav?sig=x");
    // The fixture has no link for s-9, so this one fails. The link fetched for s-1 must survive
    // the error.
    bloc->add(OnGenerateVoicemailLinkEvent{"s-9"});
    ASSERT_TRUE(
        waitUntil([&] { return now().voicemailLinkStatus == VoicemailLinkStatus::error; }, 10s));
    EXPECT_EQ(now().voicemailLinks.size(), 1u);
}

TEST_F(VoicemailWorld, ANewVoicemailEventSyncsAgain) {
    load({{"voicemails", voicemails(2)}});
    start();
    Json event{{"userId", "u-1"}, {"toNumber", "+14155550100"}};
    // No sync event is added in this test, so the list can only have been filled by the holder
    // reacting to the published voicemail.
    voicemailEvents.add(graphql::PublishVoicemailResult::fromJson(event));
    ASSERT_TRUE(waitUntil([&] { return now().status == VoicemailStatus::loaded; }, 10s));
    EXPECT_EQ(now().voicemails.size(), 2u);
}

TEST_F(VoicemailWorld, FeedsBackAfterACutSyncOnceAndShowTheVoicemailLeftMeanwhile) {
    load({{"voicemails", voicemails(2)}});
    start();
    bloc->add(SyncVoicemailsEvent{});
    ASSERT_TRUE(waitUntil([&] { return now().voicemails.size() == 2u; }, 10s));
    load({{"voicemails", voicemails(3)}});
    // The third voicemail exists only in the new fixture and the test adds no second sync event,
    // so a list of three proves that the reopened feeds caused the sync.
    feedsReopened.add("reconnect:connectivity");
    ASSERT_TRUE(waitUntil([&] { return now().voicemails.size() == 3u; }, 10s));
    settle();
    EXPECT_EQ(variablesOf("voicemails").size(), 1u) << "one sync since the new fixture";
}

// --- the download --------------------------------------------------------------------------

// A loopback HTTPS server with a certificate made for this test.
class WavServer {
public:
    WavServer() {
        const QString cert = _dir.filePath("cert.pem"), key = _dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        EXPECT_TRUE(openssl.waitForFinished(30000));
        QFile certFile(cert), keyFile(key);
        EXPECT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        pem = certFile.readAll().toStdString();
        // TLS is set up before listen(), so that the port opened below speaks HTTPS. The
        // certificate is self-signed; its PEM text is kept public for the test to hand to the
        // client as an extra authority.
        _server.sslSetup(QSslCertificate(pem.c_str()), QSslKey(keyFile.readAll(), QSsl::Rsa));
        // The length 16 is given explicitly because the literal contains zero bytes, and without
        // it the array would end at the first of them. With the 28 filler bytes the body is 44
        // bytes long.
        wav = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(28, '\x01');
        // The placeholder matches one path segment below /files/. Other paths get the server's own
        // 404 and do not raise served.
        _server.route("/files/<arg>", [this](const QString&, const QHttpServerRequest& request) {
            ++served;
            lastQuery = request.url().query().toStdString();
            return QHttpServerResponse("audio/wav", wav);
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide. A result of 0
        // means that listening failed.
        port = _server.listen(QHostAddress::LocalHost, 0);
        EXPECT_GT(port, 0);
    }
    std::string url(const std::string& tail) const {
        return "https://127.0.0.1:" + std::to_string(port) + tail;
    }
    std::string pem;
    QByteArray wav;
    int served = 0;
    std::string lastQuery;
    int port = 0;

private:
    // Declared before the server, so the folder with the certificate and key is removed only after
    // the server is destroyed.
    QTemporaryDir _dir;
    QHttpServer _server;
};

TEST_F(VoicemailWorld, DownloadSavesTheWavInTheDownloadsFolderOnly) {
    WavServer server;
    QTemporaryDir root;
    // Neither Downloads nor sub exists yet, so the download has to create both. Two levels below
    // root leaves room to notice a file that lands higher up.
    const QString downloads = root.filePath("Downloads/sub");
    VoicemailDownloadSettings settings;
    settings.downloadsDir = [&]() -> std::optional<std::string> { return downloads.toStdString(); };
    settings.extraCaCertificatesPem = {server.pem};
    start(settings);
    std::vector<std::string> dialogs;
    bloc->showDownloadSuccessDialog = [&](const std::string& folder) { dialogs.push_back(folder); };
    // The time comes from the fake clock, which this test does not advance, so the same number
    // appears in each expected file name.
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch())
            .count();

    // Runs one download to its end and returns the download status of each state emitted
    // meanwhile. Looking for initial alone is not enough, since that is also the status before a
    // download, so a completed or error state must have been seen first, counting only from this
    // call on.
    auto download = [&](const std::string& url) {
        const size_t from = seen.size();
        bloc->add(OnDownloadVoicemailRequestedEvent{url});
        EXPECT_TRUE(waitUntil(
            [&] {
                for (size_t i = from; i < seen.size(); ++i)
                    if (seen[i].downloadStatus == DownloadStatus::completed ||
                        seen[i].downloadStatus == DownloadStatus::error)
                        return now().downloadStatus == DownloadStatus::initial;
                return false;
            },
            10s))
            << url;
        std::vector<DownloadStatus> steps;
        for (size_t i = from; i < seen.size(); ++i)
            steps.push_back(seen[i].downloadStatus);
        return steps;
    };

    auto steps = download(server.url("/files/greeting%20one.wav?sig=abc&p=..%2F..%2Fx"));
    EXPECT_EQ(steps,
              (std::vector<DownloadStatus>{DownloadStatus::downloading, DownloadStatus::completed,
                                           DownloadStatus::initial}));
    // The path's %20 becomes a space and the clock's milliseconds go between the stem and the
    // extension. The encoded slashes and dots in the query play no part in the name.
    const QString expected = downloads + "/greeting one_" + QString::number(ms) + ".wav";
    EXPECT_EQ(now().lastDownloadedFilePath, expected.toStdString());
    QFile saved(expected);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), server.wav);
    // rfind with position 0 tests for a prefix: the link's query reached the server with its
    // signature.
    EXPECT_EQ(server.lastQuery.rfind("sig=abc", 0), 0u);
    EXPECT_EQ(dialogs, std::vector<std::string>{downloads.toStdString()});

    // A name that tries to climb out is saved inside the folder.
    download(server.url("/files/%5C..%5C..%5Cescape.wav"));
    EXPECT_TRUE(QFile::exists(downloads + "/escape_" + QString::number(ms) + ".wav"));
    EXPECT_FALSE(QFile::exists(root.filePath("escape_" + QString::number(ms) + ".wav")));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files).size(), 0);

    // Only https: a plain link is refused before any request.
    const int served = server.served;
    steps = download("http://127.0.0.1:" + std::to_string(server.port) + "/files/plain.wav");
    EXPECT_EQ(steps.back(), DownloadStatus::initial);
    // The status returns to initial after a failure too, so the error is the last state but one.
    // The message outlives that return and can still be read afterwards.
    EXPECT_EQ(steps[steps.size() - 2], DownloadStatus::error);
    EXPECT_EQ(now().errorMessage, "Only https links can be downloaded");
    EXPECT_EQ(server.served, served);

    // A status other than 200.
    download(server.url("/missing/file.wav"));
    EXPECT_EQ(now().errorMessage, "Failed to download file");
    // Two dialogs for the two saved files: neither of the failed downloads opened one.
    EXPECT_EQ(dialogs.size(), 2u);
}

}  // namespace
}  // namespace vennari::test
