// The open conversation in the signed-in binary against the sandbox world: a conversation link
// with the time window of an older message opens the conversation at that message, and an SMS
// published on the real-time feed for the conversation on screen plays the in-conversation cue
// (heard on the sound server's speaker monitor, in place of the notification sound, which is
// skipped) and is scrolled into view. SMSs of known conversations cost no thread request.
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::signed_in {
namespace {

// The sandbox's conversations, with 40 older messages of Bo Lin's before the two it has: the
// earliest of them lies far above the newest.
class SignedInWithALongConversation : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        QJsonObject all = fixture["messages"].toObject();
        QJsonArray bo = all["ch-bo"].toArray();  // newest first
        const QDateTime first =
            QDateTime::fromString("2026-12-14T09:00:00.000Z", Qt::ISODateWithMs);
        for (int i = 39; i >= 0; --i) {
            const QDateTime at = first.addSecs(i * 60);
            bo.append(QJsonObject{{"messageId", QString("bo-old-%1").arg(i)},
                                  {"message", QString("Older note %1").arg(i)},
                                  {"date", at.toString(Qt::ISODateWithMs)},
                                  {"time", at.time().toString("HH:mm:ss.zzz") + "Z"},
                                  {"paginationId", QString("p-bo-old-%1").arg(i)},
                                  {"authorType", i % 2 ? "AGENT" : "CUSTOMER"},
                                  {"isRead", true}});
        }
        all["ch-bo"] = bo;
        fixture["messages"] = all;
    }
    // The default speaker's monitor on the test's sound server, recorded from now on (mono 16-bit
    // samples at 16 kHz) until loudestUntil() ends it; a minute at most.
    //
    // A stream of silence with a short latency plays beside it all the while. Left with no
    // stream, the test server's null speaker renders two seconds ahead; a sound that starts then
    // is mixed in by rewinding what was rendered, and the monitor, which has already delivered
    // those seconds, never carries it. A real speaker plays it. The application's own streams
    // come and go (its tone player re-creates its stream whenever the devices are applied, as at
    // the audio settings' first load), so they cannot be relied on to hold the speaker short.
    void startRecording() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulseServer);
        for (QProcess* p : {&keeper, &recorder})
            p->setProcessEnvironment(env);
        keeper.start("timeout", {"60", "pacat", "--playback", "--raw", "--format=s16le",
                                 "--channels=1", "--rate=16000", "--latency-msec=20", "/dev/zero"});
        ASSERT_TRUE(keeper.waitForStarted(5000));
        recorder.start("timeout", {"60", "parecord", "-d", "@DEFAULT_MONITOR@", "--raw",
                                   "--format=s16le", "--channels=1", "--rate=16000"});
        ASSERT_TRUE(recorder.waitForStarted(5000));
    }
    // The loudest 20 ms recorded (the RMS of its samples), once one was louder than `heard` or
    // after `limit`; the recording ends then. It lasts until the sound is heard, not for a fixed
    // time: on a loaded machine the sound engine's first load and the player's start come
    // seconds after the application reports the cue played.
    double loudestUntil(double heard, std::chrono::milliseconds limit) {
        QByteArray raw;
        qsizetype from = 0;  // the first sample of the next 20 ms
        double loudest = 0;
        test::waitUntil(
            [&] {
                raw += recorder.readAllStandardOutput();
                const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
                for (const qsizetype n = raw.size() / 2; from + 320 <= n; from += 320) {
                    double sum = 0;
                    for (qsizetype i = from; i < from + 320; ++i)
                        sum += double(samples[i]) * samples[i];
                    loudest = std::max(loudest, std::sqrt(sum / 320));
                }
                return loudest > heard;
            },
            limit);
        recorded = raw.size();
        for (QProcess* p : {&recorder, &keeper}) {
            p->terminate();
            p->waitForFinished(5000);
        }
        return loudest;
    }
    QProcess keeper;  // the short-latency silence
    QProcess recorder;
    qsizetype recorded = 0;  // bytes of the last recording
};

