// The call details page and its panels, headless, over a fake data source: loading, a full
// record, a record without recording, a declined consent, access refused, a load error with
// Retry, a transcription being produced, the participant's Make Call, the recording playing
// from a loopback server, a link again to the call shown, and the summary panel's feedback,
// confirmed and then kept once per call across a new page. One screenshot per state
// (tests/screenshots/call_details_*.png).
#include <gtest/gtest.h>

#include <map>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QEasingCurve>
#include <QFile>
#include <QHttpServer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <deque>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"
#include "app/components/app_toast_controller.h"
#include "app/components/audio_playback_face.h"
#include "app/entities/models/queue_call.h"
#include "app/features/call_details/bloc/assistant_row_cubit.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/auto_note_face.h"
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
using Face = call_details::CallDetailsFace;
using call_details::CallDetailsPanel;

const QUrl kPage("qrc:/qt/qml/Vennari/CallDetails/CallDetailsRoot.qml");
const QUrl kSummaryPanel("qrc:/qt/qml/Vennari/CallDetails/CallSummaryPanel.qml");
const QUrl kTranscriptionPanel("qrc:/qt/qml/Vennari/CallDetails/TranscriptionPanel.qml");
const QUrl kEarlierPanel("qrc:/qt/qml/Vennari/CallDetails/EarlierCallsPanel.qml");
const QUrl kHistoricalPanel("qrc:/qt/qml/Vennari/CallDetails/HistoricalSummaryPanel.qml");
const QUrl kAutoNotePanel("qrc:/qt/qml/Vennari/CallDetails/AutoNotePanel.qml");

AutoNote autoNoteWith(const char* status, const char* text = "**Summary**\nDana wants 40 seats.") {
    AutoNote note;
    note.userCallDataId = "cdr-1";
    note.status = status;
    note.autonote = text;
    return note;
}

AutoNoteTemplate templateOf(const char* id, const char* name) {
    AutoNoteTemplate t;
    t.templateId = id;
    t.name = name;
    return t;
}

// The AI AutoNote's operations: answers set per test (the reads front first, the last one
// repeating), each call written down. Answers go out as copies: a coroutine's co_return of a
// member would move it away.
struct FakeAutoNotes {
    std::vector<AutoNoteTemplate> templates = {templateOf("tpl-sales", "Sales call"),
                                               templateOf("tpl-support", "Support call")};
    std::deque<std::optional<AutoNote>> reads = {autoNoteWith("not_found", "")};
    std::optional<AutoNote> created = autoNoteWith("pending", "");
    notes::AutoNoteUpdate updateAnswer{true, "AutoNote updated"};
    std::vector<std::string> asked, creates, updates;

    notes::AutoNoteUseCase useCase() {
        notes::AutoNoteUseCase use;
        use.fetchTemplates = [this]() -> QCoro::Task<std::vector<AutoNoteTemplate>> {
            co_return std::vector<AutoNoteTemplate>(templates);
        };
        use.createAutonote =
            [this](std::string templateId, std::string id,
                   std::optional<std::string>) -> QCoro::Task<std::optional<AutoNote>> {
            creates.push_back(templateId + "|" + id);
            co_return std::optional<AutoNote>(created);
        };
        use.getAutonote = [this](std::string id) -> QCoro::Task<std::optional<AutoNote>> {
            asked.push_back(id);
            auto answer = reads.empty() ? std::nullopt : reads.front();
            if (reads.size() > 1)
                reads.pop_front();
            co_return answer;
        };
        use.updateAutonote = [this](std::string text, std::string status,
                                    std::string id) -> QCoro::Task<notes::AutoNoteUpdate> {
            updates.push_back(text + "|" + status + "|" + id);
            co_return notes::AutoNoteUpdate(updateAnswer);
        };
        use.recordingUrl = [](std::string) -> QCoro::Task<std::optional<std::string>> {
            co_return std::nullopt;
        };
        return use;
    }
};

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
    // Asks the open page for again, as the router does when its call is asked for once more.
    std::function<void(const Json&)> askAgain;
    std::vector<Json> called;
    std::vector<std::string> copied, toasts, notices, tracked;
    std::vector<std::pair<CallDetailsPanel, std::string>> panels;
    std::vector<std::string> conversations, pushed, assigned;
    bool smsAllowed = true;
    call_details::CallDetailsRights rights = allRights();
    bool crmRestricted = false;
    int backs = 0;
    // The application shell's historical-summary feed, as the scope listens to it.
    call_details::CallDetailsHooks::SummariesListener shellSummaries;
    // The assistant row's ports and what its View opened; no ports, no row.
    std::function<call_details::AssistantRowPorts()> assistantPorts;
    std::vector<std::string> assistantOpened;
    bool assistantOn = true;  // the account has the assistant
    // The AI AutoNote row is offered only with its operations; its rights, and the panel's
    // closes.
    bool withAutoNotes = false;
    FakeAutoNotes autoNotes;
    bool autoNoteRights = true;
    bool recordingRights = true;
    int dismissals = 0;
    // The notes panel's saves, as the page hears them, and the ratings it offered after one.
    std::function<void(const call_details::PanelSavedNote&)> noteSaved;
    std::vector<std::string> ratingsOffered;
    bool feedbackAsked = false;  // the settings ask for a rating of the shown call
    // The recording's downloads asked for, and what they answer (none: a failure).
    std::vector<std::string> downloads, foldersShown;
    std::optional<std::string> downloadFolder = std::string("/home/user/Downloads");
    std::vector<std::string> feedbackSubmitted;
    // The contacts' entity types the page may look up, and the ids it asked for.
    std::map<std::string, std::string> entities;
    std::vector<std::string> entityAsked;
    // The live-call feed whose events about the shown call start a recording search.
    BroadcastStream<graphql::LiveCallResult> liveCalls;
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
        hooks.liveCalls = &liveCalls;
        hooks.rights = [this] { return rights; };
        hooks.summaryUserIds = [] { return std::vector<std::string>{"u-1"}; };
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
        hooks.notice = [this](const std::string& t) { notices.push_back(t); };
        hooks.track = [this](const std::string& e, const Json& p) {
            tracked.push_back(e + " " + p.dump());
        };
        hooks.back = [this] { ++backs; };
        hooks.routeExtra = [this] { return routeExtra; };
        hooks.listenAskedAgain = [this](const Json&, std::function<void(const Json&)> onAgain) {
            askAgain = std::move(onAgain);
            return Subscription([this] { askAgain = nullptr; });
        };
        hooks.openPanel = [this](CallDetailsPanel p, const Call& call) {
            panels.emplace_back(p, call.id);
        };
        hooks.listenSummaries = [this](call_details::CallDetailsHooks::SummariesListener l) {
            shellSummaries = std::move(l);
            return Subscription([this] { shellSummaries = nullptr; });
        };
        hooks.listenNoteSaved = [this](auto onSaved) {
            noteSaved = std::move(onSaved);
            return Subscription([this] { noteSaved = nullptr; });
        };
        hooks.offerRatingAfterNote = [this](const std::string& platformId,
                                            const std::string& cdrId) {
            ratingsOffered.push_back(platformId + "|" + cdrId);
        };
        if (!withAutoNotes)
            hooks.dismissPanel = [this] { ++dismissals; };
        hooks.feedbackOffered = [this](const Call&) { return feedbackAsked; };
        hooks.downloadRecording =
            [this](std::string url, std::string name) -> QCoro::Task<std::optional<std::string>> {
            downloads.push_back(url + "|" + name);
            co_await delay(clock, 1s);
            co_return downloadFolder;
        };
        hooks.showFolder = [this](const std::string& folder) { foldersShown.push_back(folder); };
        hooks.contactEntity = [this](std::string id) -> QCoro::Task<std::optional<std::string>> {
            entityAsked.push_back(id);
            const auto found = entities.find(id);
            co_return found == entities.end() ? std::nullopt
                                              : std::optional<std::string>(found->second);
        };
        hooks.submitFeedback = [this](const Call& call) {
            feedbackSubmitted.push_back(call.callId + "|" + call.id);
        };
        if (assistantPorts) {
            hooks.assistantPorts = assistantPorts;
            hooks.openAssistant = [this](const call_details::AssistantRowRecord& record,
                                         const call_details::AssistantRowCall& call) {
                assistantOpened.push_back(record.contactId + "|" + call.phoneNumber + "|" +
                                          record.cdrCallId);
            };
            hooks.assistantEnabled = [this] { return assistantOn; };
        }
        if (withAutoNotes) {
            hooks.autoNotes = autoNotes.useCase();
            hooks.autoNoteFeature = [this] { return autoNoteRights; };
            hooks.recordingFeature = [this] { return recordingRights; };
            hooks.dismissPanel = [this] { ++dismissals; };
        }
        call_details::CallDetailsScope::attach(
            engine, std::make_unique<call_details::CallDetailsScope>(clock, AppStorage::instance(),
                                                                     std::move(hooks)));
    }
    call_details::AutoNoteFace* autoNote() const {
        return harness->root()->findChild<call_details::AutoNoteFace*>();
    }
    // The page once its recording and its note's status are known.
    void openSettled() {
        open();
        ASSERT_TRUE(waitShows("callDetailsBody"));
        const auto settled = [&] {
            return page()->recordingStatus() != Face::SectionLoading && !autoNote()->rowBusy();
        };
        // The recording's second try comes 200 ms after the first.
        for (int i = 0; i < 20 && !settled(); ++i)
            advance(500ms);
        ASSERT_TRUE(settled());
    }
    // The editor's document, as the note sheet shows it.
    QTextDocument* editor() const {
        auto* face = autoNote();
        return face && face->document() ? face->document()->textDocument() : nullptr;
    }
    void advance(Microseconds total, Microseconds step = 500ms) {
        for (Microseconds done{0}; done < total; done += step) {
            clock.advance(step);
            QCoreApplication::processEvents();
        }
    }
    bool trackedEvent(const std::string& line) const {
        return std::find(tracked.begin(), tracked.end(), line) != tracked.end();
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
        harness->framesDrawn(2, std::chrono::seconds(1));
        harness->screenshot(name);
    }
    bool waitShows(const QString& name) {
        return waitUntil([&] { return shows(name); }, 5s);
    }
    // The page's player reports the recording's length, as it does once the recording plays.
    void playRecording() {
        page()->lengthKnown(42);
        QCoreApplication::processEvents();
    }
};

