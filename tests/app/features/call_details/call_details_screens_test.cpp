// The call details page and its panels, headless, over a fake data source: loading, a full
// record, a record without recording, a declined consent, access refused, a load error with
// Retry, a transcription being produced, the participant's Make Call, the recording playing
// from a loopback server, and the summary panel's feedback kept once per call across a new
// page. One screenshot per state (tests/screenshots/call_details_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHttpServer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/components/audio_playback_face.h"
#include "app/entities/models/queue_call.h"
#include "app/features/call_details/presentation/bloc/assistant_row_cubit.h"
#include "app/features/call_details/presentation/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/call_details_faces.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/call_details/presentation/historical_summary_face.h"
#include "platform/media_player/media_player.h"
#include "tests/app/features/call_details/call_details_fakes.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"
#include "tests/support/tone_wav.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_CallDetails();

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using call_details::CallDetailsPanel;

const QUrl kPage("qrc:/qt/qml/Vennari/CallDetails/CallDetailsRoot.qml");
const QUrl kSummaryPanel("qrc:/qt/qml/Vennari/CallDetails/CallSummaryPanel.qml");
const QUrl kTranscriptionPanel("qrc:/qt/qml/Vennari/CallDetails/TranscriptionPanel.qml");
const QUrl kEarlierPanel("qrc:/qt/qml/Vennari/CallDetails/EarlierCallsPanel.qml");
const QUrl kHistoricalPanel("qrc:/qt/qml/Vennari/CallDetails/HistoricalSummaryPanel.qml");