TEST_F(SignedInWithALongConversation, ALinkOpensAtItsMessageAndALiveReplyPlaysTheCue) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;

    // A link to the user's own conversation with a time window around an older message: the
    // conversation opens at that message, far from the newest one.
    const qint64 at =
        QDateTime::fromString("2026-12-14T09:03:00.000Z", Qt::ISODateWithMs).toMSecsSinceEpoch();
    openLink(QString("vennari://conversations?channelId=ch-bo&startDateInMs=%1&endDateInMs=%2")
                 .arg(at)
                 .arg(at + 30000));
    ASSERT_TRUE(shows("messageText_bo-old-3", "Older note 3", 20s)) << logTail(out).constData();
    ASSERT_TRUE(tap("messageBubble_bo-old-3", 10s)) << "the linked message is not in view";
    EXPECT_FALSE(tap("messageBubble_bo-1", 1s)) << "the list stayed at the newest message";
    EXPECT_TRUE(grab("messages_app_link_to_older_message"));

    // A reply on the real-time feed: the cue, not the notification sound, and it comes into view.
    startRecording();
    if (HasFatalFailure())
        return;
    // Listening once the monitor's first samples have come.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.bytesAvailable() > 3200; }, 5s))
        << recorder.readAllStandardError().constData();
    const qsizetype before = out.size();
    receiveSms("live-bo-9", "ch-bo", "+14155550102", "Are you free at four?");
    if (HasFatalFailure())
        return;
    // Played without an error (a failed play reports no such event).
    ASSERT_TRUE(reportedSince(before, "message cue played receivedmessage live-bo-9", 10s))
        << logTail(out).constData();
    EXPECT_TRUE(reportedSince(before, "notification sound skipped ch-bo"))
        << logTail(out).constData();
    const double loudest = loudestUntil(300, 20s);
    out += app.readAll();
    // What the sound's way went through, should the speaker stay silent.
    static const QRegularExpression cueLines(
        "cue|[Ss]ound|[Mm]edia|[Pp]layer|mpv|[Aa]udio|[Pp]ulse");
    EXPECT_GT(loudest, 300) << "the speaker stayed silent (" << recorded << " bytes recorded)\n"
                            << linesMatching(out, before, cueLines).constData();
    ASSERT_TRUE(tap("messageBubble_live-bo-9", 10s)) << "the reply is not in view";
    EXPECT_FALSE(tap("messageBubble_bo-old-3", 1s)) << "the list stayed at the linked message";
    EXPECT_TRUE(grab("messages_app_live_reply_cue"));
}

class SignedInWithAnUnknownNumber : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override { addConversations(fixture); }
};

TEST_F(SignedInWithAnUnknownNumber, ANewContactFromTheHeaderNamesTheConversation) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadRow_ch-num", 20s)) << logTail(out).constData();
    ASSERT_TRUE(shows("messagesTitle", "+1 (415) 555-0199", 20s)) << logTail(out).constData();
    ASSERT_TRUE(tap("messagesAddContact"));
    ASSERT_TRUE(tap("messagesCreateContact"));
    ASSERT_TRUE(shows("contactFormPrimaryInput", "+1 (415) 555-0199", 20s))
        << logTail(out).constData();
    ASSERT_TRUE(ui("type contactFormFirstNameInput Nora", "typed contactFormFirstNameInput"));
    ASSERT_TRUE(ui("type contactFormLastNameInput Quist", "typed contactFormLastNameInput"));
    ASSERT_TRUE(ui("type contactFormCompanyInput Quist & Co", "typed contactFormCompanyInput"));
    ASSERT_TRUE(tap("contactFormSave"));

    // Back on the conversation: the contact's name, its company under it, and the notice.
    ASSERT_TRUE(shows("messagesTitle", "Nora Quist", 20s)) << logTail(out).constData();
    EXPECT_TRUE(shows("messagesSubtitle", "Quist & Co")) << logTail(out).constData();
    EXPECT_TRUE(shows("toastMessage", "Contact created successfully")) << logTail(out).constData();
    const auto mappings = sent("saveChannelContactMapping");
    ASSERT_EQ(mappings.size(), 1u) << logTail(out).constData();
    const QJsonObject input = mappings[0]["variables"].toObject()["input"].toObject();
    EXPECT_EQ(input["contactName"].toString(), "Nora Quist")
        << QJsonDocument(input).toJson().constData();
    EXPECT_FALSE(input["contactId"].toString().isEmpty());
    // The service names the conversation by its channel, found from the number.
    EXPECT_EQ(input["channelId"].toString(), "ch-num") << QJsonDocument(input).toJson().constData();
    EXPECT_TRUE(grab("messages_app_header_contact_created"));
    // Once the notice has gone by itself, the header in full.
    EXPECT_TRUE(
        test::waitUntil([&] { return ui("text toastMessage", "none toastMessage", 500ms); }, 20s));
    EXPECT_TRUE(grab("messages_app_header_contact_named"));
    // The title opens the contact.
    const qsizetype opened = out.size();
    ASSERT_TRUE(tap("messagesTitleChip"));
    EXPECT_TRUE(reportedSince(opened, "page /contacts/contacts-details"))
        << logTail(out).constData();
    EXPECT_TRUE(shows("contactDetailsName", "Nora Quist", 20s)) << logTail(out).constData();
}