TEST_F(CallDetailsScreens, FullRecordShowsEverySectionAndOpensItsPanels) {
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == Face::SectionReady; }));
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

    // Until the recording plays the summary and the transcription offer a greyed Request;
    // then they are asked for and offer View.
    EXPECT_EQ(page()->summaryButton(), "Request");
    EXPECT_FALSE(page()->summaryEnabled());
    EXPECT_FALSE(page()->transcriptionEnabled());
    EXPECT_EQ(data->asked["summary"], 0);
    EXPECT_EQ(page()->earlierButton(), "Request");
    playRecording();
    ASSERT_TRUE(waitUntil([&] { return page()->summaryButton() == "View"; }));
    EXPECT_EQ(page()->transcriptionButton(), "View");
    EXPECT_TRUE(page()->summaryEnabled());
    ASSERT_TRUE(harness->click("callDetailsSummaryRowView"));
    snap("call_details_insights_summary_viewed");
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

    // A card over the window (the desk-phone call's) starts below the back arrow's row.
    auto* root = harness->root();
    auto* arrow = root->findChild<QQuickItem*>("callDetailsBack");
    ASSERT_NE(arrow, nullptr);
    EXPECT_GE(root->property("controlsBottom").toDouble(),
              arrow->mapToItem(root, QPointF(0, arrow->height())).y());

    ASSERT_TRUE(harness->click("callDetailsBack"));
    EXPECT_EQ(backs, 1);
    // Escape and Alt+Left do what the back arrow does, wherever the focus is.
    harness->view().requestActivate();
    QTest::keyClick(&harness->view(), Qt::Key_Escape);
    EXPECT_EQ(backs, 2);
    QTest::keyClick(&harness->view(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(backs, 3);
}

// A user with both prompts after a call gets the notes panel first: once it saved the call's
// note, the page shows that note, the panel closes and the rating is offered. A save for
// another call changes nothing here.
TEST_F(CallDetailsScreens, ANoteSavedInTheNotesPanelShowsAndTheRatingFollows) {
    answers = [base = answers](FakeCallDetailsData& d) {
        base(d);
        d.note = Note{.sessionId = "sip-cdr-1"};
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == Face::SectionEmpty; }));
    ASSERT_TRUE(noteSaved);
    Note other{.sessionId = "sip-cdr-9", .notes = "Another call's note."};
    noteSaved({"sip-cdr-9", "cdr-9", other, std::nullopt});
    EXPECT_EQ(page()->noteStatus(), Face::SectionEmpty);
    EXPECT_TRUE(ratingsOffered.empty());

    const int asked = data->asked["note"];
    Note saved{.sessionId = "sip-cdr-1",
               .callCategory = std::string("Sales"),
               .notes = "Quote sent; follow up Friday.",
               .createdDateTime = "2025-12-17T10:05:00.000Z"};
    noteSaved({"sip-cdr-1", "cdr-1", saved, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == Face::SectionReady; }));
    EXPECT_EQ(page()->noteText(), "Quote sent; follow up Friday.");
    EXPECT_EQ(page()->noteCategory(), "Sales");
    EXPECT_TRUE(shows("callDetailsNoteCategory"));
    EXPECT_EQ(data->asked["note"], asked) << "the saved note is shown as the panel had it";
    EXPECT_FALSE(page()->noteTime().isEmpty());
    EXPECT_TRUE(shows("callDetailsNoteTime"));
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(ratingsOffered, std::vector<std::string>{"sip-cdr-1|cdr-1"});
    EXPECT_TRUE(shows("callDetailsNoteText"));
    snap("call_details_note_saved_from_the_panel");
}

// The notes panel closed after the call without a save hands the call over by its record id
// alone (the holder is empty by then): the page reads the AI AutoNote afresh, the panel closes
// and the rating follows. A hand-over for another record changes nothing here.
TEST_F(CallDetailsScreens, ANotesPanelClosedWithoutASaveHandsTheAutoNoteToThePage) {
    answers = [base = answers](FakeCallDetailsData& d) {
        base(d);
        d.note = Note{.sessionId = "sip-cdr-1"};
    };
    withAutoNotes = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == Face::SectionEmpty; }));
    ASSERT_TRUE(noteSaved);
    const auto reads = autoNotes.asked.size();
    noteSaved({"", "cdr-9", std::nullopt, std::nullopt});
    EXPECT_TRUE(ratingsOffered.empty());
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(autoNotes.asked.size(), reads);

    autoNotes.reads = {autoNoteWith("generated", "Dana wants the quote.")};
    noteSaved({"", "cdr-1", std::nullopt, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return autoNotes.asked.size() > reads; }));
    EXPECT_EQ(autoNotes.asked.back(), "cdr-1");
    EXPECT_EQ(page()->noteStatus(), Face::SectionEmpty) << "no note was saved";
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(ratingsOffered, std::vector<std::string>{"sip-cdr-1|cdr-1"});
}

// The header's "Submit Feedback" opens the rating sheet on the call; without the settings
// asking for a rating there is no button.
TEST_F(CallDetailsScreens, TheFeedbackButtonShowsOnlyWhereARatingIsAskedFor) {
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    EXPECT_FALSE(shows("callDetailsFeedback"));
    harness.reset();
    feedbackAsked = true;
    open();
    ASSERT_TRUE(waitShows("callDetailsFeedback"));
    snap("call_details_feedback_button");
    ASSERT_TRUE(harness->click("callDetailsFeedback"));
    EXPECT_EQ(feedbackSubmitted, std::vector<std::string>{"sip-cdr-1|cdr-1"});
}

// The participants card names a queue call by its interaction and its queue, and a desk-phone
// call's agent by the phone; copying the identifier says which one was copied.
TEST_F(CallDetailsScreens, AQueueCallIsNamedByItsInteractionAndADeskPhoneCallByItsPhone) {
    struct Case {
        const char* what;
        std::function<void(Call&)> change;
        const char* identifier;
        const char* chip;
        const char* phoneType;  // null: no Deskphone pill
        const char* toast;
        const char* copyName;
        const char* shot;
    };
    const Case cases[] = {
        {"answered queue call",
         [](Call& c) {
             c.interactionId = "int-7";
             c.queueName = " Support ";
         },
         "Interaction ID: int-7", "SUPPORT", nullptr, "Interaction ID copied to clipboard",
         "Copy interaction ID", "call_details_queue_call_participants"},
        {"desk-phone call", [](Call& c) { c.phoneType = "polycom"; }, "Call ID: cdr-1", "",
         "Polycom", "Call ID copied to clipboard", "Copy call ID",
         "call_details_deskphone_participants"},
        {"direct softphone call", [](Call&) {}, "Call ID: cdr-1", "", nullptr,
         "Call ID copied to clipboard", "Copy call ID", nullptr},
    };
    for (const auto& c : cases) {
        Call call = recordedCall();
        c.change(call);
        routeExtra = Json{{"id", call.id}, {"call_data", call.toJson()}};
        toasts.clear();
        open();
        ASSERT_TRUE(waitShows("callDetailsBody")) << c.what;
        EXPECT_EQ(harness->find("callDetailsIdentifier")->property("text").toString(), c.identifier)
            << c.what;
        EXPECT_EQ(shows("callDetailsQueueChip"), *c.chip != 0) << c.what;
        EXPECT_EQ(page()->queueChip(), c.chip) << c.what;
        EXPECT_EQ(shows("callDetailsDeskphone"), c.phoneType != nullptr) << c.what;
        EXPECT_EQ(page()->phoneTypeText(), c.phoneType ? c.phoneType : "") << c.what;
        EXPECT_EQ(page()->copyIdentifierName(), c.copyName) << c.what;
        if (c.shot)
            snap(c.shot);
        ASSERT_TRUE(harness->click("callDetailsCopyIdentifier")) << c.what;
        EXPECT_EQ(toasts, std::vector<std::string>{c.toast}) << c.what;
        harness.reset();
    }
}

// Above the participant's name: the CRM entity type of the call's contact, its words spaced,
// or "Call Participant" when the contact has none or the call no contact.
TEST_F(CallDetailsScreens, TheParticipantTypeIsTheContactsEntityType) {
    struct Case {
        const char* what;
        std::optional<std::string> entity;  // the mapped contact's; none: no contact mapped
        const char* shown;
        size_t asked;
    };
    const Case cases[] = {
        {"a client contact", "ClientContact", "Client Contact", 1},
        {"one word", "Lead", "Lead", 1},
        {"an empty entity", "", "Call Participant", 1},
        {"no contact mapped", std::nullopt, "Call Participant", 0},
    };
    for (const auto& c : cases) {
        Call call = recordedCall();
        entities.clear();
        entityAsked.clear();
        if (c.entity)
            entities["ct-9"] = *c.entity;
        else
            call.contactMapping.reset();
        routeExtra = Json{{"id", call.id}, {"call_data", call.toJson()}};
        open();
        ASSERT_TRUE(waitShows("callDetailsBody")) << c.what;
        EXPECT_EQ(harness->find("callDetailsParticipantType")->property("text").toString(), c.shown)
            << c.what;
        EXPECT_EQ(entityAsked.size(), c.asked) << c.what;
        if (c.asked) {
            EXPECT_EQ(entityAsked.front(), "ct-9") << c.what;
        }
        if (c.entity && *c.entity == "ClientContact")
            snap("call_details_participant_type");
        harness.reset();
    }
}