class CallDetailsScreens : public ::testing::Test {
protected:
    QTemporaryDir home;
    FakeClock clock;
    // The answers the next page's data source gives; `data` is that source while it lives.
    std::function<void(FakeCallDetailsData&)> answers = [](FakeCallDetailsData& d) {
        d.recordings = {std::string("http://127.0.0.1:9/rec.wav")};
        d.summaries = {summaryOf("COMPLETED",
                                 "Dana asked for the renewal quote for 40 seats and agreed to a "
                                 "follow-up call on Friday.")};
        d.transcriptions = {
            TranscriptionAnswer{"COMPLETED",
                                {paragraph(0, 0, {"Thanks for calling back, this is Dana."}),
                                 paragraph(1, 4.5, {"Hi Dana, I have the quote ready."})}}};
        d.note = Note{.sessionId = "sip-cdr-1", .notes = "Send the quote by Friday."};
    };
    FakeCallDetailsData* data = nullptr;
    Json routeExtra = Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}};
    std::vector<Json> called;
    std::vector<std::string> copied, toasts, tracked;
    std::vector<std::pair<CallDetailsPanel, std::string>> panels;
    std::vector<std::string> conversations, pushed, assigned;
    bool smsAllowed = true;
    bool crmRestricted = false;
    int backs = 0;
    // The application shell's historical-summary feed, as the scope listens to it.
    call_details::CallDetailsHooks::SummariesListener shellSummaries;
    // The assistant row's ports and what its View opened; no ports, no row.
    std::function<call_details::AssistantRowPorts()> assistantPorts;
    std::vector<std::string> assistantOpened;
    std::unique_ptr<QuickHarness> harness;

    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        StorageOutput out;
        out.print = out.log = out.mute = [](const std::string&) {};
        AppStorage::instance().setOutput(out);
        AppStorage::instance().setSecureStorage(std::make_shared<FakeSecureStorage>());
        runTask(AppStorage::instance().createDatabases(), 10s);
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_CallDetails();
        AudioPlaybackFace::setPlayerFactory(
            [] { return platform::createAudioPlayer({.audioOutput = "null"}); });
    }
    void TearDown() override {
        // The page's waits on the test's clock end while its holders live, then with them gone.
        clock.runOutTimers();
        harness.reset();
        clock.runOutTimers();
        AudioPlaybackFace::setPlayerFactory({});
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    void attachScope(QQmlEngine& engine) {
        call_details::CallDetailsHooks hooks;
        hooks.makeData = [this]() -> std::unique_ptr<call_details::CallDetailsRemoteDatasource> {
            auto fake = std::make_unique<FakeCallDetailsData>(clock);
            answers(*fake);
            data = fake.get();
            return fake;
        };
        hooks.ownUserId = [] { return std::string("u-1"); };
        hooks.call = [this](const Json& party) { called.push_back(party); };
        hooks.hasSmsPermission = [this] { return smsAllowed; };
        hooks.openConversation = [this](const std::string& number, const std::string& id,
                                        const std::string& name) {
            conversations.push_back(number + "|" + id + "|" + name);
        };
        hooks.push = [this](const std::string& location, const Json& extra) {
            pushed.push_back(location + " " + extra.dump());
        };
        hooks.crmContactsRestricted = [this] { return crmRestricted; };
        hooks.openDefaultContact = [this](const std::string& number, const std::string& id) {
            assigned.push_back(number + "|" + id);
        };
        hooks.copyText = [this](const std::string& t) { copied.push_back(t); };
        hooks.toast = [this](const std::string& t) { toasts.push_back(t); };
        hooks.track = [this](const std::string& e, const Json& p) {
            tracked.push_back(e + " " + p.dump());
        };
        hooks.back = [this] { ++backs; };
        hooks.routeExtra = [this] { return routeExtra; };
        hooks.openPanel = [this](CallDetailsPanel p, const std::string& id) {
            panels.emplace_back(p, id);
        };
        hooks.listenSummaries = [this](call_details::CallDetailsHooks::SummariesListener l) {
            shellSummaries = std::move(l);
            return Subscription([this] { shellSummaries = nullptr; });
        };
        if (assistantPorts) {
            hooks.assistantPorts = assistantPorts;
            hooks.openAssistant = [this](const call_details::AssistantRowRecord& record,
                                         const call_details::AssistantRowCall& call) {
                assistantOpened.push_back(record.contactId + "|" + call.phoneNumber + "|" +
                                          record.cdrCallId);
            };
        }
        call_details::CallDetailsScope::attach(
            engine, std::make_unique<call_details::CallDetailsScope>(clock, AppStorage::instance(),
                                                                     std::move(hooks)));
    }
    void open(const QUrl& view = kPage, QSize size = {400, 760}) {
        harness = std::make_unique<QuickHarness>();
        attachScope(harness->engine());
        ASSERT_TRUE(harness->load(view, size));
    }
    call_details::CallDetailsFace* page() const {
        return harness->root()->findChild<call_details::CallDetailsFace*>();
    }
    bool shows(const QString& name) const {
        auto* item = harness->find(name);
        return item && item->isVisible();
    }
    // Saves the frame once the canvases (icons, the player's glyph) have painted: two more
    // frames after the state showed.
    void snap(const QString& name) {
        QSignalSpy frames(&harness->view(), &QQuickWindow::frameSwapped);
        for (int i = 0; i < 2; ++i) {
            harness->view().update();
            frames.wait(1000);
        }
        harness->screenshot(name);
    }
    bool waitShows(const QString& name) {
        return waitUntil([&] { return shows(name); }, 5s);
    }
};

TEST_F(CallDetailsScreens, FullRecordShowsEverySectionAndOpensItsPanels) {
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == "ready"; }));
    EXPECT_EQ(page()->title(), "CALL DETAILS");
    EXPECT_EQ(page()->participantName(), "Dana Whitfield");
    EXPECT_EQ(page()->durationText(), "3m 5s");
    EXPECT_TRUE(page()->agentShown());
    EXPECT_EQ(page()->identifier(), "cdr-1");
    EXPECT_TRUE(shows("callDetailsPlayer"));
    EXPECT_FALSE(shows("callDetailsConsentDeclined"));
    EXPECT_TRUE(shows("callDetailsSummaryRowView"));
    EXPECT_TRUE(shows("callDetailsTranscriptionRowView"));
    EXPECT_TRUE(shows("callDetailsEarlierRowView"));
    EXPECT_TRUE(shows("callDetailsNoteText"));
    snap("call_details_full_record");

    ASSERT_TRUE(harness->click("callDetailsSummaryRowView"));
    ASSERT_TRUE(harness->click("callDetailsTranscriptionRowView"));
    ASSERT_TRUE(harness->click("callDetailsEarlierRowView"));
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0], std::make_pair(CallDetailsPanel::summary, std::string("cdr-1")));
    EXPECT_EQ(panels[1].first, CallDetailsPanel::transcription);
    EXPECT_EQ(panels[2].first, CallDetailsPanel::earlierCalls);
    EXPECT_EQ(data->asked["earlier"], 1);
    EXPECT_NE(std::find(tracked.begin(), tracked.end(),
                        "View Call Summary {\"pageSource\":\"callDetails\"}"),
              tracked.end());

    ASSERT_TRUE(harness->click("callDetailsBack"));
    EXPECT_EQ(backs, 1);
}