// A user whose plan and rights have the CRM's contacts, and a CRM of two kinds of contact.
class SignedInWithAnUnknownNumberAndTheCrm : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        changeUserSettings(fixture,
                           [](QJsonObject& settings) { settings["accessToCRMContacts"] = true; });
        fixture["crmEntities"] = QJsonArray{
            QJsonObject{{"name", "Lead"}, {"url", "https://crm.example.test/leads/new"}},
            QJsonObject{{"name", "Contact"}, {"url", "https://crm.example.test/contacts/new"}}};
    }
};

TEST_F(SignedInWithAnUnknownNumberAndTheCrm, AddContactInTheCrmListsTheCrmsKindsOfContact) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadRow_ch-num", 20s)) << logTail(out).constData();
    ASSERT_TRUE(shows("messagesTitle", "+1 (415) 555-0199", 20s)) << logTail(out).constData();
    ASSERT_TRUE(tap("messagesAddContact"));
    ASSERT_TRUE(tap("messagesAddInCrm")) << logTail(out).constData();
    // The kinds as the service's CRM settings name them.
    ASSERT_TRUE(shows("messagesCrmEntityTitle_0", "Lead", 20s)) << logTail(out).constData();
    EXPECT_TRUE(shows("messagesCrmEntityTitle_1", "Contact"));
    EXPECT_TRUE(grab("messages_app_add_contact_in_crm"));
    // Its close button puts it away; the conversation stays.
    ASSERT_TRUE(tap("messagesCrmClose"));
    EXPECT_TRUE(ui("text messagesCrmEntityTitle_0", "none messagesCrmEntityTitle_0"))
        << logTail(out).constData();
    EXPECT_TRUE(shows("messagesTitle", "+1 (415) 555-0199"));
}

// The sandbox's conversations and its contacts, among them Gwen Moss (demo-c6) with two numbers
// and the two Archers, who share one.
class SignedInWithContacts : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                 "/scripts/world/sandbox/fixtures/contacts.json");
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        fixture["contacts"] = QJsonDocument::fromJson(in.readAll()).object()["contacts"];
    }
};

// NEW MESSAGE's "To" field: a typed part of a name asks the service's contact search, each
// number of each contact found is offered, and the one picked becomes the field's chip.
TEST_F(SignedInWithContacts, ATypedNameSuggestsTheContactAndThePickedOneIsTheChip) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadsCompose", 20s)) << logTail(out).constData();
    ASSERT_TRUE(ui("type messagesRecipientInput Gwen", "typed messagesRecipientInput", 20s))
        << logTail(out).constData();
    // One suggestion per number.
    ASSERT_TRUE(shows("messagesSuggestionTitle_0", "Gwen Moss", 20s)) << logTail(out).constData();
    EXPECT_TRUE(shows("messagesSuggestionTitle_1", "Gwen Moss"));
    EXPECT_TRUE(ui("text messagesSuggestion_2", "none messagesSuggestion_2"));
    EXPECT_TRUE(grab("messages_app_recipient_suggestions"));
    // The service was asked with the text as typed and the one page the field shows.
    bool asked = false;
    const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
    for (const auto& value : QJsonDocument::fromJson(requests).array()) {
        const QJsonObject body =
            QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
        const QJsonObject v = body["variables"].toObject();
        asked = asked || (body["query"].toString().contains("contacts(text: $text") &&
                          v["text"].toString() == "Gwen" && v["limit"].toInt() == 20 &&
                          v["offset"].toInt(-1) == 0);
    }
    EXPECT_TRUE(asked) << requests.right(3000).constData();
    ASSERT_TRUE(tap("messagesSuggestion_0"));
    ASSERT_TRUE(shows("messagesRecipientTitle", "Gwen Moss", 15s)) << logTail(out).constData();
    EXPECT_TRUE(ui("text messagesSuggestion_0", "none messagesSuggestion_0"));
    EXPECT_TRUE(grab("messages_app_recipient_chip"));

    // Cleared, a part of a last name finds both contacts of that name.
    ASSERT_TRUE(tap("messagesRecipientClear"));
    ASSERT_TRUE(ui("type messagesRecipientInput Arch", "typed messagesRecipientInput", 20s))
        << logTail(out).constData();
    ASSERT_TRUE(shows("messagesSuggestionTitle_0", "Alice Archer", 20s))
        << logTail(out).constData();
    EXPECT_TRUE(shows("messagesSuggestionTitle_1", "Ezra Archer"));
    EXPECT_TRUE(ui("text messagesSuggestion_2", "none messagesSuggestion_2"));
}