// The participant's number follows the call's direction arrow, 16 pixels, in its colour, and a
// screen reader names it: a missed call's (direct or queue) before an inbound or outbound one's.
// A call without a number to show has neither.
TEST_F(CallDetailsScreens, TheNumberFollowsTheCallsDirectionArrow) {
    struct Case {
        const char* what;
        std::function<void(Call&)> change;
        const char* icon;  // "": no number line
        const char* word;
        const char* colour;
        const char* shot;
    };
    const Case cases[] = {
        {"outbound", [](Call&) {}, "outbound", "Outbound", "#00aa7b",
         "call_details_direction_outbound"},
        {"inbound", [](Call& c) { c.direction = "inbound"; }, "inbound", "Inbound", "#1b96ff",
         "call_details_direction_inbound"},
        {"missed inbound",
         [](Call& c) {
             c.direction = "INBOUND";
             c.status = "MISSED";
         },
         "missed", "Missed", "#e72349", "call_details_direction_missed"},
        {"missed outbound", [](Call& c) { c.status = "MISSED"; }, "missed", "Missed", "#e72349",
         nullptr},
        {"abandoned queue call",
         [](Call& c) {
             c.interactionId = "int-7";
             c.direction = "INBOUND";
             c.status = "MISSED";
         },
         "missed", "Missed", "#e72349", nullptr},
        {"queue call without a number",
         [](Call& c) {
             c.interactionId = "int-7";
             c.calleePhoneNumber = " ";
             c.callerPhoneNumber.reset();
         },
         "", "", "", nullptr},
    };
    for (const auto& c : cases) {
        Call call = recordedCall();
        c.change(call);
        routeExtra = Json{{"id", call.id}, {"call_data", call.toJson()}};
        open();
        ASSERT_TRUE(waitShows("callDetailsBody")) << c.what;
        auto* arrow = harness->find("callDetailsDirection");
        ASSERT_NE(arrow, nullptr) << c.what;
        EXPECT_EQ(arrow->isVisible(), *c.icon != 0) << c.what;
        EXPECT_EQ(shows("callDetailsParticipantNumber"), *c.icon != 0) << c.what;
        if (*c.icon) {
            EXPECT_EQ(arrow->property("name").toString(), c.icon) << c.what;
            EXPECT_EQ(arrow->property("color").value<QColor>(), QColor(c.colour)) << c.what;
            EXPECT_EQ(arrow->width(), 16) << c.what;
            EXPECT_EQ(arrow->height(), 16) << c.what;
            EXPECT_EQ(page()->directionText(), c.word) << c.what;
            EXPECT_EQ(harness->find("callDetailsParticipantNumber")->property("text").toString(),
                      page()->participantNumber())
                << c.what << ": the number alone, its direction is the arrow's";
        }
        if (c.shot)
            snap(c.shot);
        harness.reset();
    }
}

// The recording's heading carries its length once the player knows it, and the caller's
// consent when it was asked; a call whose consent was never asked shows no pill.
TEST_F(CallDetailsScreens, TheRecordingHeadingShowsTheLengthAndTheConsentReceived) {
    Call call = recordedCall();
    call.consentGranted = true;
    routeExtra = Json{{"id", call.id}, {"call_data", call.toJson()}};
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->recordingStatus() == Face::SectionReady; }));
    EXPECT_FALSE(shows("callDetailsRecordingLength")) << "no length before the player knows it";
    EXPECT_TRUE(shows("callDetailsConsent"));
    EXPECT_EQ(page()->consentAnswer(), Face::ConsentReceived);
    EXPECT_EQ(harness->find("callDetailsConsentText")->property("text").toString(),
              "Consent received");
    page()->lengthKnown(185.6);
    ASSERT_TRUE(waitUntil([&] { return shows("callDetailsRecordingLength"); }));
    EXPECT_EQ(page()->recordingLength(), "03:05");
    snap("call_details_recording_length_and_consent");
    page()->lengthKnown(0);
    EXPECT_EQ(page()->recordingLength(), "03:05") << "an unknown length keeps the known one";
    harness.reset();

    routeExtra = Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}};
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->recordingStatus() == Face::SectionReady; }));
    EXPECT_FALSE(shows("callDetailsConsent"));
}

// Download saves the recording by the call's id; once saved, a dialog offers its folder. A failed
// download says so and can be tried again.
TEST_F(CallDetailsScreens, TheRecordingIsDownloadedAndItsFolderOffered) {
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->recordingStatus() == Face::SectionReady; }));
    ASSERT_TRUE(shows("callDetailsDownload"));
    EXPECT_EQ(harness->find("callDetailsDownload")->property("text").toString(), "Download");
    ASSERT_TRUE(harness->click("callDetailsDownload"));
    EXPECT_EQ(harness->find("callDetailsDownload")->property("text").toString(), "Downloading...");
    ASSERT_TRUE(harness->click("callDetailsDownload"));
    EXPECT_EQ(downloads, std::vector<std::string>{"http://127.0.0.1:9/rec.wav|cdr-1"})
        << "a second tap while it downloads starts nothing";
    clock.advance(1s);
    ASSERT_TRUE(waitShows("callDetailsDownloadDialog"));
    EXPECT_EQ(harness->find("callDetailsDownloadText")->property("text").toString(),
              "Your call recording has been downloaded successfully.");
    snap("call_details_download_complete");
    ASSERT_TRUE(harness->click("callDetailsDownloadShow"));
    EXPECT_EQ(foldersShown, std::vector<std::string>{"/home/user/Downloads"});
    EXPECT_FALSE(shows("callDetailsDownloadDialog"));

    downloadFolder.reset();
    ASSERT_TRUE(harness->click("callDetailsDownload"));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil(
        [&] { return page()->downloadStatus() == call_details::CallDetailsFace::DownloadFailed; }));
    EXPECT_FALSE(shows("callDetailsDownloadDialog"));
    EXPECT_EQ(toasts.back(), "The recording could not be downloaded.");
    EXPECT_EQ(harness->find("callDetailsDownload")->property("text").toString(), "Download");
}

// A recorded call whose recording the service has not stored yet says so where the player goes:
// while it is looked up, that it loads; then that there is none; once the live feed told that
// the call's recording is being stored, that the page checks for it, until it plays.
TEST_F(CallDetailsScreens, ARecordingNotStoredYetSaysThereIsNone) {
    answers = [base = answers](FakeCallDetailsData& d) {
        base(d);
        d.recordings = {std::nullopt};
    };
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    EXPECT_TRUE(shows("callDetailsRecording"));
    ASSERT_TRUE(waitShows("callDetailsRecordingWait"));
    EXPECT_EQ(harness->find("callDetailsRecordingWait")->property("text").toString(),
              "Loading recording");
    clock.advance(call_details::CallDetailsBloc::kRecordingAttemptWait);
    ASSERT_TRUE(waitShows("callDetailsRecordingMissing"));
    EXPECT_EQ(harness->find("callDetailsRecordingMissing")->property("text").toString(),
              "No recording available for this call");
    EXPECT_FALSE(shows("callDetailsPlayer"));
    EXPECT_FALSE(shows("callDetailsDownload"));
    snap("call_details_recording_not_stored_yet");

    graphql::LiveCallResult ended;
    ended.eventType = "call_ended";
    ended.userId = "u-1";
    ended.userCallDataId = "cdr-1";
    ended.recording = graphql::LiveCallRecordingInfo{};
    ended.recording->user_call_data_id = "cdr-1";
    liveCalls.add(ended);
    ASSERT_TRUE(waitShows("callDetailsRecordingWait"));
    EXPECT_EQ(harness->find("callDetailsRecordingWait")->property("text").toString(),
              "Checking for recording");
    snap("call_details_recording_checking");
    data->recordings = {std::string("http://127.0.0.1:9/rec.wav")};
    clock.advance(call_details::CallDetailsBloc::kEndedRecordingWait);
    ASSERT_TRUE(waitUntil([&] { return page()->recordingStatus() == Face::SectionReady; }));
    EXPECT_FALSE(shows("callDetailsRecordingWait"));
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
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == Face::SectionUnavailable; }));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0], std::make_pair(CallDetailsPanel::summary, std::string("cdr-7")));
}