TEST_F(CallDetailsScreens, LoadingThenAnErrorWithRetry) {
    answers = [](FakeCallDetailsData& d) {
        d.calls = {std::nullopt};
        d.answerAfter = 500ms;
    };
    routeExtra = Json{{"id", "cdr-404"}};
    open();
    EXPECT_TRUE(shows("callDetailsSpinner"));
    snap("call_details_loading");
    for (int i = 0; i < 8 && !shows("callDetailsError"); ++i) {
        clock.advance(500ms);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitShows("callDetailsError"));
    EXPECT_EQ(page()->errorText(), "Unable to load call details. Please try again.");
    snap("call_details_error");
    data->calls = {recordedCall("cdr-404")};
    data->answerAfter = 0us;
    ASSERT_TRUE(harness->click("callDetailsRetry"));
    EXPECT_TRUE(waitShows("callDetailsBody"));
}

TEST_F(CallDetailsScreens, AccessRefusedShowsTheNoticeAndNothingElse) {
    answers = [](FakeCallDetailsData& d) { d.calls = {std::nullopt}; };
    routeExtra = Json{{"id", "cdr-other"}, {"isDeepLink", true}, {"loadSummary", true}};
    open();
    ASSERT_TRUE(waitShows("callDetailsDenied"));
    EXPECT_FALSE(shows("callDetailsBody"));
    EXPECT_TRUE(panels.empty());
    snap("call_details_access_refused");
    ASSERT_TRUE(harness->click("callDetailsDeniedOk"));
    EXPECT_EQ(backs, 1);

    // A link the service lets through opens the panel it asks for, once.
    answers = [](FakeCallDetailsData& d) { d.calls = {recordedCall("cdr-7")}; };
    routeExtra = Json{{"id", "sip-cdr-7"}, {"isDeepLink", true}, {"loadSummary", true}};
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == "unavailable"; }));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0], std::make_pair(CallDetailsPanel::summary, std::string("cdr-7")));
}

TEST_F(CallDetailsScreens, RecordWithoutRecordingOrWithConsentDeclined) {
    Call plain = recordedCall();
    plain.isRecorded = false;
    plain.recordingDuration = 0.0;
    routeExtra = Json{{"id", "cdr-1"}, {"call_data", plain.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == "ready"; }));
    EXPECT_FALSE(shows("callDetailsRecording"));
    EXPECT_FALSE(shows("callDetailsConsentDeclined"));
    EXPECT_TRUE(shows("callDetailsSummaryRowStatus"));
    EXPECT_EQ(data->asked["recording"], 0);
    snap("call_details_no_recording");

    Call declined = recordedCall();
    declined.consentGranted = false;
    routeExtra = Json{{"id", "cdr-1"}, {"call_data", declined.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsConsentDeclined"));
    EXPECT_FALSE(shows("callDetailsRecording"));
    snap("call_details_consent_declined");
}

TEST_F(CallDetailsScreens, TranscriptionBeingProducedSaysSo) {
    answers = [](FakeCallDetailsData& d) {
        d.recordings = {std::string("http://127.0.0.1:9/rec.wav")};
        d.summaries = {summaryOf("IN_PROGRESS", "")};
        d.transcriptions = {TranscriptionAnswer{"IN_PROGRESS", {}}};
        d.note = Note{.sessionId = "sip-cdr-1"};
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->transcriptionStatus() == "producing"; }));
    EXPECT_TRUE(shows("callDetailsTranscriptionRowStatus"));
    EXPECT_FALSE(shows("callDetailsTranscriptionRowView"));
    EXPECT_FALSE(shows("callDetailsNote")) << "an empty note shows no card";
    snap("call_details_transcription_producing");
    page()->openTranscription();
    EXPECT_TRUE(panels.empty()) << "nothing to show yet";
}

