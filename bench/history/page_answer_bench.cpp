// A call-log answer far larger than its request, through the real chain on the UI thread:
//
//   The call history asks the service for a page of 500 calls; an HTTP peer on a thread of its
//   own answers with 20,000 (about 14 MB), as a faulty or hostile service may. The answer goes
//   through the service client's links (HTTP, logging, errors, the signed-in check), the typed
//   decoding, the call service and the repository into the calls file, and back to a listener of
//   the stored calls, as the call list's holder listens. Meanwhile a 1 ms timer on the same
//   loop measures how late it fires: the longest gap is the longest frame the window could not
//   draw. For comparison, the same run with an answer of the 500 rows asked for.
//
// Goal: no gap over 50 ms while the answer is taken in and stored. Prints the figures; asserts
// nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/features/history/data/call_activity/call_repository.h"
#include "app/services/client.h"
#include "bench/support/resident_memory.h"
#include "platform/clock/fake_clock.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/poll.h"

namespace {

using namespace vennari;
using graphql::Json;

// One call-log row with every field the call list selects set.
Json callRow(int i) {
    char created[40];
    std::snprintf(created, sizeof created, "2026-12-%02dT%02d:%02d:00.000Z", 15 - (i / 1440) % 14,
                  23 - (i % 1440) / 60, 59 - i % 60);
    const std::string n = std::to_string(i);
    return Json{{"id", "ucd-" + n},
                {"answered_on", created},
                {"user_call_data_id", "ucd-" + n},
                {"call_id", "call-" + n},
                {"user_id", "user-1"},
                {"vennari_user_id", "u-1"},
                {"user_name", "Ursula User"},
                {"user_number", "+14155550100"},
                {"contact_id", "contact-" + n},
                {"contact_name", "Contact " + n},
                {"contact_number", "+1415555" + std::to_string(1000 + i % 9000)},
                {"team_id", "team-1"},
                {"team_name", "Sales"},
                {"campaign_id", nullptr},
                {"campaign_name", nullptr},
                {"call_outcome", "Connected"},
                {"direction", i % 2 ? "inbound" : "outbound"},
                {"call_type", "external"},
                {"duration", 30 + i % 200},
                {"is_missed_call", i % 7 == 0},
                {"is_recorded", i % 3 == 0},
                {"vmdrop_id", nullptr},
                {"vmdrop_filename", nullptr},
                {"vmdrop_storage_url", nullptr},
                {"device_type", "softphone"},
                {"created_on", created},
                {"is_voicemail", false},
                {"recording_duration", 12.5},
                {"tariff", "standard"},
                {"country", "US"},
                {"vmdrop_duration", nullptr},
                {"category_id", nullptr},
                {"category_name", nullptr},
                {"consent_granted", true}};
}

QByteArray answerOf(int rows) {
    Json items = Json::array();
    for (int i = 0; i < rows; ++i)
        items.push_back(callRow(i));
    const Json body{
        {"data",
         {{"callLogs",
           {{"items", items}, {"totalCount", rows}, {"__typename", "CallLogsListResult"}}}}}};
    return QByteArray::fromStdString(body.dump());
}

// Answers every POST with the body it holds, on a thread of its own, so that serving the
// answer costs the measured loop nothing.
class AnswerPeer : public QThread {
public:
    quint16 port() const { return _port.loadAcquire(); }
    void setBody(QByteArray body) {
        QMutexLocker lock(&_mutex);
        _body = std::move(body);
    }

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const qsizetype at = buffer->toLower().indexOf("content-length:");
                    const qsizetype length =
                        at < 0 ? 0
                               : buffer->mid(at + 15, buffer->indexOf("\r\n", at) - at - 15)
                                     .trimmed()
                                     .toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    buffer->clear();
                    QMutexLocker lock(&_mutex);
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        QByteArray::number(_body.size()) + "\r\n\r\n");
                    socket->write(_body);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        _port.storeRelease(server.serverPort());
        exec();
    }

private:
    QMutex _mutex;
    QByteArray _body;
    QAtomicInteger<quint16> _port = 0;
};

struct Figures {
    size_t stored = 0;
    double tookMs = 0;
    double worstGapMs = 0;
    int gapsOver50 = 0;
    long grewKb = 0;
};

// The calls file starts empty; the peer answers with `answer`.
Figures syncOnePage(AnswerPeer& peer, const QByteArray& answer) {
    peer.setBody(answer);
    if (!AppStorage::instance().clearAllDatabases())
        std::printf("  (the store could not be emptied)\n");
    FakeClock clock;
    HistoryContext context;
    context.clock = &clock;
    context.isLoggedIn = [] { return true; };
    context.hasInternet = [] { return true; };
    context.tokenUserId = []() -> QCoro::Task<std::optional<std::string>> {
        co_return std::string("u-1");
    };
    context.storedUser = [] { return std::optional<StoredUserFacts>({"u-1", "AGENT"}); };
    auto repository = CallRepositoryImpl::create(context);
    CallLocalDataSourceImpl local;
    Figures figures;
    auto listening =
        local.getCalls([&](const std::vector<Call>& calls) { figures.stored = calls.size(); });
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();

    QElapsedTimer gap;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double ms = double(gap.nsecsElapsed()) / 1e6;
        gap.restart();
        figures.worstGapMs = std::max(figures.worstGapMs, ms);
        if (ms > 50)
            ++figures.gapsOver50;
    });
    const long before = bench::residentKb();
    bool done = false;
    auto sync = [](std::shared_ptr<CallRepositoryImpl> repo, bool* finished) -> QCoro::Task<> {
        auto pending = repo->syncCalls(1);
        co_await std::move(pending);
        *finished = true;
    };
    QElapsedTimer took;
    took.start();
    gap.start();
    ticker.start(1);
    auto syncing = sync(repository, &done);
    while (!done || figures.stored == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    figures.tookMs = double(took.nsecsElapsed()) / 1e6;
    ticker.stop();
    figures.grewKb = bench::residentKb() - before;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AnswerPeer peer;
    peer.start();
    vennari::test::pollUntil([&] { return peer.port() != 0; }, std::chrono::seconds(10));
    ServiceClient::settings().httpEndpoint =
        "http://127.0.0.1:" + std::to_string(peer.port()) + "/graphql";
    ServiceClient::isLoggedIn = true;
    ServiceClient::installAsOperationClient();

    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    AppStorage::instance().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
    StorageOutput quiet = StorageOutput::standard();
    quiet.print = [](const std::string&) {};  // the store's lines between the figures
    AppStorage::instance().setOutput(quiet);
    bool opened = false;
    auto open = [](bool* done) -> QCoro::Task<> {
        co_await AppStorage::instance().createDatabases();
        *done = true;
    };
    auto opening = open(&opened);
    while (!opened)
        QCoreApplication::processEvents();

    const QByteArray large = answerOf(20000);
    const QByteArray asked = answerOf(500);
    std::printf("a call-log page of 500 asked for; the loop's longest gap while it is stored\n");
    std::printf("  answered (KB)  stored  took ms  longest gap ms  gaps > 50 ms  RSS growth kB\n");
    for (int round = 0; round < 3; ++round)
        for (const QByteArray* answer : {&large, &asked}) {
            const Figures f = syncOnePage(peer, *answer);
            std::printf("  %5d (%5lld)  %6zu  %7.0f  %14.1f  %12d  %13ld\n",
                        answer == &large ? 20000 : 500, (long long)(answer->size() / 1024),
                        f.stored, f.tookMs, f.worstGapMs, f.gapsOver50, f.grewKb);
        }
    peer.quit();
    peer.wait();
    return 0;
}