// A plan without the call summary: a link's summary gives the notice and no panel, the summary
// and earlier-calls rows are greyed, a tap on them gives the plan notice and opens nothing, and
// no summary is asked of the service.
TEST_F(CallDetailsScreens, APlanWithoutTheCallSummaryGreysItsRowsAndOpensNothing) {
    rights.summaryPlanRestricted = true;
    routeExtra = Json{{"id", "cdr-1"}, {"isDeepLink", true}, {"loadSummary", true}};
    answers = [](FakeCallDetailsData& d) { d.calls = {recordedCall()}; };
    openSettled();
    EXPECT_EQ(toasts, std::vector<std::string>{call_details::kSummaryPlanNotice});
    EXPECT_TRUE(panels.empty());
    for (const char* row : {"callDetailsSummary", "callDetailsEarlier"}) {
        const QString name = QString(row) + "PlanRestricted";
        ASSERT_TRUE(shows(name)) << row;
        EXPECT_DOUBLE_EQ(harness->find(QString(row) + "Row")->parentItem()->opacity(), 0.5) << row;
        AppToastController::instance().dismiss();
        ASSERT_TRUE(harness->click(name)) << row;
        EXPECT_EQ(AppToastController::instance().state().message,
                  "The Call Summary feature is not a part of your subscription plan. Please "
                  "contact your administrator to upgrade your subscription.")
            << row;
    }
    snap("call_details_summary_plan_restricted");
    playRecording();
    page()->openSummary();
    page()->openEarlierCalls();
    EXPECT_TRUE(panels.empty());
    EXPECT_EQ(data->asked["summary"], 0);
    EXPECT_EQ(data->asked["earlier"], 0);
    // The status check and the transcription's own request: it is not the summary's feature.
    EXPECT_EQ(data->asked["transcription"], 2);

    // With the summary in the plan the rows take their own taps.
    rights.summaryPlanRestricted = false;
    toasts.clear();
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    EXPECT_FALSE(shows("callDetailsSummaryPlanRestricted"));
    EXPECT_DOUBLE_EQ(harness->find("callDetailsSummaryRow")->parentItem()->opacity(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return !panels.empty(); }));
    EXPECT_EQ(panels[0].first, CallDetailsPanel::summary);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(CallDetailsScreens, RecordWithoutRecordingOrWithConsentDeclined) {
    Call plain = recordedCall();
    plain.isRecorded = false;
    plain.recordingDuration = 0.0;
    routeExtra = Json{{"id", "cdr-1"}, {"call_data", plain.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    ASSERT_TRUE(waitUntil([&] { return page()->noteStatus() == Face::SectionReady; }));
    EXPECT_FALSE(shows("callDetailsRecording"));
    EXPECT_FALSE(shows("callDetailsConsentDeclined"));
    // Nothing plays: the summary's Request stays greyed.
    EXPECT_TRUE(shows("callDetailsSummaryRowView"));
    EXPECT_FALSE(page()->summaryEnabled());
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
    ASSERT_TRUE(waitShows("callDetailsBody"));
    playRecording();
    // Still being produced: the row's spinner, and its panel says so.
    ASSERT_TRUE(waitUntil([&] { return page()->transcriptionStatus() == Face::RowLoading; }));
    EXPECT_FALSE(shows("callDetailsTranscriptionRowView"));
    EXPECT_FALSE(shows("callDetailsNote")) << "an empty note shows no card";
    snap("call_details_transcription_producing");
    const int asked = data->asked["transcription"];
    page()->openTranscription();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].first, CallDetailsPanel::transcription);
    EXPECT_EQ(data->asked["transcription"], asked) << "the poll already asks";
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
    ASSERT_TRUE(waitUntil([&] { return page()->assistantPhase() == Face::AssistantAnalyzing; }));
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

    // A call to an extension, whose record shows the number as "Ext: 2000": the panel gets the
    // extension's own number.
    Call extension = recordedCall("cdr-4");
    extension.calleePhoneNumber = "Ext: 2000";
    extension.callerPhoneNumber = "Ext: 2000";
    routeExtra = Json{{"id", "cdr-4"}, {"call_data", extension.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsAssistantView"));
    ASSERT_TRUE(harness->click("callDetailsAssistantRow"));
    ASSERT_EQ(assistantOpened.size(), 2u);
    EXPECT_EQ(assistantOpened[1], "ct-9|2000|cdr-4");
    // A queue call's record names the agent who took it as the caller, a direct inbound call's
    // the user: the panel gets the party's number, the callee's, and the kept record holds it.
    for (const auto& [id, interaction] : {std::pair{"cdr-5", "int-5"}, std::pair{"cdr-6", ""}}) {
        Call inbound = recordedCall(id);
        if (*interaction)
            inbound.interactionId = interaction;
        inbound.direction = "INBOUND";
        inbound.callerPhoneNumber = "+14155550100";
        inbound.calleePhoneNumber = "+14155561227";
        routeExtra = Json{{"id", id}, {"call_data", inbound.toJson()}};
        assistantOpened.resize(2);
        open();
        ASSERT_TRUE(waitShows("callDetailsAssistantView")) << id;
        ASSERT_TRUE(harness->click("callDetailsAssistantRow")) << id;
        ASSERT_EQ(assistantOpened.size(), 3u) << id;
        EXPECT_EQ(assistantOpened[2], std::string("ct-9|+14155561227|") + id);
        EXPECT_EQ(records[id].phoneNumber, "+14155561227") << id;
    }
    assistantOpened.resize(1);

    // With the assistant off for the account, View shows the notice over the window and opens
    // no panel; a tap outside it closes it and leaves the page as it was.
    assistantOn = false;
    EXPECT_FALSE(shows("assistantDisabledNotice"));
    ASSERT_TRUE(harness->click("callDetailsAssistantRow"));
    EXPECT_EQ(assistantOpened.size(), 1u);
    ASSERT_TRUE(waitShows("assistantDisabledNotice"));
    snap("call_details_assistant_disabled_dialog");
    QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return !shows("assistantDisabledNotice"); }));
    EXPECT_TRUE(shows("callDetailsAssistantView"));
    EXPECT_EQ(assistantOpened.size(), 1u);
    assistantOn = true;

    // Another call whose results never come: its wait ends with the likeliest reason.
    found = false;
    transcribed = false;
    routeExtra = Json{{"id", "cdr-2"}, {"call_data", recordedCall("cdr-2").toJson()}};
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->assistantPhase() == Face::AssistantAnalyzing; }));
    clock.advance(call_details::AssistantRowCubit::kBudget);
    ASSERT_TRUE(waitShows("callDetailsAssistantFailure"));
    EXPECT_EQ(page()->assistantFailure(), "NO TRANSCRIPT");
    snap("call_details_assistant_failed");

    // A call that was not recorded never asks and offers a View that does nothing.
    Call unrecorded = recordedCall("cdr-3");
    unrecorded.isRecorded = false;
    routeExtra = Json{{"id", "cdr-3"}, {"call_data", unrecorded.toJson()}};
    open();
    ASSERT_TRUE(waitUntil([&] { return page()->assistantPhase() == Face::AssistantInert; }));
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
    // The copy says so as every screen's copy of a number does, and is reported for this page.
    EXPECT_EQ(toasts, std::vector<std::string>{"Phone number copied to clipboard"});
    EXPECT_NE(std::find(tracked.begin(), tracked.end(),
                        R"(Click OnCopyPhoneNumber {"pageSource":"callDetails"})"),
              tracked.end());

    // A number the record keeps with blanks around it is copied without them.
    Call padded = recordedCall();
    padded.calleePhoneNumber = " +14155550123 ";
    routeExtra = Json{{"id", "cdr-1"}, {"call_data", padded.toJson()}};
    copied.clear();
    open();
    ASSERT_TRUE(waitShows("callDetailsCopyNumber"));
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

// A missed direct call has no recording, summary, transcription or note of a conversation, but
// its insights still offer the summaries of earlier calls with the same party.
TEST_F(CallDetailsScreens, AMissedCallStillOffersItsEarlierCallsSummaries) {
    Call call = recordedCall();
    call.status = "MISSED";
    call.isRecorded = false;
    call.recordingDuration = 0;
    call.duration = 0;
    routeExtra = Json{{"id", call.id}, {"call_data", call.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    EXPECT_FALSE(shows("callDetailsRecording"));
    EXPECT_FALSE(shows("callDetailsNote"));
    ASSERT_TRUE(waitShows("callDetailsInsights"));
    for (const char* row : {"callDetailsSummaryRowView", "callDetailsTranscriptionRowView"}) {
        ASSERT_TRUE(shows(row)) << row;
        EXPECT_FALSE(harness->find(row)->isEnabled()) << row;
    }
    ASSERT_TRUE(shows("callDetailsEarlierRowView"));
    EXPECT_TRUE(harness->find("callDetailsEarlierRowView")->isEnabled());
    snap("call_details_missed_call_insights");
    ASSERT_TRUE(harness->click("callDetailsEarlierRowView"));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].first, CallDetailsPanel::earlierCalls);
    EXPECT_EQ(data->asked.count("recording") + data->asked.count("summary") +
                  data->asked.count("transcription") + data->asked.count("note"),
              0u);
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
    EXPECT_EQ(page()->voicemailStatus(), Face::RowLoading);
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
    EXPECT_EQ(page()->voicemailStatus(), Face::RowReady);

    // The service has no transcription: the toast says so and the row can be tried again.
    answers = [](FakeCallDetailsData& d) { d.voicemailText = std::string("[]"); };
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemailRowView"));
    ASSERT_TRUE(harness->click("callDetailsVoicemailRowView"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }, 5s));
    EXPECT_EQ(toasts.back(), "Transcription is \r\nnot available");
    EXPECT_TRUE(waitShows("callDetailsVoicemailRowView"));

    // The page moves on to another call before the read answers: no word about this one's.
    answers = [](FakeCallDetailsData& d) {
        d.voicemailText = std::string("[]");
        d.answerAfter = 1s;
    };
    toasts.clear();
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemailRowView"));
    ASSERT_TRUE(harness->click("callDetailsVoicemailRowView"));
    ASSERT_TRUE(askAgain);
    askAgain(Json{{"id", "cdr-2"}, {"call_data", recordedCall("cdr-2").toJson()}});
    clock.advance(2s);
    ASSERT_TRUE(
        waitUntil([&] { return page()->status() == Face::Loaded && !page()->abandoned(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(toasts.empty()) << toasts.front();
    EXPECT_EQ(panels.size(), 1u) << "no panel for the call left either";
    // The new call's slow reads end while their page and its data live.
    clock.runOutTimers();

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

// The voicemail page's earlier-calls row is the insights section's: "Request" until the
// summaries are there, and no button at all for a user without the call summary, whose tap
// would open nothing.
TEST_F(CallDetailsScreens, AnAbandonedQueueCallsEarlierCallsRowFollowsTheSummaryRights) {
    Call call = recordedCall();
    call.interactionId = "int-7";
    call.status = "MISSED";
    call.isRecorded = false;
    call.vmRecordingUrl = "http://127.0.0.1:9/vm.wav";
    routeExtra = Json{{"id", "int-7"}, {"call_data", call.toJson()}};
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemailEarlierRowView"));
    EXPECT_EQ(harness->find("callDetailsVoicemailEarlierRowView")->property("text").toString(),
              "Request");
    // Headed as the insights section of a call: its badge and its card's head.
    ASSERT_TRUE(shows("callDetailsVoicemailInsightsBadge"));
    EXPECT_EQ(harness->find("callDetailsVoicemailInsightsBadge")->property("text"),
              "AUTO-GENERATED");
    ASSERT_TRUE(shows("callDetailsVoicemailCardHeader"));
    EXPECT_EQ(harness->find("callDetailsVoicemailCardHeader")->property("text"),
              "POST-CALL INTELLIGENCE");
    snap("call_details_abandoned_insights");
    ASSERT_TRUE(harness->click("callDetailsVoicemailEarlierRowView"));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].first, CallDetailsPanel::earlierCalls);

    rights.callSummary = false;
    panels.clear();
    open();
    ASSERT_TRUE(waitShows("callDetailsVoicemail"));
    EXPECT_FALSE(shows("callDetailsVoicemailEarlierRowView"));
    EXPECT_TRUE(shows("callDetailsVoicemailEarlierRowStatus"));
    snap("call_details_abandoned_earlier_calls_without_summary");
    EXPECT_TRUE(panels.empty());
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
    ASSERT_TRUE(waitUntil([&] { return playback->status() == AudioPlaybackFace::Playing; }, 10s))
        << playback->status() << " " << playback->errorText().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return std::find(tracked.begin(), tracked.end(),
                         "Play Recording {\"pageSource\":\"callDetails\"}") != tracked.end();
    }));
}