QCoro::Task<call_details::AssistantResultsAnswer> assistantAnswer(bool found) {
    co_return call_details::AssistantResultsAnswer{.found = found};
}
QCoro::Task<bool> transcriptionAnswer(bool completed) {
    co_return completed;
}

TEST_F(CallDetailsScreens, TheAssistantRowWaitsForTheResultsThenOpensTheAssistantOnTheCall) {
    call_details::AssistantRowCubit::analyzingSince().clear();
    bool found = false;
    bool transcribed = true;
    std::map<std::string, call_details::AssistantRowRecord> records;
    std::function<void(std::string, std::string)> executed;
    assistantPorts = [&] {
        call_details::AssistantRowPorts p;
        p.readRecord =
            [&](const std::string& id) -> std::optional<call_details::AssistantRowRecord> {
            auto it = records.find(id);
            return it == records.end() ? std::nullopt : std::make_optional(it->second);
        };
        p.saveRecord = [&](const call_details::AssistantRowRecord& r) { records[r.cdrCallId] = r; };
        p.fetchResults = [&](std::string, std::optional<std::string>) {
            return assistantAnswer(found);
        };
        p.transcriptionCompleted = [&](std::string) { return transcriptionAnswer(transcribed); };
        p.listenExecuted = [&](std::function<void(std::string, std::string)> f) {
            executed = std::move(f);
            return Subscription([&] { executed = nullptr; });
        };
        return p;
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->assistantPhase() == "analyzing"; }));
    EXPECT_TRUE(shows("callDetailsAssistantAnalyzing"));
    EXPECT_FALSE(shows("callDetailsAssistantView"));
    snap("call_details_assistant_analyzing");
    ASSERT_TRUE(harness->click("callDetailsAssistantRow"));
    EXPECT_TRUE(assistantOpened.empty()) << "nothing to open while it waits";

    // The service's analysis ends; the row asks again and finds the results.
    found = true;
    ASSERT_TRUE(executed);
    executed("cdr-1", "");
    ASSERT_TRUE(waitShows("callDetailsAssistantView"));
    snap("call_details_assistant_ready");
    ASSERT_TRUE(harness->click("callDetailsAssistantRow"));
    EXPECT_EQ(assistantOpened, std::vector<std::string>{"ct-9|+14155550123|cdr-1"});
    EXPECT_TRUE(records.count("cdr-1"));

    // Another call whose results never come: its wait ends with the likeliest reason.
    found = false;
    transcribed = false;
    routeExtra = Json{{"id", "cdr-2"}, {"call_data", recordedCall("cdr-2").toJson()}};
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->assistantPhase() == "analyzing"; }));
    clock.advance(call_details::AssistantRowCubit::kBudget);
    ASSERT_TRUE(waitShows("callDetailsAssistantFailure"));
    EXPECT_EQ(page()->assistantFailure(), "NO TRANSCRIPT");
    snap("call_details_assistant_failed");

    // A call that was not recorded never asks and offers a View that does nothing.
    Call unrecorded = recordedCall("cdr-3");
    unrecorded.isRecorded = false;
    routeExtra = Json{{"id", "cdr-3"}, {"call_data", unrecorded.toJson()}};
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->assistantPhase() == "inert"; }));
    EXPECT_TRUE(shows("callDetailsAssistantView"));
    snap("call_details_assistant_not_recorded");
    ASSERT_TRUE(harness->click("callDetailsAssistantRow"));
    EXPECT_EQ(assistantOpened.size(), 1u);
    harness.reset();
    call_details::AssistantRowCubit::analyzingSince().clear();
}