// SMSs of a conversation the application knows cost no thread synchronisation with the service,
// whether the conversation is closed or open (it shows the SMS at once); an SMS of a conversation
// it does not know yet has the threads fetched.
class SignedInWithKnownConversations : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override { addConversations(fixture); }
    // The thread list's requests the GraphQL endpoint has answered or is answering.
    int threadSyncRequests() {
        int count = 0;
        const QByteArray sent = curl({localUrl("http", port::kGraphQL, "/__requests")});
        for (const auto& value : QJsonDocument::fromJson(sent).array()) {
            const QString body = value.toObject()["body"].toString();
            count += body.contains("listThreads") || body.contains("channelStats");
        }
        return count;
    }
};

TEST_F(SignedInWithKnownConversations, AnSmsOfAKnownThreadIsStoredHereWithoutAThreadSync) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadRow_ch-bo", 20s)) << logTail(out).constData();
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";
    ASSERT_TRUE(tap("messagesBack"));
    ASSERT_TRUE(ui("text messagesBack", "none messagesBack")) << "the conversation stayed open";
    const int syncs = threadSyncRequests();

    const qsizetype before = out.size();
    receiveSms("live-bo-closed", "ch-bo", "+14155550102", "Sent while you were away");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(reportedSince(before, "message received live-bo-closed", 10s))
        << logTail(out).constData();
    EXPECT_TRUE(grab("messages_app_known_thread_list"));
    ASSERT_TRUE(tap("threadRow_ch-bo", 10s));
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";
    receiveSms("live-bo-open", "ch-bo", "+14155550102", "And one more");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(shows("messageText_live-bo-open", "And one more", 10s)) << logTail(out).constData();
    EXPECT_EQ(threadSyncRequests(), syncs) << "an SMS of a known thread synced the threads";
    EXPECT_TRUE(grab("messages_app_known_thread_sms"));

    receiveSms("live-new-1", "ch-unknown", "+14155550177", "Hello from a new number");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(test::waitUntil([&] { return threadSyncRequests() > syncs; }, 10s))
        << "an SMS of an unknown thread did not fetch the threads (" << syncs << " before)\n"
        << logTail(out).constData();
}

// The messages tab's dot stands for the stored conversations' unread messages from the start:
// after the sign-in's first sync and after a restart, whose readiness starts the counters from
// zero, before the list was ever opened.
TEST_F(SignedInWithKnownConversations, UnreadConversationsShowTheMessagesDotAtEachStart) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    const auto dotShown = [&] {
        return ui("width tabDot_MESSAGES", "width tabDot_MESSAGES 6", 20s);
    };
    ASSERT_TRUE(dotShown()) << "no dot after the first sync\n" << logTail(out).constData();

    ASSERT_NO_FATAL_FAILURE(restartSignedIn());
    EXPECT_TRUE(dotShown()) << "no dot after the restart\n" << logTail(out).constData();
    EXPECT_TRUE(grab("messages_app_dot_after_restart"));
}

}  // namespace
}  // namespace vennari::signed_in