// The AI AutoNote row: what its pill says and whether a tap acts, by the note's status, the
// user's and company's rights and the call's recording.
TEST_F(CallDetailsScreens, TheAutoNoteRowFollowsTheNotesStatusAndTheRights) {
    withAutoNotes = true;
    struct Case {
        const char* what;
        std::optional<AutoNote> note;
        bool rights;
        bool recording;
        const char* button;
        bool enabled;
        bool failed;
        const char* shot;
    };
    const Case cases[] = {
        {"no note yet", autoNoteWith("not_found", ""), true, true, "Request", true, false,
         "call_details_autonote_request"},
        {"nothing answered", std::nullopt, true, true, "Request", true, false, nullptr},
        {"pending", autoNoteWith("pending", ""), true, true, "Pending", false, false,
         "call_details_autonote_pending"},
        {"generated", autoNoteWith("generated"), true, true, "View", true, false, nullptr},
        {"accepted", autoNoteWith("accepted"), true, true, "View", true, false, nullptr},
        {"deleted", autoNoteWith("rejected"), true, true, "Request", false, false, nullptr},
        {"failed", autoNoteWith("failed", ""), true, true, "", false, true,
         "call_details_autonote_failed"},
        {"no recording", autoNoteWith("not_found", ""), true, false, "Request", false, false,
         nullptr},
        {"accepted, without the rights", autoNoteWith("accepted"), false, true, "View", true, false,
         nullptr},
        {"generated, without the rights", autoNoteWith("generated"), false, true, "Request", false,
         false, nullptr},
    };
    for (const auto& c : cases) {
        autoNotes.reads = {c.note};
        autoNoteRights = c.rights;
        answers = [&c](FakeCallDetailsData& d) {
            d.recordings = {c.recording ? std::optional<std::string>("http://127.0.0.1:9/rec.wav")
                                        : std::nullopt};
        };
        SCOPED_TRACE(c.what);
        openSettled();
        if (HasFatalFailure())
            return;
        auto* face = autoNote();
        EXPECT_TRUE(shows("callDetailsAutoNoteRow")) << c.what;
        EXPECT_EQ(face->rowButton().toStdString(), c.button) << c.what;
        EXPECT_EQ(face->rowEnabled(), c.enabled) << c.what;
        EXPECT_EQ(shows("callDetailsAutoNoteFailed"), c.failed) << c.what;
        EXPECT_EQ(autoNotes.asked.back(), "cdr-1") << c.what;
        if (c.shot)
            snap(c.shot);
        // A row that cannot act ignores taps.
        if (!c.enabled && !c.failed) {
            harness->click("callDetailsAutoNoteRow");
            EXPECT_TRUE(face->sheet() == call_details::AutoNoteFace::SheetNone) << c.what;
        }
        // The failure mark explains itself.
        if (c.failed) {
            ASSERT_TRUE(harness->click("callDetailsAutoNoteFailed"));
            ASSERT_TRUE(waitShows("autoNoteErrorText"));
            snap("call_details_autonote_error_sheet");
            ASSERT_TRUE(harness->click("autoNoteErrorClose"));
            EXPECT_FALSE(shows("autoNoteSheets"));
        }
    }
}