TEST_F(CallDetailsScreens, MakeCallHandsTheParticipantToTheDialPadPath) {
    open();
    ASSERT_TRUE(waitShows("callDetailsMakeCall"));
    ASSERT_TRUE(harness->click("callDetailsMakeCall"));
    ASSERT_EQ(called.size(), 1u);
    EXPECT_NE(called[0].dump().find("+14155550123"), std::string::npos) << called[0].dump();
    ASSERT_TRUE(harness->click("callDetailsCopyNumber"));
    EXPECT_EQ(copied, std::vector<std::string>{"+14155550123"});

    // Without a number there is nothing to call or copy.
    Call noNumber = recordedCall();
    noNumber.calleePhoneNumber.reset();
    routeExtra = Json{{"id", "cdr-1"}, {"call_data", noNumber.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    EXPECT_FALSE(shows("callDetailsMakeCall"));
    EXPECT_FALSE(shows("callDetailsCopyNumber"));
    EXPECT_TRUE(shows("callDetailsOpenContact")) << "the mapped contact still opens";
}

// The participant's five actions: each shows while it can act and hands on the participant's
// number, contact and name; a queue call is matched by its queue (no Assign) and messages
// only with the user's SMS right.
TEST_F(CallDetailsScreens, TheParticipantsActionsMessageOpenAndAssignTheContact) {
    open();
    ASSERT_TRUE(waitShows("callDetailsSendMessage"));
    for (const char* action : {"callDetailsMakeCall", "callDetailsOpenContact",
                               "callDetailsCopyNumber", "callDetailsAssignContact"})
        EXPECT_TRUE(shows(action)) << action;
    snap("call_details_participant_actions");
    ASSERT_TRUE(harness->click("callDetailsSendMessage"));
    EXPECT_EQ(conversations, std::vector<std::string>{"+14155550123|ct-9|Dana Whitfield"});
    ASSERT_TRUE(harness->click("callDetailsOpenContact"));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0],
              "/contacts/contacts-details "
              R"({"contact-details":{"id":"ct-9","firstName":"Dana","lastName":"Whitfield"}})");
    ASSERT_TRUE(harness->click("callDetailsAssignContact"));
    EXPECT_EQ(assigned, std::vector<std::string>{"+14155550123|ct-9"});
    EXPECT_NE(
        std::find(tracked.begin(), tracked.end(), R"(Send Message {"pageSource":"callDetails"})"),
        tracked.end());
    EXPECT_NE(std::find(tracked.begin(), tracked.end(),
                        R"(Click OnSelectContactForCRMSync {"pageSource":"callDetails"})"),
              tracked.end());

    struct Case {
        const char* name;
        std::function<void(Call&)> change;
        bool sms, crm;
        std::vector<const char*> hidden, shown;
    };
    const std::vector<Case> cases{
        {"no SMS right",
         [](Call&) {},
         false,
         false,
         {"callDetailsSendMessage"},
         {"callDetailsAssignContact"}},
        {"plan without CRM contacts",
         [](Call&) {},
         true,
         true,
         {"callDetailsAssignContact"},
         {"callDetailsSendMessage"}},
        {"internal call",
         [](Call& c) { c.typeName = "internal"; },
         true,
         false,
         {"callDetailsSendMessage"},
         {"callDetailsMakeCall", "callDetailsAssignContact"}},
        {"no mapped contact",
         [](Call& c) { c.contactMapping.reset(); },
         true,
         false,
         {"callDetailsOpenContact"},
         {"callDetailsAssignContact"}},
        {"queue call with an empty interaction id",
         [](Call& c) { c.interactionId = std::string(); },
         true,
         false,
         {"callDetailsAssignContact"},
         {"callDetailsSendMessage"}},
        {"queue call",
         [](Call& c) { c.interactionId = std::string("int-7"); },
         true,
         false,
         {"callDetailsAssignContact"},
         {"callDetailsSendMessage", "callDetailsOpenContact"}},
        {"no number",
         [](Call& c) {
             c.calleePhoneNumber.reset();
             c.typeName = "external";
         },
         true,
         false,
         {"callDetailsMakeCall", "callDetailsSendMessage", "callDetailsCopyNumber",
          "callDetailsAssignContact"},
         {"callDetailsOpenContact"}},
    };
    for (const auto& c : cases) {
        Call call = recordedCall();
        c.change(call);
        smsAllowed = c.sms;
        crmRestricted = c.crm;
        routeExtra = Json{{"id", "cdr-1"}, {"call_data", call.toJson()}};
        open();
        ASSERT_TRUE(waitShows("callDetailsBody")) << c.name;
        for (const char* name : c.hidden)
            EXPECT_FALSE(shows(name)) << c.name << ": " << name;
        for (const char* name : c.shown)
            EXPECT_TRUE(shows(name)) << c.name << ": " << name;
    }
}

