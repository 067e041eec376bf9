// Outside text through the real binary against the sandbox: a conversation's name and preview, an
// SMS arriving on the real-time feed, a contact's name, a caller's SIP display name and a call's
// summary that hold markup and a picture are drawn as the characters they are, and nothing
// fetches the picture (a listener of the test's own on its address sees no connection).
// Screenshots: messages_markup_*.png, contacts_markup.png, call_markup_*.png,
// call_details_markup_summary.png.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

class SignedInWithMarkup : public SignedInApplication {
protected:
    void SetUp() override {
        // The picture's address: a port the kernel gives this listener.
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (auto* socket = listener.nextPendingConnection()) {
                ++fetches;
                socket->close();
                socket->deleteLater();
            }
        });
        markup = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:%1/p\"> & co")
                     .arg(listener.serverPort());
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                 "/scripts/world/sandbox/fixtures/contacts.json");
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray contacts = data["contacts"].toArray();
        contacts.append(QJsonObject{
            {"id", "markup-1"},
            {"firstName", markup},
            {"lastName", "Lane"},
            {"type", "Private"},
            {"entity", "Local"},
            {"createdByUserId", "user-1"},
            {"phones", QJsonArray{QJsonObject{{"name", "Main"}, {"number", "+14155550199"}}}}});
        data["contacts"] = contacts;
        ASSERT_TRUE(postData(data).contains("contacts"));
        // A recorded call of the user's whose summary holds the markup; its recording plays the
        // media service's sample, so the page asks for the summary.
        QFile details(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                      "/scripts/world/sandbox/fixtures/call_details.json");
        ASSERT_TRUE(details.open(QIODevice::ReadOnly));
        QJsonObject records = QJsonDocument::fromJson(details.readAll()).object();
        QJsonObject area = records["callDetails"].toObject();
        QJsonObject byId = area["records"].toObject();
        QJsonObject record = byId["gen-ucd-372"].toObject();
        QJsonObject summary = record["summary"].toObject();
        summary["summary"] = markup;
        record["summary"] = summary;
        byId["gen-ucd-372"] = record;
        area["records"] = byId;
        records["callDetails"] = area;
        records["callLogs"] = QJsonArray{elenaGarciaCallRow()};
        ASSERT_TRUE(postData(records).contains("callDetails"));
        startMediaService();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(postData(QJsonObject{{"demoRecordingUrl",
                                          localUrl("https", port::kSandboxMedia,
                                                   "/files/samples/call-recording.wav")}})
                        .contains("demoRecordingUrl"));
    }
    // An outside caller whose From header's display name holds the markup (the world's baresip
    // leaves its quotes out).
    void adjustCaller(QProcessEnvironment& env) override {
        env.insert("BARESIP_USER", "+15550177");
        env.insert("BARESIP_REGINT", "0");
        env.insert("BARESIP_DISPLAY_NAME", sipName());
    }
    QString sipName() const { return QString(markup).remove('"'); }
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        QJsonArray threads = fixture["threads"].toArray();
        QJsonObject first = threads[0].toObject();  // ch-ann
        first["name"] = markup;
        first["contactName"] = markup;
        first["lastMessage"] = markup;
        threads[0] = first;
        fixture["threads"] = threads;
    }

    bool present(const QString& name, std::chrono::milliseconds limit) {
        return shows(name, {}, limit);
    }

    QTcpServer listener;
    int fetches = 0;
    QString markup;
};

TEST_F(SignedInWithMarkup, OutsideTextIsDrawnAsItsCharactersAndFetchesNothing) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(tap("tab_MESSAGES")) << out.right(4000).constData();
    ASSERT_TRUE(present("threadRow_ch-ann", 20s)) << out.right(3000).constData();
    EXPECT_TRUE(grabAtRest("messages_markup_threads")) << out.right(4000).constData();
    // A reply arrives live in an open conversation (the one the sandbox's feed is known to reach).
    ASSERT_TRUE(tap("threadRow_ch-bo"));
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";
    const QJsonObject published = publish(
        "channelMessageSubscription", inboundSms("live-markup-1", "ch-bo", "+14155550102", markup));
    ASSERT_FALSE(published.contains("errors")) << QJsonDocument(published).toJson().constData();
    EXPECT_TRUE(shows("messageText_live-markup-1", markup, 10s)) << out.right(3000).constData();
    EXPECT_TRUE(grabAtRest("messages_markup_conversation")) << out.right(4000).constData();

    ASSERT_TRUE(tap("messagesBack"));
    ASSERT_TRUE(tap("tab_CONTACTS"));
    ASSERT_TRUE(present("contactRow_markup-1", 30s)) << out.right(3000).constData();
    EXPECT_TRUE(grabAtRest("contacts_markup")) << out.right(4000).constData();

    // The outside caller rings with the markup as its name: the inbound view and the call screen
    // draw it as it is.
    ASSERT_TRUE(tap("tab_KEYPAD"));
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    const qsizetype dialled = out.size();
    ASSERT_TRUE(control("dial", "sip:demo@127.0.0.1"));
    // The name as the views shape a caller's name (its first two words, each capitalised), its
    // characters as they came.
    const QString shown =
        "<b>x</b><img Src=http://127.0.0.1:" + QString::number(listener.serverPort()) + "/p>";
    ASSERT_TRUE(shows("connectingName", shown, 15s)) << out.mid(dialled).constData();
    EXPECT_TRUE(grabAtRest("call_markup_ringing")) << out.right(4000).constData();
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.mid(dialled).constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.mid(dialled).constData();
    EXPECT_TRUE(test::UiDriver(app, out).holds("callerName", "<b>x</b><img ", 10s))
        << out.mid(dialled).constData();
    EXPECT_TRUE(grabAtRest("call_markup_in_call")) << out.right(4000).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    // The notes panel the call's end opens goes first.
    ASSERT_TRUE(ui("text slideUpBarrier", "text slideUpBarrier", 15s)) << out.mid(up).constData();
    bool gone = false;
    for (int i = 0; i < 5 && !gone; ++i)
        gone = tap("notesCancel", 3s) && ui("text slideUpBarrier", "none slideUpBarrier", 3s);
    ASSERT_TRUE(gone) << out.mid(up).constData();

    // The recorded call's summary, once its recording plays.
    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    // The hung-up call's own details are on screen before the link's page covers them.
    ASSERT_TRUE(reportedSince(linked, "call details recording found gen-ucd-372", 20s))
        << out.mid(linked).constData();
    // The player takes the tap once the page's loads are in; the summary is asked for once it
    // knows the recording's length.
    bool asked = false;
    for (int i = 0; i < 5 && !asked; ++i)
        asked = tap("audioPlayerToggle", 5s) &&
                reportedSince(linked, "call details statuses checked gen-ucd-372", 5s);
    ASSERT_TRUE(asked) << out.mid(linked).constData();
    ASSERT_TRUE(shows("callDetailsSummaryRowView", "View", 30s)) << out.mid(linked).constData();
    ASSERT_TRUE(tap("callDetailsSummaryRowView"));
    EXPECT_TRUE(test::UiDriver(app, out).holds("callSummaryText", markup, 15s))
        << out.mid(linked).constData();
    EXPECT_TRUE(grabAtRest("call_details_markup_summary")) << out.right(4000).constData();

    // Anything that read the texts as markup would have asked for the picture by now.
    test::waitUntil([&] { return fetches > 0; }, 2s);
    EXPECT_EQ(fetches, 0) << "a view fetched the picture a text named";
}

}  // namespace
}  // namespace vennari