// Request: the template sheet marks the tapped template at once and asks for the note with it
// a moment later; the page then waits for the note, opens it for review, and Accept stores the
// editor's text (with its edit) as accepted. The accepted note then opens in the panel.
TEST_F(CallDetailsScreens, ARequestedNoteIsWaitedForReviewedAndAcceptedWithItsEdit) {
    withAutoNotes = true;
    autoNotes.reads = {autoNoteWith("not_found", ""), autoNoteWith("pending", ""),
                       autoNoteWith("generated"), autoNoteWith("accepted")};
    openSettled();
    if (HasFatalFailure())
        return;
    auto* face = autoNote();
    QAbstractItemModelTester tester(face->templates(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(harness->click("callDetailsAutoNotePill"));
    ASSERT_TRUE(waitUntil([&] { return face->templates()->rowCount() == 2; }));
    ASSERT_TRUE(waitShows("autoNoteTemplate_1"));
    snap("call_details_autonote_templates");

    ASSERT_TRUE(harness->click("autoNoteTemplate_1"));
    EXPECT_TRUE(waitShows("autoNoteTemplateCheck_1"));
    EXPECT_FALSE(shows("autoNoteTemplateCheck_0"));
    EXPECT_TRUE(autoNotes.creates.empty()) << "the sheet waits a moment first";
    harness->click("autoNoteTemplate_0");  // a second tap changes nothing
    // A tap on the sheet never reaches the row under it (which would start the sheet again).
    auto* row = harness->find("callDetailsAutoNoteRow");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(&harness->view(), Qt::LeftButton, {},
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    EXPECT_TRUE(shows("autoNoteTemplateCheck_1"));
    EXPECT_FALSE(harness->find("callDetailsEarlierRowView")->isEnabled())
        << "the page under the sheet takes no taps";
    advance(300ms, 100ms);
    ASSERT_EQ(autoNotes.creates, std::vector<std::string>{"tpl-support|cdr-1"});
    EXPECT_TRUE(trackedEvent("Request AI AutoNote {\"pageSource\":\"callDetails\"}"));
    ASSERT_TRUE(waitUntil(
        [&] { return face->sheet() == call_details::AutoNoteFace::SheetNone && face->rowBusy(); }));
    EXPECT_TRUE(shows("callDetailsAutoNoteBusy"));
    snap("call_details_autonote_generating");

    // The first read answers pending; three seconds on, the note is written.
    advance(3s);
    ASSERT_TRUE(waitShows("autoNoteEditor"));
    EXPECT_EQ(face->noteMode(), call_details::AutoNoteFace::NoteCreate);
    EXPECT_TRUE(face->rowBusy()) << "the wait lasts until the review is over";
    EXPECT_TRUE(shows("autoNoteAccept"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->toPlainText(), "Summary\nDana wants 40 seats.");
    const QTextBlock title = editor()->begin();
    EXPECT_GE(title.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_LT(title.next().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    snap("call_details_autonote_review");

    QTextCursor end(editor());
    end.movePosition(QTextCursor::End);
    end.insertText(" Agreed on 38.");
    ASSERT_TRUE(harness->click("autoNoteAccept"));
    ASSERT_TRUE(waitUntil([&] { return !autoNotes.updates.empty(); }));
    EXPECT_EQ(
        autoNotes.updates,
        std::vector<std::string>{"**Summary**\nDana wants 40 seats. Agreed on 38.|accepted|cdr-1"});
    EXPECT_TRUE(trackedEvent("Save AI AutoNote {\"pageSource\":\"callDetails\"}"));
    ASSERT_TRUE(waitUntil([&] { return face->rowButton() == "View"; }));
    EXPECT_EQ(toasts.back(), "AI AutoNote saved successfully!");
    EXPECT_FALSE(shows("autoNoteSheets"));
    EXPECT_FALSE(face->rowBusy());

    // Accepted: the note is read in the shell's slide-up panel.
    ASSERT_TRUE(harness->click("callDetailsAutoNotePill"));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels.back(), std::make_pair(CallDetailsPanel::autoNote, std::string("cdr-1")));
    EXPECT_TRUE(trackedEvent("View AI AutoNote {\"pageSource\":\"callDetails\"}"));
}

// A review sends nothing on Cancel, and deletes only after "Proceed"; a failed decision says so
// and the sheet still closes.
TEST_F(CallDetailsScreens, AReviewIsCancelledOrDeletedOnlyAfterTheQuestion) {
    withAutoNotes = true;
    autoNotes.reads = {autoNoteWith("generated")};
    openSettled();
    if (HasFatalFailure())
        return;
    auto* face = autoNote();
    const auto review = [&] {
        return harness->click("callDetailsAutoNotePill") && waitShows("autoNoteAccept");
    };
    ASSERT_TRUE(review());
    const size_t reads = autoNotes.asked.size();
    ASSERT_TRUE(harness->click("autoNoteCancel"));
    EXPECT_FALSE(shows("autoNoteSheets"));
    EXPECT_TRUE(autoNotes.updates.empty());
    EXPECT_TRUE(waitUntil([&] { return autoNotes.asked.size() == reads + 1; }))
        << "the page reads the note again";

    ASSERT_TRUE(waitUntil([&] { return face->rowEnabled(); }));
    ASSERT_TRUE(review());
    ASSERT_TRUE(harness->click("autoNoteDelete"));
    ASSERT_TRUE(waitShows("autoNoteConfirm"));
    snap("call_details_autonote_delete_question");
    ASSERT_TRUE(harness->click("autoNoteConfirmCancel"));
    EXPECT_FALSE(shows("autoNoteConfirm"));
    EXPECT_TRUE(shows("autoNoteAccept"));
    EXPECT_TRUE(autoNotes.updates.empty());
    ASSERT_TRUE(harness->click("autoNoteDelete"));
    ASSERT_TRUE(harness->click("autoNoteConfirmProceed"));
    ASSERT_TRUE(waitUntil([&] { return !autoNotes.updates.empty(); }));
    EXPECT_EQ(autoNotes.updates.back(), "**Summary**\nDana wants 40 seats.|rejected|cdr-1");
    EXPECT_TRUE(trackedEvent("Delete AI AutoNote {\"pageSource\":\"callDetails\"}"));
    EXPECT_EQ(toasts.back(), "AI AutoNote deleted successfully!");
    EXPECT_FALSE(shows("autoNoteSheets"));

    struct Failure {
        const char* button;
        const char* toast;
    };
    autoNotes.updateAnswer = {false, "fail"};
    for (const Failure& f :
         {Failure{"autoNoteAccept", "AI AutoNote failed to save!"},
          Failure{"autoNoteDelete", "AI AutoNote failed to delete, please try again!"}}) {
        ASSERT_TRUE(waitUntil([&] { return face->rowEnabled(); })) << f.button;
        ASSERT_TRUE(review()) << f.button;
        ASSERT_TRUE(harness->click(f.button));
        if (std::string(f.button) == "autoNoteDelete") {
            ASSERT_TRUE(harness->click("autoNoteConfirmProceed"));
        }
        ASSERT_TRUE(waitUntil([&] {
            return face->sheet() == call_details::AutoNoteFace::SheetNone;
        })) << f.button;
        EXPECT_EQ(toasts.back(), f.toast);
    }
}

// A wait that ends without a generated note (an accepted one, or none after the last read)
// says so and reads the note again; the row can then be used again.
TEST_F(CallDetailsScreens, AWaitWithoutAGeneratedNoteSaysSo) {
    withAutoNotes = true;
    struct Case {
        const char* what;
        std::optional<AutoNote> polled;
        size_t pollReads;
        const char* rowAfter;
    };
    const Case cases[] = {
        {"an accepted note", autoNoteWith("accepted"), 1, "View"},
        {"still pending after the last read", autoNoteWith("pending", ""), 30, "Pending"},
    };
    for (const auto& c : cases) {
        autoNotes.reads = {autoNoteWith("not_found", ""), c.polled};
        toasts.clear();
        openSettled();
        if (HasFatalFailure())
            return;
        auto* face = autoNote();
        const size_t reads = autoNotes.asked.size();
        ASSERT_TRUE(harness->click("callDetailsAutoNotePill")) << c.what;
        ASSERT_TRUE(waitShows("autoNoteTemplate_0")) << c.what;
        ASSERT_TRUE(harness->click("autoNoteTemplate_0"));
        advance(300ms, 100ms);
        // Up to 30 reads, 3 s apart.
        for (int i = 0; i < 40 && toasts.empty(); ++i)
            advance(3s, 3s);
        ASSERT_FALSE(toasts.empty()) << c.what;
        EXPECT_EQ(autoNotes.asked.size(), reads + c.pollReads + 1) << c.what;
        EXPECT_EQ(toasts.back(), "Unable to generate AI AutoNote") << c.what;
        EXPECT_TRUE(face->sheet() == call_details::AutoNoteFace::SheetNone) << c.what;
        EXPECT_TRUE(waitUntil([&] { return face->rowButton().toStdString() == c.rowAfter; }))
            << c.what << ": " << face->rowButton().toStdString();
        EXPECT_FALSE(face->rowBusy()) << c.what;
    }
}

// A link that asks for the call's AI AutoNote opens its panel once the call shows.
TEST_F(CallDetailsScreens, ALinkAskingForTheAutoNoteOpensItsPanel) {
    withAutoNotes = true;
    answers = [](FakeCallDetailsData& d) { d.calls = {recordedCall("cdr-1")}; };
    routeExtra = Json{{"id", "cdr-1"}, {"isDeepLink", true}, {"aiAutonote", true}};
    open();
    ASSERT_TRUE(waitShows("callDetailsBody"));
    ASSERT_TRUE(waitUntil([&] { return !panels.empty(); }));
    EXPECT_EQ(panels.back(), std::make_pair(CallDetailsPanel::autoNote, std::string("cdr-1")));
    EXPECT_EQ(call_details::CallDetailsScope::of(&harness->engine())->autoNotePanelMode(),
              "fromDeeplink");
}

// The page asked for again for its call (other inputs, or the very same link once more) stays:
// a link to the call a link shows reloads nothing and opens only the panel it asks for, the AI
// AutoNote before the summary; a page a list row opened loads the link afresh, its access check
// first, and opens the link's panel once the call shows.
TEST_F(CallDetailsScreens, ALinkToTheCallShownOpensOnlyItsPanel) {
    withAutoNotes = true;
    const auto base = answers;
    answers = [base](FakeCallDetailsData& d) {
        base(d);
        d.calls = {recordedCall("cdr-1")};
    };
    // The link names the call by its platform id.
    routeExtra = Json{{"id", "sip-cdr-1"}, {"isDeepLink", true}};
    openSettled();
    ASSERT_TRUE(askAgain);
    EXPECT_TRUE(panels.empty());
    const int fetched = data->asked["call"];
    const auto link = [](Json asks) {
        Json map{{"id", "sip-cdr-1"}, {"isDeepLink", true}};
        map.update(asks);
        return map;
    };
    struct Case {
        const char* what;
        Json arguments;
        std::optional<CallDetailsPanel> opens;
    };
    const Case cases[] = {
        {"the summary asked", link({{"loadSummary", true}}), CallDetailsPanel::summary},
        {"the very same link again", link({{"loadSummary", true}}), CallDetailsPanel::summary},
        {"the transcription before the summary",
         link({{"loadSummary", true}, {"loadTranscription", true}}),
         CallDetailsPanel::transcription},
        {"the AI AutoNote before the summary", link({{"loadSummary", true}, {"aiAutonote", true}}),
         CallDetailsPanel::autoNote},
        {"no panel asked", link(Json::object()), std::nullopt},
    };
    for (const auto& c : cases) {
        panels.clear();
        askAgain(c.arguments);
        QCoreApplication::processEvents();
        if (c.opens) {
            ASSERT_EQ(panels.size(), 1u) << c.what;
            EXPECT_EQ(panels[0], std::make_pair(*c.opens, std::string("cdr-1"))) << c.what;
        } else {
            EXPECT_TRUE(panels.empty()) << c.what;
        }
        EXPECT_EQ(data->asked["call"], fetched) << c.what << ": nothing is fetched again";
        EXPECT_EQ(page()->status(), Face::Loaded) << c.what;
    }
    EXPECT_EQ(call_details::CallDetailsScope::of(&harness->engine())->autoNotePanelMode(),
              "fromDeeplink");
    snap("call_details_linked_again");

    // The page a list row opened: the link loads afresh, and its panel opens once loaded.
    routeExtra = Json{{"id", "cdr-1"}, {"call_data", recordedCall().toJson()}};
    panels.clear();
    openSettled();
    EXPECT_EQ(data->asked["call"], 0) << "the row's entity needs no fetch";
    std::vector<Face::Status> statuses;
    QObject::connect(page(), &Face::stateChanged, [&] { statuses.push_back(page()->status()); });
    askAgain(Json{{"id", "cdr-1"}, {"isDeepLink", true}, {"loadSummary", true}});
    ASSERT_TRUE(waitUntil([&] { return !panels.empty(); }));
    EXPECT_EQ(panels, (std::vector<std::pair<CallDetailsPanel, std::string>>{
                          {CallDetailsPanel::summary, "cdr-1"}}));
    EXPECT_EQ(data->asked["call"], 1) << "the link's access check";
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), Face::Loading), statuses.end());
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
        call_details::CallDetailsDeps deps{pageData.get(), &clock, {}};
        deps.rights = [this] { return rights; };
        if (withAutoNotes)
            deps.getAutonote = autoNotes.useCase().getAutonote;
        host = std::make_unique<call_details::CallDetailsBloc>(std::move(deps));
        host->add(call_details::LoadCallDetailsEvent{
            Json{{"id", call.id}, {"call_data", call.toJson()}}});
        QCoreApplication::processEvents();
        // The page's recording plays: the summary and the transcription are asked for.
        host->add(call_details::UpdateAudioDurationEvent{42});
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

// A thumb given is stored at once and confirmed for a moment over the summary, starting from the
// tapped thumb: meanwhile both thumbs stay and take no tap (a second one stores and reports
// nothing). Then only the given thumb shows, marked, also on a new panel over the same call. A
// panel closed while the confirmation runs leaves the feedback given for the next one.
TEST_F(CallDetailsPanels, SummaryFeedbackIsConfirmedThenKeptOncePerCall) {
    using call_details::CallDetailsPanelFace;
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitShows("callSummaryText"));
    EXPECT_TRUE(shows("callSummaryFeedback_positive"));
    EXPECT_FALSE(shows("callSummaryConfirmation"));
    // A screen reader names each thumb by what it says of the summary.
    for (const auto& [thumb, name] :
         {std::pair{"callSummaryFeedback_positive", "Summary was accurate"},
          std::pair{"callSummaryFeedback_negative", "Summary was not accurate"}}) {
        auto* spoken = QAccessible::queryAccessibleInterface(harness->find(thumb));
        ASSERT_NE(spoken, nullptr) << thumb;
        EXPECT_EQ(spoken->text(QAccessible::Name), name) << thumb;
    }
    snap("call_details_summary_panel");
    auto* face = harness->root()->findChild<CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(harness->click("callSummaryFeedback_negative"));
    ASSERT_TRUE(waitShows("callSummaryConfirmation"));
    EXPECT_EQ(face->pendingFeedback(), "negative");
    EXPECT_EQ(face->feedback(), "");
    EXPECT_TRUE(shows("callSummaryFeedback_positive"));
    const auto stored = AppStorage::instance().getCallSummaryFeedbackByCdrCallId("cdr-1");
    ASSERT_TRUE(stored) << "stored before it is confirmed";
    EXPECT_EQ(stored->feedback, "negative");
    EXPECT_EQ(stored->userId, "u-1");
    EXPECT_EQ(stored->contactId, "ct-9");
    // The motion is instant here: the thumb has drifted its 40 px to the right of the tapped
    // thumb's centre, at its full size.
    QQuickItem* tapped = harness->find("callSummaryFeedback_negative");
    QQuickItem* drawn = harness->find("callSummaryConfirmationThumb");
    ASSERT_TRUE(tapped && drawn);
    const QPointF from = tapped->mapToScene(QPointF(tapped->width() / 2, tapped->height() / 2));
    const QPointF to = drawn->mapToScene(QPointF(drawn->width() / 2, drawn->height() / 2));
    EXPECT_NEAR(to.x() - from.x(), 40, 0.5);
    EXPECT_NEAR(to.y() - from.y(), 0, 0.5);
    EXPECT_DOUBLE_EQ(drawn->scale(), 1);
    // The picture: the confirmation at 40 % of its run.
    harness->find("callSummaryConfirmation")->setProperty("progress", 0.4);
    snap("call_details_summary_feedback_confirming");
    for (const char* again : {"callSummaryFeedback_negative", "callSummaryFeedback_positive"})
        harness->click(again);
    face->giveFeedback(true);
    EXPECT_EQ(face->pendingFeedback(), "negative");
    EXPECT_EQ(AppStorage::instance().getCallSummaryFeedbackByCdrCallId("cdr-1")->feedback,
              "negative");

    advance(CallDetailsPanelFace::kConfirmation - 100ms, 100ms);
    EXPECT_EQ(face->pendingFeedback(), "negative") << "still confirming";
    advance(100ms, 100ms);
    EXPECT_EQ(face->pendingFeedback(), "");
    EXPECT_EQ(face->feedback(), "negative");
    ASSERT_TRUE(waitUntil([&] { return !shows("callSummaryFeedback_positive"); }));
    EXPECT_TRUE(shows("callSummaryFeedback_negative"));
    EXPECT_FALSE(shows("callSummaryConfirmation"));
    snap("call_details_summary_feedback_given");

    // A new panel over the same call shows the kept feedback and takes no other.
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitShows("callSummaryFeedback_negative"));
    EXPECT_FALSE(shows("callSummaryFeedback_positive"));
    EXPECT_FALSE(shows("callSummaryConfirmation"));
    ASSERT_TRUE(harness->click("callSummaryCopy"));
    EXPECT_EQ(copied.back(), pageData->summaries.front()->summary.value());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "Summary copied to the clipboard");
    EXPECT_EQ(std::count_if(
                  tracked.begin(), tracked.end(),
                  [](const std::string& t) { return t.rfind("call_summary_feedback", 0) == 0; }),
              1);

    // Closed while confirming: the next panel over that call shows the feedback given.
    openPanel(kSummaryPanel, recordedCall("cdr-2"));
    ASSERT_TRUE(waitShows("callSummaryFeedback_positive"));
    ASSERT_TRUE(harness->click("callSummaryFeedback_positive"));
    ASSERT_TRUE(waitShows("callSummaryConfirmation"));
    harness.reset();
    clock.runOutTimers();
    openPanel(kSummaryPanel, recordedCall("cdr-2"));
    face = harness->root()->findChild<CallDetailsPanelFace*>();
    ASSERT_TRUE(waitShows("callSummaryFeedback_positive"));
    EXPECT_EQ(face->feedback(), "positive");
    EXPECT_EQ(face->pendingFeedback(), "");
    EXPECT_FALSE(shows("callSummaryFeedback_negative"));
    EXPECT_FALSE(shows("callSummaryConfirmation"));
}