// A queue call nobody answered: its voicemail is the recording, the missed call's card reads
// the voicemail's transcription when asked and opens it with every paragraph (two paragraphs
// of equal length are both kept); no summary, transcription or note of a conversation is
// asked for.
TEST_F(CallDetailsScreens, AnAbandonedQueueCallShowsItsVoicemail) {
    Call call = recordedCall();
    call.interactionId = "int-7";
    call.status = "MISSED";
    call.queueName = "Support";
    call.isRecorded = false;
    call.duration = 0;
    call.vmRecordingUrl = "http://127.0.0.1:9/vm.wav";
    routeExtra = Json{{"id", "int-7"}, {"call_data", call.toJson()}};
    answers = [](FakeCallDetailsData& d) {
        d.voicemailText = R"([{"start":0,"end":3,"speaker":0,"num_words":4,
            "sentences":[{"start":0,"end":3,"text":"Hi, this is Dana."}]},
            {"start":3,"end":6,"speaker":0,"num_words":4,
            "sentences":[{"start":3,"end":6,"text":"Please call back."}]}])";
        d.answerAfter = std::chrono::seconds(1);
    };
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemail"));
    EXPECT_EQ(harness->find("callDetailsTitle")->property("text").toString(), "QUEUE CALL DETAILS");
    EXPECT_EQ(harness->find("callDetailsDuration")->property("text").toString(), "ABANDONED");
    EXPECT_TRUE(shows("callDetailsRecording"));
    EXPECT_EQ(page()->recordingTitle(), "VOICEMAIL RECORDING");
    EXPECT_FALSE(shows("callDetailsInsights"));
    EXPECT_FALSE(shows("callDetailsAgent"));
    EXPECT_TRUE(waitShows("callDetailsVoicemailRowView"));
    snap("call_details_abandoned_voicemail");
    EXPECT_EQ(data->asked.count("recording") + data->asked.count("summary") +
                  data->asked.count("transcription") + data->asked.count("note"),
              0u);

    ASSERT_TRUE(harness->click("callDetailsVoicemailRowView"));
    EXPECT_EQ(page()->voicemailStatus(), "loading");
    page()->openVoicemailTranscription();  // a second tap while it reads starts nothing
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(std::chrono::milliseconds(200));
            return !panels.empty();
        },
        5s));
    EXPECT_EQ(data->asked["voicemail"], 1);
    EXPECT_EQ(panels.back(), std::make_pair(CallDetailsPanel::transcription, std::string("cdr-1")));
    ASSERT_EQ(page()->bloc()->state().paragraphs.size(), 2u) << "equal word counts, both kept";
    EXPECT_EQ(page()->voicemailStatus(), "ready");

    // The service has no transcription: the toast says so and the row can be tried again.
    answers = [](FakeCallDetailsData& d) { d.voicemailText = std::string("[]"); };
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemailRowView"));
    ASSERT_TRUE(harness->click("callDetailsVoicemailRowView"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }, 5s));
    EXPECT_EQ(toasts.back(), "Transcription is \r\nnot available");
    EXPECT_TRUE(waitShows("callDetailsVoicemailRowView"));

    // Opened from the Queues list, the page reads the interaction for its voicemail address.
    QueueCall row;
    row.id = "q-7";
    row.interactionId = "int-7";
    row.queueId = "queue-support";
    row.status = "MISSED";
    row.contactNumber = "+14155550123";
    routeExtra = Json{{"id", "int-7"}, {"isQueueCall", true}, {"call_data", row.toJson()}};
    answers = [call](FakeCallDetailsData& d) { d.calls = {call}; };
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemailRowView"));
    EXPECT_EQ(data->askedIds.front(), "queue call:int-7");

    // Without a voicemail recording there is nothing to transcribe.
    call.vmRecordingUrl.reset();
    routeExtra = Json{{"id", "int-7"}, {"call_data", call.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemail"));
    EXPECT_FALSE(shows("callDetailsRecording"));
    EXPECT_FALSE(shows("callDetailsVoicemailRowView"));
}

TEST_F(CallDetailsScreens, TheRecordingPlaysFromItsAddress) {
    QHttpServer files;
    const QByteArray wav = toneWav();
    files.route("/rec/<arg>",
                [&](const QString&) { return QHttpServerResponse("audio/wav", wav); });
    const int port = files.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/rec/cdr-1.wav?sig=1";
    answers = [url](FakeCallDetailsData& d) {
        d.recordings = {url};
        d.note = Note{.sessionId = "sip-cdr-1"};
    };
    open();
    ASSERT_TRUE(waitShows("callDetailsPlayer"));
    auto* playback = harness->root()->findChild<AudioPlaybackFace*>();
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(harness->click("audioPlayerToggle"));
    ASSERT_TRUE(waitUntil([&] { return playback->status() == "playing"; }, 10s))
        << playback->status().toStdString() << " " << playback->errorText().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return std::find(tracked.begin(), tracked.end(),
                         "Play Recording {\"pageSource\":\"callDetails\"}") != tracked.end();
    }));
}

