#pragma once

// The real application binary signed in against a sandbox-like world on this process's own
// ports (the identity server, the GraphQL endpoint with the sandbox's fixture company, kamailio,
// rtpengine and two baresip far ends), and the helpers its end-to-end tests share. Each test
// file of the signed-in binary includes it; a fixture adjusts the world through the virtual
// hooks before it starts.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e_world.h"

namespace vennari::signed_in {

using namespace std::chrono_literals;
namespace port = test::e2e_port;

constexpr const char* kApiKey = "signed-in-e2e-key";
inline const QString kFarEnd = "2000";
inline const QString kFarEndPassword = "far-end-pw";

QString portText(int offset);
QString localUrl(const char* scheme, int offset, const char* path);

// The RMS amplitude of each second of a WAV file, in the speech band (sox).
std::vector<double> levelsPerSecond(const QString& file);

// "user:password" of every SIP account of the fixture, as kamailio takes them.
QString sipUsers(const QJsonObject& company);

// Changes the signed-in user's settings (the sandbox's user-1) in a company `fixture`.
void changeUserSettings(QJsonObject& fixture,
                        const std::function<void(QJsonObject& settings)>& change);

QByteArray curl(const QStringList& arguments);

// One command to a far end's ctrl_tcp (`peer`: its SIP port's offset, port::kCaller or
// port::kFarEnd) as a netstring of JSON; what baresip printed for it once it answered ok (it
// answers after acting: a dial has then started), nothing when it refused or did not answer.
std::optional<QString> controlAnswer(const QString& command, const QString& params,
                                     int peer = port::kCaller);
// The same to the caller, true once it answered ok. The test reads the outcome from the
// caller's log.
bool control(const QString& command, const QString& params);

// The GraphQL bodies the sandbox received for `operation`, oldest first.
std::vector<QJsonObject> sentOperations(const QByteArray& requests, const QString& operation);

class SignedInApplication : public ::testing::Test {
protected:
    void SetUp() override;
    // The identity provider's start in `folder`: its client's redirect is this process's own
    // port, not the registered 4000, so that worlds side by side each sign in.
    static QStringList oidcStart(const QString& folder);
    // What a fixture changes in the sandbox's company before the world starts.
    virtual void adjustCompany(QJsonObject&) {}
    // What a fixture changes in the settings of kamailio and both far ends before they start.
    virtual void adjustPeers(QProcessEnvironment&) {}
    // What a fixture changes in the caller's baresip settings before it starts.
    virtual void adjustCaller(QProcessEnvironment&) {}
    // Whether the SIP edge tells the GraphQL endpoint of its calls (scripts/world/sandbox/
    // callevents.js), which then files each ended call's row of the call log and its record, as
    // the service and the sandbox do. Without it, only the rows a fixture gives are there.
    virtual bool withCallRecords() const { return false; }
    // What a fixture changes in the far end's baresip settings (after the caller's) before it
    // starts.
    virtual void adjustFarEnd(QProcessEnvironment&) {}
    void TearDown() override;

    void start();
    // Log text, for the checks where the line itself is what support reads (each caller says so).
    bool waitFor(const char* line, std::chrono::milliseconds limit);
    // Once the application has reported `event` (app_binary_driver.h, holdsEvent).
    bool waitForEvent(const QString& event, std::chrono::milliseconds limit);
    bool reportedSince(qsizetype from, const QString& event, std::chrono::milliseconds limit = 15s);
    // The first event since `from` whose name matches `pattern` whole ("call ids (\\S+) (\\S*)").
    QRegularExpressionMatch reportedMatching(qsizetype from, const QString& pattern,
                                             std::chrono::milliseconds limit = 15s);
    QString callerLog() const { return peerLog("caller"); }
    QString peerLog(const QString& peer) const;
    // After the sign-in page of the binary's web view, the application state holder's sign-in.
    // The start opens its databases first, which on cores and a disk shared with builds took
    // over 30 s once.
    void signIn();
    // The binary's UI test driver (app_binary_driver.h).
    bool ui(const QString& command, const QString& answer, std::chrono::milliseconds limit = 10s);
    // Where the binary's "grab" saves the window's frames: the tests' screenshots.
    static QString shots();
    bool grab(const QString& name);
    // The window's frame once it is at rest (a panel's slide, a card's entrance, a list settling
    // on its row have run), or after a few seconds while something keeps drawing (a spinner): the
    // picture is for a reader, not a check.
    bool grabAtRest(const QString& name);
    // Whether any file under the test's home holds `text`.
    bool homeHolds(const QByteArray& text) const;
    // Once the window has drawn nothing new for a moment: what moved has stopped.
    bool atRest(std::chrono::milliseconds limit = 5s);
    bool atRestIn(const QString& name, std::chrono::milliseconds limit = 10s);
    bool tap(const QString& name, std::chrono::milliseconds limit = 10s);
    bool shows(const QString& name, const QString& text, std::chrono::milliseconds limit = 10s);
    bool openThenTap(const QString& opener, const QString& item,
                     std::chrono::milliseconds limit = 30s);
    // The bodies of `operation` the sandbox has received, once there is one (15 s at most).
    std::vector<QJsonObject> sent(const char* operation);
    // Posts part of the sandbox's data to the GraphQL endpoint; the endpoint's answer.
    QByteArray postData(const QJsonObject& data);
    // The sandbox's contacts and one of the user's own, "Fara End" (demo-far), whose number is
    // the far end (the demo company keeps only the product's own contacts); true once posted.
    bool postContactsWithTheFarEnd();
    // Logging switched on from the side menu (Ctrl+D on the open menu lists the developer
    // options), at `level` ("INFO", "WARN", ...), on the developer options' page. The menu is
    // opened once: a second tap on its button while it slides in would close it again.
    void switchLoggingOn(const QString& level);
    // A link opened by a second start of the binary, which hands it to the running one.
    void openLink(const QString& link);
    bool wroteSince(qsizetype from, const char* line, std::chrono::milliseconds limit = 15s);
    // Once registered, 2000 on the dial pad and the call button: the far end answers.
    void callTheFarEnd();
    // How long the call on screen has lasted by its own timer, in seconds; -1 while none shows.
    int callSeconds();
    // Once the call on screen has gone on for `seconds` more by its timer: what its media carries
    // meanwhile (a recording's length, a far end's hearing) takes that long. False when no call
    // timer shows, or when it stops.
    bool callGoesOnFor(int seconds);
    // From the call screen's ADD tile to `number` typed on the panel's keypad and dialled: the
    // second call of a merge.
    void addToTheCall(const std::string& number);