// A thumb given in another view of the same call while this panel showed both: the tap stores and
// reports nothing, and the panel shows the feedback stored.
TEST_F(CallDetailsPanels, AThumbAlreadyGivenElsewhereIsShownInsteadOfStoredAgain) {
    using call_details::CallDetailsPanelFace;
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitShows("callSummaryFeedback_positive"));
    auto* face = harness->root()->findChild<CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    RCallSummaryFeedback elsewhere;
    elsewhere.cdrCallId = "cdr-1";
    elsewhere.feedback = "negative";
    elsewhere.savedAt = clock.now();
    ASSERT_TRUE(AppStorage::instance().addCallSummaryFeedback(elsewhere));
    ASSERT_TRUE(harness->click("callSummaryFeedback_positive"));
    EXPECT_EQ(face->pendingFeedback(), "");
    EXPECT_EQ(face->feedback(), "negative");
    EXPECT_FALSE(shows("callSummaryConfirmation"));
    EXPECT_TRUE(std::none_of(tracked.begin(), tracked.end(), [](const std::string& t) {
        return t.rfind("call_summary_feedback", 0) == 0;
    }));
    EXPECT_EQ(AppStorage::instance().getCallSummaryFeedbackByCdrCallId("cdr-1")->feedback,
              "negative");
}

// The confirmation drawn at points of its run: its opacity, and the thumb's drift and size,
// follow their timing curves (checked against the toolkit's own cubic Bézier easing): the thumb
// up drifts left of where it starts, the thumb down right, from the origin given or else the
// area's centre. One picture of its frames over a summary.
TEST_F(CallDetailsScreens, TheFeedbackConfirmationFollowsItsCurves) {
    const QString path = home.path() + "/confirmation_frames.qml";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"(import QtQuick
import Vennari.Kit
import Vennari.CallDetails
Rectangle {
    color: Theme.surfaceMuted
    Grid {
        x: 8; y: 8; columns: 4; spacing: 8
        Repeater {
            model: [0.1, 0.3, 0.6, 0.86, 0.1, 0.3, 0.6, 0.86]
            Rectangle {
                id: area
                required property int index
                required property real modelData
                width: 88; height: 150; color: Theme.surface
                AppText {
                    x: 6; y: 6; width: parent.width - 12; wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption; color: Theme.textPrimary
                    text: "Dana asked for the renewal quote for 40 seats."
                }
                CallSummaryFeedbackOverlay {
                    anchors.fill: parent
                    progress: area.modelData
                    positive: area.index < 4
                    hasOrigin: true
                    originX: width / 2
                    originY: height - 24
                }
            }
        }
    }
    CallSummaryFeedbackOverlay {
        objectName: "probe"
        x: 20; y: 340; width: 200; height: 100
        progress: 0
        positive: true
    }
}
)");
    file.close();
    harness = std::make_unique<QuickHarness>();
    ASSERT_TRUE(harness->load(QUrl::fromLocalFile(path), {400, 460}));
    QQuickItem* probe = harness->find("probe");
    ASSERT_NE(probe, nullptr);
    QQuickItem* thumb = findItem(probe, "callSummaryConfirmationThumb");
    ASSERT_NE(thumb, nullptr);
    const auto curve = [](QPointF c1, QPointF c2, double t) {
        QEasingCurve easing(QEasingCurve::BezierSpline);
        easing.addCubicBezierSegment(c1, c2, QPointF(1, 1));
        return easing.valueForProgress(std::clamp(t, 0.0, 1.0));
    };
    struct Case {
        double progress;
        bool positive;
        bool origin;
    };
    const Case cases[] = {{0, true, true},     {0.11, false, true}, {0.22, true, false},
                          {0.3, false, false}, {0.5, true, true},   {0.6, false, true},
                          {0.72, true, false}, {0.8, false, true},  {0.93, true, true},
                          {1, false, false}};
    const QPointF origin(30, 120);  // below the area, as a thumb under the summary lies
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.progress) + (c.positive ? " up" : " down") +
                                 (c.origin ? " from the origin" : " from the centre");
        probe->setProperty("positive", c.positive);
        probe->setProperty("hasOrigin", c.origin);
        probe->setProperty("originX", origin.x());
        probe->setProperty("originY", origin.y());
        probe->setProperty("progress", c.progress);
        const double t = c.progress;
        const double fadeIn = curve({0, 0}, {0.58, 1}, t / 0.22);
        const double fadeOut = t > 0.72 ? curve({0.42, 0}, {1, 1}, (t - 0.72) / 0.28) : 0;
        const double travel = curve({0.215, 0.61}, {0.355, 1}, t / 0.6);
        EXPECT_NEAR(probe->opacity(), fadeIn * (1 - fadeOut), 0.002) << what;
        EXPECT_NEAR(thumb->scale(), 0.5 + 0.5 * travel, 0.002) << what;
        const QPointF start = c.origin ? origin : QPointF(100, 50);
        const QPointF centre = thumb->mapToItem(probe, QPointF(18, 18));
        EXPECT_NEAR(centre.x() - start.x(), (c.positive ? -40 : 40) * travel, 0.1) << what;
        EXPECT_NEAR(centre.y(), start.y(), 0.1) << what;
        EXPECT_DOUBLE_EQ(thumb->width(), 36) << what;
    }
    EXPECT_FALSE(probe->isEnabled()) << "it takes no pointer input";
    snap("call_details_summary_confirmation_frames");
}