class CallDetailsPanels : public CallDetailsScreens {
protected:
    // The page's state holder, made here as the page would, hosted by the panel's scope.
    std::unique_ptr<FakeCallDetailsData> pageData;
    std::unique_ptr<call_details::CallDetailsBloc> host;
    void openPanel(const QUrl& view, const Call& call = recordedCall()) {
        harness = std::make_unique<QuickHarness>();
        attachScope(harness->engine());
        pageData = std::make_unique<FakeCallDetailsData>(clock);
        answers(*pageData);
        host = std::make_unique<call_details::CallDetailsBloc>(
            call_details::CallDetailsDeps{pageData.get(), &clock, {}});
        host->add(call_details::LoadCallDetailsEvent{
            Json{{"id", call.id}, {"call_data", call.toJson()}}});
        QCoreApplication::processEvents();
        call_details::CallDetailsScope::of(&harness->engine())->setHost(host.get());
        ASSERT_TRUE(harness->load(view, {400, 560}));
    }
    void TearDown() override {
        harness.reset();
        if (host)
            host->close();
        CallDetailsScreens::TearDown();
    }
};

TEST_F(CallDetailsPanels, SummaryFeedbackIsKeptOncePerCall) {
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitShows("callSummaryText"));
    EXPECT_TRUE(shows("callSummaryFeedback_positive"));
    snap("call_details_summary_panel");
    ASSERT_TRUE(harness->click("callSummaryFeedback_negative"));
    ASSERT_TRUE(waitUntil([&] { return !shows("callSummaryFeedback_positive"); }));
    EXPECT_TRUE(shows("callSummaryFeedback_negative"));
    snap("call_details_summary_feedback_given");
    const auto stored = AppStorage::instance().getCallSummaryFeedbackByCdrCallId("cdr-1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->feedback, "negative");
    EXPECT_EQ(stored->userId, "u-1");
    EXPECT_EQ(stored->contactId, "ct-9");

    // A new panel over the same call shows the kept feedback and takes no other.
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitShows("callSummaryFeedback_negative"));
    EXPECT_FALSE(shows("callSummaryFeedback_positive"));
    ASSERT_TRUE(harness->click("callSummaryCopy"));
    EXPECT_EQ(copied.back(), pageData->summaries.front()->summary.value());
    EXPECT_EQ(toasts.back(), "Summary copied to the clipboard");
    EXPECT_EQ(std::count_if(
                  tracked.begin(), tracked.end(),
                  [](const std::string& t) { return t.rfind("call_summary_feedback", 0) == 0; }),
              1);
}

TEST_F(CallDetailsPanels, TranscriptionListsEachSpeakersParagraph) {
    openPanel(kTranscriptionPanel);
    auto* face = harness->root()->findChild<call_details::CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->paragraphs(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitUntil([&] { return face->count() == 2; }));
    EXPECT_TRUE(shows("transcriptionList"));
    snap("call_details_transcription_panel");
    ASSERT_TRUE(harness->click("transcriptionCopy"));
    EXPECT_EQ(copied.back().rfind("Speaker 0,  ", 0), 0u) << copied.back();
    EXPECT_EQ(toasts.back(), "Transcription copied to the clipboard");
}