    // The sandbox's media service on this test's port, known to the GraphQL endpoint (where its
    // files are served and stored) and to the application.
    void startMediaService();

    // The real-time simulator on this test's port, for the application's feeds to open on at
    // sign-in; the test then publishes what the service would.
    void startRealtimeSimulator();
    // Once the application's feeds are all open on the simulator.
    bool feedsLive(std::chrono::milliseconds limit = 30s);
    // Started, signed in and on the home page.
    void signInOnHome();
    // Ends the application and starts it again on the same home: it signs in by itself and
    // shows the keypad page.
    void restartSignedIn();
    // Started, signed in, registered and on the dial pad with its number field empty.
    void signInOnTheDialPad();
    // The feeds' simulator started, then signed in and on the dial pad with every feed open.
    void signInOnTheLiveFeeds();
    // An SMS `id` from `from` in conversation `channel`, published on the feed as the service does.
    void receiveSms(const QString& id, const QString& channel, const QString& from,
                    const QString& body);
    // The service's event of an SMS `id` received now in conversation `channel` from `from`, its
    // direction written "in" as the service writes it.
    static QJsonObject inboundSms(const QString& id, const QString& channel, const QString& from,
                                  const QString& body);
    // One event published on a feed (a field of the schema's Subscription type) through the
    // simulator's publish mutation with the sandbox's key, as the service publishes it. The
    // simulator's answer: its "data", or its "errors" when it refused the event.
    QJsonObject publish(const QString& feed, const QJsonObject& event);

    // Set before SetUp(): the sound server's devices in place of one speaker and one microphone.
    QStringList soundDevices;
    // Set before start(): what the application's environment takes in place of the defaults.
    QProcessEnvironment overrides;
    // What kamailio was started with, for a test that restarts it.
    QProcessEnvironment kamailioEnvironment;
    void restartKamailio();
    // What rtpengine was started with, for a test that restarts it.
    QProcessEnvironment relayEnvironment;
    // Stops rtpengine and starts it again: it forgets every call it carried.
    void restartRelay();
    // Set before start(): unshare's arguments, for a binary started in a namespace of its own.
    QStringList wrapper;
    QProcessEnvironment appEnvironment;
    // The media service's folder, once a test started it.
    QString mediaWorld;
    // The real-time simulator's folder, once a test started it.
    QString realtimeWorld;
    QJsonObject company;
    QTemporaryDir world;
    QTemporaryDir home;
    QString bus;
    QString pulseServer;
    QProcess app;
    QProcess callEvents;  // the relay of withCallRecords()
    QByteArray out;
};

// The end of the binary's output without the UI driver's own lines, for a failure's message: a
// wait that polls a control fills the output with its answers.
QByteArray logTail(const QByteArray& out, qsizetype bytes = 4000);
// The lines of `out` from `from` on that match `told`, for a failure's message: what the call,
// the window, the pages or the sounds did, which the feeds' log lines push out of the tail.
QByteArray linesMatching(const QByteArray& out, qsizetype from, const QRegularExpression& told);

// The demo user's recorded call with Elena Garcia (gen-ucd-372) as its row of the call log; the
// sandbox's call_details.json holds its record, summary and transcription.
QJsonObject elenaGarciaCallRow();

// The sandbox's conversations (threads and their messages) in the company's fixture.
void addConversations(QJsonObject& fixture);

// The demo user (user-1) of the company's fixture with `role` ("SUPERVISOR", "ADMIN", ...).
void setUserRole(QJsonObject& fixture, const QString& role);

// The supervisor session's requests that reached the GraphQL endpoint, in order, with the ids
// the service was given: "initiate <mode> <manager id>/<destination call id>" for initiateMWB,
// "<mode> <ids>" for modifyMWB and "stop <mode> <ids>" for stopMWB.
QStringList supervisorSessionRequests();

// Faults of the network, the services and the disk under the signed-in binary, each made for
// real: a TCP proxy of the test's own between the binary and the real-time simulator, the
// sandbox's switches, SIGKILL, and a data folder on a small tmpfs of the binary's own (a mount
// namespace of its own: nothing else sees it). The sandbox holds its conversations and call log.
class SignedInUnderFaults : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override;
    QByteArray graphql(const QString& path, const QJsonObject& body = {});
    // How many requests for `field` the GraphQL endpoint has answered or is answering.
    int requestsFor(const QString& field);
    QString dataFolder() const { return home.path() + "/.local/share/Vennari"; }
    // The next start() runs the binary with its data folder on a tmpfs that holds what the
    // folder held and is then filled to the last byte.
    void onAFullDisk();
};

}  // namespace vennari::signed_in