// The panel shows the page's accepted note to read (no decision buttons), and a sheet opened
// without a note's text reads the call's note itself, whatever its status.
// While the service still produces the summary the panel says so; without one it says none
// was found; with no call's details open it says none is available.
TEST_F(CallDetailsPanels, TheSummaryPanelSaysWhenTheSummaryIsBeingProcessedOrNotFound) {
    answers = [](FakeCallDetailsData& d) {
        d.summaries = {summaryOf("IN_PROGRESS", "")};
        d.transcriptions = {std::nullopt};
    };
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitUntil([&] { return shows("callSummaryMissing"); }));
    EXPECT_EQ(harness->find("callSummaryMissing")->property("text").toString(),
              "Summary is being processed..");
    snap("call_details_summary_being_processed");
    answers = [](FakeCallDetailsData& d) { d.summaries = {std::nullopt}; };
    openPanel(kSummaryPanel);
    ASSERT_TRUE(waitUntil([&] {
        return shows("callSummaryMissing") &&
               harness->find("callSummaryMissing")->property("text").toString() ==
                   "Call summary not found";
    }));
    EXPECT_FALSE(shows("callSummaryText"));
    call_details::CallDetailsScope::of(&harness->engine())->clearHost(host.get());
    ASSERT_TRUE(waitUntil([&] {
        return harness->find("callSummaryMissing")->property("text").toString() ==
               "Call summary not available";
    }));
}

TEST_F(CallDetailsPanels, TheAutoNotePanelReadsTheCallsNote) {
    withAutoNotes = true;
    autoNotes.reads = {autoNoteWith("accepted", "**Next steps**\nSend the contract draft")};
    openPanel(kAutoNotePanel);
    auto* face = harness->root()->findChild<call_details::AutoNoteFace*>();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(waitShows("autoNoteEditor"));
    EXPECT_EQ(face->noteMode(), call_details::AutoNoteFace::NoteView);
    EXPECT_FALSE(shows("autoNoteAccept"));
    EXPECT_FALSE(shows("autoNoteClose")) << "the slide-up panel has its own close";
    ASSERT_NE(face->document(), nullptr);
    EXPECT_EQ(face->document()->textDocument()->toPlainText(),
              "Next steps\nSend the contract draft");
    snap("call_details_autonote_panel");
    ASSERT_TRUE(harness->click("autoNoteCopy"));
    EXPECT_EQ(copied.back(), "Next steps\nSend the contract draft");
    EXPECT_EQ(toasts.back(), "AI note copied to clipboard.");
    face->close();
    EXPECT_EQ(dismissals, 1);

    // Not an accepted note on the page: the sheet reads the note, and shows a deleted one's text.
    autoNotes.reads = {autoNoteWith("generated", ""), autoNoteWith("rejected", "Kept text")};
    openPanel(kAutoNotePanel);
    face = harness->root()->findChild<call_details::AutoNoteFace*>();
    ASSERT_TRUE(waitUntil([&] { return face->hasText(); }));
    EXPECT_EQ(face->document()->textDocument()->toPlainText(), "Kept text");
}

TEST_F(CallDetailsPanels, TranscriptionListsEachSpeakersParagraph) {
    openPanel(kTranscriptionPanel);
    auto* face = harness->root()->findChild<call_details::CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->paragraphs(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitUntil([&] { return face->count() == 2; }));
    EXPECT_FALSE(face->voicemail());
    EXPECT_TRUE(shows("transcriptionList"));
    EXPECT_TRUE(shows("transcriptionSpeakerLine"));
    const QModelIndex first = face->paragraphs()->index(0, 0);
    const QString firstTime =
        face->paragraphs()->data(first, face->paragraphs()->roleNames().key("time")).toString();
    EXPECT_EQ(harness->find("transcriptionSpeakerLine")->property("text").toString(),
              "Speaker 0, " + firstTime);
    snap("call_details_transcription_panel");
    ASSERT_TRUE(harness->click("transcriptionCopy"));
    // The call has no answer time: the copy's times count from 00:00:00.
    EXPECT_EQ(copied.back(),
              "Speaker 0,  00:00:00\nThanks for calling back, this is Dana.\n\n"
              "Speaker 1,  00:00:04\nHi Dana, I have the quote ready.");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "Transcription copied to the clipboard");
}

// While the service still produces the transcription the panel says so; without one it says
// there is none.
TEST_F(CallDetailsPanels, TheTranscriptionPanelSaysWhenItIsBeingProcessedOrNotAvailable) {
    struct Case {
        const char* what;
        std::optional<TranscriptionAnswer> answer;
        const char* shown;
    };
    const Case cases[] = {
        {"being produced", TranscriptionAnswer{"IN_PROGRESS", {}},
         "Transcription is being processed"},
        {"none", std::nullopt, "Transcription is\nnot available"},
    };
    for (const auto& c : cases) {
        answers = [&c](FakeCallDetailsData& d) {
            d.summaries = {std::nullopt};
            d.transcriptions = {c.answer};
        };
        openPanel(kTranscriptionPanel);
        ASSERT_TRUE(waitUntil([&] {
            return shows("transcriptionMissing") &&
                   harness->find("transcriptionMissing")->property("text").toString() == c.shown;
        })) << c.what
            << ": "
            << harness->find("transcriptionMissing")->property("text").toString().toStdString();
        EXPECT_FALSE(shows("transcriptionCopy")) << c.what;
    }
}

// An abandoned queue call's voicemail: the panel shows the caller's words without speaker or
// time lines (the shell's header names it a voicemail's).
TEST_F(CallDetailsPanels, AVoicemailsTranscriptionHasNoSpeakerLines) {
    Call call = recordedCall();
    call.interactionId = "int-7";
    call.status = "MISSED";
    call.vmRecordingUrl = "http://127.0.0.1:9/vm.wav";
    answers = [](FakeCallDetailsData& d) {
        d.voicemailText = R"([{"start":0,"end":3,"speaker":0,"num_words":4,
            "sentences":[{"start":0,"end":3,"text":"Hi, this is Dana."}]},
            {"start":3,"end":6,"speaker":0,"num_words":3,
            "sentences":[{"start":3,"end":6,"text":"Please call back."}]}])";
    };
    openPanel(kTranscriptionPanel, call);
    host->add(call_details::LoadVoicemailTranscriptionEvent{});
    auto* face = harness->root()->findChild<call_details::CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(waitUntil([&] { return face->count() == 2; }));
    EXPECT_TRUE(face->voicemail());
    EXPECT_TRUE(shows("transcriptionList"));
    EXPECT_FALSE(shows("transcriptionSpeakerLine"));
    snap("call_details_voicemail_transcription_panel");
}

// The page's HISTORICAL SUMMARY panel draws as the live call's does: none came, then each entry
// as its date, its time and agent, and its text, newest first; a copy of all of them.
TEST_F(CallDetailsPanels, EarlierCallsListTheContactsEarlierSummaries) {
    setenv("TZ", "XST-3", 1);
    tzset();
    answers = [](FakeCallDetailsData& d) { d.earlier = {}; };
    openPanel(kEarlierPanel);
    auto* face = harness->root()->findChild<call_details::CallDetailsPanelFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->earlierCalls(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    host->add(call_details::LoadEarlierCallsEvent{});
    ASSERT_TRUE(waitShows("historicalSummaryEmpty"));
    EXPECT_FALSE(shows("historicalSummaryLoading"));
    EXPECT_FALSE(shows("earlierCallsCopy"));
    snap("call_details_earlier_calls_none");

    HistoricalSummary a = summaryOf("COMPLETED", "Asked about pricing for 40 seats.");
    a.id = "cdr-a";
    a.createdAt = "2025-11-02T09:00:00.000Z";
    a.direction = Status{std::string("INBOUND")};
    HistoricalSummary b = summaryOf("COMPLETED", "Agreed on a two-week trial.");
    b.id = "cdr-b";
    b.createdAt = "2025-12-01T15:30:00.000Z";
    b.agent = historical_summary::Contact{std::string("Alex"), std::string("Morgan")};
    pageData->earlier = {a, b};
    host->add(call_details::LoadEarlierCallsEvent{});
    ASSERT_TRUE(waitUntil([&] { return face->count() == 2; }));
    EXPECT_TRUE(shows("historicalSummaryList"));
    EXPECT_FALSE(shows("historicalSummaryEmpty"));
    const auto row = [&](int i, const char* role) {
        auto* model = face->earlierCalls();
        return model->data(model->index(i), model->roleNames().key(role)).toString();
    };
    EXPECT_EQ(row(0, "date"), "01 December 2025");
    EXPECT_EQ(row(0, "timeAndAgent"), "6:30 pm | Alex Morgan");
    EXPECT_EQ(row(0, "summary"), "Agreed on a two-week trial.");
    EXPECT_EQ(row(1, "timeAndAgent"), "12:00 pm");
    snap("call_details_earlier_calls_panel");
    // All of them copied, newest first: date, time and agent, text; an empty line between.
    ASSERT_TRUE(harness->click("earlierCallsCopy"));
    ASSERT_FALSE(copied.empty());
    const auto& text = copied.back();
    EXPECT_EQ(text.rfind("01 December 2025\n", 0), 0u) << text;
    EXPECT_NE(text.find(" | Alex Morgan\nAgreed on a two-week trial.\n\n02 November 2025\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 34), "\nAsked about pricing for 40 seats.") << text;
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "Historical summary copied to the clipboard");
    unsetenv("TZ");
    tzset();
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
    EXPECT_EQ(face->status(), call_details::HistoricalSummaryFace::None);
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