TEST_F(CallDetailsPanels, EarlierCallsListTheContactsEarlierSummaries) {
    answers = [](FakeCallDetailsData& d) {
        HistoricalSummary a = summaryOf("COMPLETED", "Asked about pricing for 40 seats.");
        a.id = "cdr-a";
        a.createdAt = "2025-11-02T09:00:00.000Z";
        a.direction = Status{std::string("INBOUND")};
        HistoricalSummary b = summaryOf("COMPLETED", "Agreed on a two-week trial.");
        b.id = "cdr-b";
        b.createdAt = "2025-12-01T15:30:00.000Z";
        b.agent = historical_summary::Contact{std::string("Alex"), std::string("Morgan")};
        d.earlier = {a, b};
    };
    openPanel(kEarlierPanel);
    auto* face = harness->root()->findChild<call_details::CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->earlierCalls(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    host->add(call_details::LoadEarlierCallsEvent{});
    ASSERT_TRUE(waitUntil([&] { return face->count() == 2; }));
    EXPECT_TRUE(shows("earlierCallsList"));
    snap("call_details_earlier_calls_panel");
}

// The live call's AI ASSIST panel: it waits for the shell's answer, then lists the earlier
// summaries newest first, or says there are none; a later answer replaces the list. It offers
// no copy.
TEST_F(CallDetailsScreens, TheLiveCallsHistoricalSummaryFollowsTheShellsAnswers) {
    setenv("TZ", "XST-3", 1);
    tzset();
    open(kHistoricalPanel, {400, 560});
    auto* face = harness->root()->findChild<call_details::HistoricalSummaryFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->summaries(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(shellSummaries);
    EXPECT_EQ(face->status(), "");
    EXPECT_FALSE(shows("historicalSummaryLoading"));

    shellSummaries(std::nullopt);
    ASSERT_TRUE(waitShows("historicalSummaryLoading"));
    EXPECT_EQ(harness->find("historicalSummaryLoading")->property("text"),
              "Historical summary is being processed");
    snap("historical_summary_loading");

    shellSummaries(std::vector<HistoricalSummary>{});
    ASSERT_TRUE(waitShows("historicalSummaryEmpty"));
    EXPECT_FALSE(shows("historicalSummaryLoading"));
    snap("historical_summary_not_available");

    HistoricalSummary newer = summaryOf("COMPLETED", "Agreed on a two-week trial.");
    newer.createdAt = "2025-12-01T15:30:00.000Z";
    newer.agent = historical_summary::Contact{std::string("Alex"), std::string("Morgan")};
    HistoricalSummary older = summaryOf("COMPLETED", "Asked about pricing for 40 seats.");
    older.createdAt = "2025-11-02T09:00:00.000Z";
    older.agent = historical_summary::Contact{std::string("Avery"), std::string("Agent")};
    shellSummaries(std::vector<HistoricalSummary>{newer, older});
    ASSERT_TRUE(waitShows("historicalSummaryList"));
    EXPECT_FALSE(shows("historicalSummaryEmpty"));
    ASSERT_EQ(face->count(), 2);
    const auto row = [&](int i, const char* role) {
        auto* model = face->summaries();
        return model->data(model->index(i), model->roleNames().key(role)).toString();
    };
    EXPECT_EQ(row(0, "date"), "01 December 2025");
    EXPECT_EQ(row(0, "timeAndAgent"), "6:30 pm | Alex Morgan");
    EXPECT_EQ(row(1, "summary"), "Asked about pricing for 40 seats.");
    EXPECT_EQ(harness->find("historicalSummaryCopy"), nullptr);
    snap("historical_summary_list");

    // A second answer (the open call details page answers too) replaces the list.
    shellSummaries(std::vector<HistoricalSummary>{older});
    ASSERT_TRUE(waitUntil([&] { return face->count() == 1; }));
    EXPECT_EQ(row(0, "summary"), "Asked about pricing for 40 seats.");
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace vennari::test
