// AI AutoNotes: the waits for the recording and for the note on a fake clock, accepting a
// generated note with the panel's save, and the panel's AI AutoNote section through its
// states. One screenshot per section state (tests/screenshots/notes_autonote_*.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QTest>

#include "app/features/notes/bloc/auto_note_polls.h"
#include "app/features/notes/bloc/notes_category_bloc.h"
#include "app/features/notes/presentation/notes_scope.h"
#include "app/features/notes/presentation/notes_sheet_face.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/notes/notes_fakes.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Qt's build generates these functions in the global namespace, so they have to be declared out
// here. Inside vennari::notes the same lines would name different functions that nothing defines.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Notes();

namespace vennari::notes {
namespace {

using namespace std::chrono_literals;
using vennari::test::QuickHarness;
using vennari::test::runTask;
using vennari::test::waitUntil;

// The text is handed on as given, so passing "" makes a note that exists but has nothing written
// in it yet. The id matches the "cdr-1" the tests ask for.
AutoNote noteWith(const char* status, const char* text = "## Summary\nWants a quote") {
    AutoNote note;
    note.userCallDataId = "cdr-1";
    note.status = status;
    note.autonote = text;
    return note;
}

// Runs a poll on the fake clock, stepping its pauses until it ends.
template <class T>
T finish(FakeClock& clock, QCoro::Task<T> task) {
    // The outer optional tells whether the task has ended, and T is its answer. When T is itself
    // an optional note, "ended with no note" and "still running" therefore stay distinct.
    auto result = std::make_shared<std::optional<T>>();
    // The lambda captures nothing: the task and the result slot are parameters, so the coroutine
    // frame holds both itself and its pointer to the slot cannot dangle.
    auto wrap = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    auto running = wrap(std::move(task), result);
    // A QCoro task runs at once up to its first suspension, so the first read has happened before
    // the clock moves, and each step then ends one pause. The limit of 100 is well above the
    // longest expected wait of 30 reads and keeps a poll that never ends from hanging the test.
    for (int step = 0; step < 100 && !*result; ++step)
        clock.advance(AutoNotePolls::kPause);
    // This check has to stay: the fallback below turns an unfinished wait into an empty T, which a
    // case that wants no note would accept as its answer.
    EXPECT_TRUE(result->has_value());
    return result->value_or(T{});
}

TEST(AutoNotePolls, TheNoteWaitEndsOnAFinalStatusOrAfterItsLastRead) {
    struct Case {
        const char* name;
        std::vector<std::optional<AutoNote>> answers;  // the last repeats
        int wantReads;
        std::optional<std::string> wantStatus;
    };
    // Only a generated or failed status ends the wait early, and the match ignores case while the
    // note keeps its own spelling: "Generated" comes back as written. Any other status is read
    // again until the 30th read, after which the result is empty rather than the last note seen.
    const Case cases[] = {
        {"generated in any case on the third read",
         {std::nullopt, noteWith("pending"), noteWith("Generated")},
         3,
         "Generated"},
        {"failed ends the wait", {noteWith("failed")}, 1, "failed"},
        {"rejected keeps it going to the end", {noteWith("rejected")}, 30, std::nullopt},
        {"pending to the end gives nothing", {noteWith("pending")}, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        int reads = 0;
        AutoNotePolls::Ports ports;
        ports.getAutonote =
            [&]([[maybe_unused]] std::string id) -> QCoro::Task<std::optional<AutoNote>> {
            // The index stops at the last answer. With three answers, reads 0, 1 and 2 take them
            // in turn; with a single one, all 30 reads get it.
            auto answer = c.answers[std::min<size_t>(size_t(reads), c.answers.size() - 1)];
            ++reads;
            co_return answer;
        };
        AutoNotePolls polls(clock, ports);
        const auto note = finish(clock, polls.pollAutonote("cdr-1"));
        EXPECT_EQ(reads, c.wantReads);
        EXPECT_EQ(note ? note->status : std::nullopt, c.wantStatus);
    }
}

TEST(AutoNotePolls, TheRecordingWaitTriesTenTimes) {
    // The number is the try on which the URL arrives. 0 stands for never, because tries is raised
    // before the comparison and so starts at 1.
    for (const int arrivesOn : {4, 0}) {
        SCOPED_TRACE(arrivesOn);
        FakeClock clock;
        int tries = 0;
        AutoNotePolls::Ports ports;
        ports.recordingUrl =
            [&]([[maybe_unused]] std::string id) -> QCoro::Task<std::optional<std::string>> {
            ++tries;
            if (tries == arrivesOn)
                co_return std::optional<std::string>("https://rec.example/a.mp3?sig=1");
            // An empty URL counts as "not there yet", just like no value, so the wait goes on.
            co_return std::optional<std::string>("");
        };
        AutoNotePolls polls(clock, ports);
        const auto url = finish(clock, polls.pollRecording("cdr-1"));
        EXPECT_EQ(tries, arrivesOn ? arrivesOn : 10);
        // A recording that never comes is reported as the text "not_found", not as an empty
        // result. The panel cases further down feed the same text to the panel.
        EXPECT_EQ(url, arrivesOn ? "https://rec.example/a.mp3?sig=1" : "not_found");
    }
    // A wait whose owner is gone stops at its next step.
    FakeClock clock;
    int tries = 0;
    AutoNotePolls::Ports ports;
    ports.recordingUrl =
        [&]([[maybe_unused]] std::string id) -> QCoro::Task<std::optional<std::string>> {
        ++tries;
        co_return std::nullopt;
    };
    // Held by pointer so that it can be destroyed while its task is suspended in a pause. The
    // clock and the ports are declared earlier and outlive it.
    auto polls = std::make_unique<AutoNotePolls>(clock, ports);
    auto running = polls->pollRecording("cdr-1");
    polls.reset();
    clock.advance(30s);
    // The one try is the read made as soon as the poll was called. Advancing the clock resumes
    // nothing that reads again.
    EXPECT_EQ(tries, 1);
}

// Adds the AutoNote calls to the shared notes world and records what was sent. The ports capture
// this, so a world must stay in place and outlive any bloc built from them.
struct AutoNoteWorld : test::NotesWorld {
    std::vector<std::tuple<std::string, std::string, std::string>> updates;
    NotesCategoryBloc::Answer updateAnswer{true, "success"};
    std::vector<std::string> created;
    // Starts from the base world's ports and replaces only the three AutoNote ones, so ordinary
    // notes, toasts and events are still recorded by the base.
    NotesCategoryBloc::Ports autoPorts() {
        auto p = ports();
        p.fetchTemplates = []() -> QCoro::Task<std::vector<NoteTemplate>> {
            co_return std::vector<NoteTemplate>{{"tpl-1", "Sales call"}, {"tpl-2", "Support"}};
        };
        p.createAutonote = [this](std::string templateId, std::string cdr,
                                  [[maybe_unused]] std::optional<std::string> contactId)
            -> QCoro::Task<std::optional<AutoNote>> {
            // Stored as "template call", for example "tpl-2 cdr-1", so one comparison checks both
            // ids. The answer is a pending note with no text, which means any text seen later must
            // have come from the poll.
            created.push_back(templateId + " " + cdr);
            co_return std::optional<AutoNote>(noteWith("pending", ""));
        };
        p.updateAutonote = [this](std::string text, std::string status,
                                  std::string cdr) -> QCoro::Task<NotesCategoryBloc::Answer> {
            updates.emplace_back(text, status, cdr);
            // Read at the time of the call, so a test can change updateAnswer after the ports have
            // been handed out.
            auto answer = updateAnswer;
            co_return answer;
        };
        return p;
    }
};

TEST(NotesCategoryBloc, ApplyAcceptsTheGeneratedAutoNoteWithItsEdits) {
    struct Case {
        const char* name;
        // Empty means the user changed nothing, and the text held in the bloc is sent instead.
        std::optional<std::string> edited;
        bool accepted;
        std::string wantText;
        std::vector<std::string> wantToasts;
    };
    const Case cases[] = {
        {"edited",
         "## Summary\nWants a quote by Friday",
         true,
         "## Summary\nWants a quote by Friday",
         {NotesCategoryBloc::kSaved}},
        {"as generated",
         std::nullopt,
         true,
         "## Summary\nWants a quote",
         {NotesCategoryBloc::kSaved}},
        {"refused",
         std::nullopt,
         false,
         "## Summary\nWants a quote",
         {NotesCategoryBloc::kAutoNoteNotSaved}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoNoteWorld world;
        // Only the answer to the AutoNote update differs between cases; the typed note is saved in
        // all three.
        world.updateAnswer = {c.accepted, c.accepted ? "success" : "fail"};
        NotesCategoryBloc bloc(world.autoPorts());
        bloc.openFor("call-1", "");
        runTask(bloc.fetchCategories("CONTACT", std::nullopt));
        bloc.changeNote("Call back", test::callNote("Call back"));
        bloc.setAutoNote(noteWith("generated"));
        // One call saves both the typed note and the AutoNote. The outcome follows the AutoNote's
        // answer: in the refused case it is a failure although the note was stored, and the only
        // toast is the refusal.
        const auto outcome = runTask(bloc.apply(test::callNote("Call back"), "cdr-1", c.edited));
        ASSERT_EQ(world.updates.size(), 1u);
        EXPECT_EQ(world.updates[0],
                  std::make_tuple(c.wantText, std::string("accepted"), std::string("cdr-1")));
        EXPECT_EQ(world.notes.size(), 1u);
        EXPECT_EQ(world.toasts, c.wantToasts);
        EXPECT_EQ(outcome.success, c.accepted);
        if (c.accepted) {
            EXPECT_FALSE(bloc.state().autoNote);  // reset after the save
        } else {
            // The note went through; the AI AutoNote stays for another try, the note does not.
            EXPECT_TRUE(bloc.state().hasGeneratedAutoNote());
            EXPECT_FALSE(bloc.state().isManualNoteNotEmpty());
            // The second try sends the AutoNote again, making two updates, but the stored notes
            // stay at one. Had the first apply left the typed note in place, it would be saved
            // twice.
            runTask(bloc.apply(test::callNote(""), "cdr-1", std::nullopt));
            EXPECT_EQ(world.notes.size(), 1u);
            EXPECT_EQ(world.updates.size(), 2u);
        }
    }
}

// Hosts the real panel in a QML engine over the fake world. Tests steer it through the public
// fields, which the hooks read when called, and through the two gates, which hold each poll until
// it is released.
class AutoNotePage {
public:
    AutoNotePage() : bloc(world.autoPorts()) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Notes();
        NotesHooks hooks;
        // Returns the member as it is at the time of the call. That is why the request can be
        // filled in after the scope is attached, and changed by a test before load().
        hooks.request = [this] { return std::optional(request); };
        hooks.currentCall = [this] {
            NotesCallFacts call;
            call.connected = true;
            call.lumoraCallId = "call-1";
            return callUp ? std::optional(call) : std::nullopt;
        };
        // Keeps the panel's callback so that a test can announce a call change itself. The
        // returned subscription is empty, so nothing clears callChanged.
        hooks.callChanges = [this](std::function<void()> changed) {
            callChanged = std::move(changed);
            return Subscription();
        };
        hooks.crmIntegrationName = []() -> QCoro::Task<std::optional<std::string>> {
            co_return std::nullopt;
        };
        hooks.dismiss = [this] { ++dismissed; };
        hooks.autoNoteAllowed = [] { return true; };
        hooks.hasActiveCalls = [this] { return activeCalls; };
        // The recording is read only after the gate opens. The captured this lives in the lambda,
        // not in the coroutine frame, so the stored hook must stay alive while a poll is waiting.
        hooks.pollRecording = [this]([[maybe_unused]] std::string id) -> QCoro::Task<std::string> {
            co_await recordingGate.wait();
            co_return recording;
        };
        hooks.pollAutonote =
            [this]([[maybe_unused]] std::string id) -> QCoro::Task<std::optional<AutoNote>> {
            co_await noteGate.wait();
            co_return finalNote;
        };
        // The scope has to be on the engine before load() creates the panel, which gets its bloc
        // and hooks from there.
        NotesScope::attach(harness.engine(), std::make_unique<NotesScope>(bloc, hooks));
        request.sessionId = "call-1";
        request.cdrCallId = "cdr-1";
        request.contactId = "contact-1";
        request.phoneNumber = "+14155550100";
        request.isRecorded = true;
    }
    bool load() {
        return harness.load(QUrl("qrc:/qt/qml/Vennari/Notes/NotesPanel.qml"), {390, 700});
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("notes_autonote_") + name)));
    }
    NotesSheetFace* face() { return harness.root()->findChild<NotesSheetFace*>(); }
    // Looks the face up afresh on each check, since it may not exist yet, and so also serves as
    // the wait for the panel to appear.
    bool phase(NotesSheetFace::AutoNotePhase want) {
        return waitUntil([&] { return face() && face()->autoNotePhase() == want; });
    }

    // The order matters: world is built before bloc, which takes its ports, and harness comes
    // after bloc so that the QML engine is torn down while the bloc still exists.
    AutoNoteWorld world;
    NotesCategoryBloc bloc;
    QuickHarness harness;
    NotesPanelRequest request;
    vennari::test::Gate recordingGate, noteGate;
    std::string recording = "https://rec.example/a.mp3";
    std::optional<AutoNote> finalNote = noteWith("generated");
    // Separate from callUp: this one answers whether any call is active, the other whether the
    // panel's own call is connected.
    bool activeCalls = false;
    bool callUp = false;  // the panel's call is connected
    std::function<void()> callChanged;
    int dismissed = 0;
};

TEST(NotesPanelAutoNote, WaitsGeneratesEditsAndAccepts) {
    AutoNotePage page;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.phase(NotesSheetFace::Waiting));
    auto* face = page.face();
    EXPECT_FALSE(face->generateEnabled());
    EXPECT_EQ(face->autoNoteMessage(), "Retrieving call recording. Please wait...");
    // The templates arrive from an asynchronous fetch that does not depend on the recording, so
    // they are listed while the panel is still waiting for it.
    ASSERT_TRUE(waitUntil([&] { return face->templateNames().size() == 2; }));
    EXPECT_EQ(face->templateIndex(), 0);
    page.screenshot("waiting");

    page.recordingGate.releaseWaiting();
    ASSERT_TRUE(page.phase(NotesSheetFace::Ready));
    EXPECT_TRUE(face->generateEnabled());
    EXPECT_EQ(face->primaryLabel(), "Apply");
    EXPECT_FALSE(face->primaryEnabled());  // no category, no note, no AI AutoNote yet
    // Picks the second template, so the "tpl-2" checked below proves that the choice reaches the
    // request and not just the default index 0.
    face->chooseTemplate(1);
    ASSERT_TRUE(page.click("autoNoteGenerate"));
    ASSERT_TRUE(page.phase(NotesSheetFace::Generating));
    EXPECT_EQ(page.world.created, std::vector<std::string>{"tpl-2 cdr-1"});
    EXPECT_EQ(page.world.events.back(), "Request AI AutoNote");
    page.screenshot("generating");

    page.noteGate.releaseWaiting();
    ASSERT_TRUE(page.phase(NotesSheetFace::Generated));
    EXPECT_EQ(face->autoNoteText(), "## Summary\nWants a quote");
    EXPECT_EQ(face->primaryLabel(), "Accept and Save");
    EXPECT_TRUE(face->primaryEnabled());
    // Set on the field itself, as an edit would leave it. The update recorded after the click must
    // carry this text and not the generated one.
    page.item("autoNoteField")
        ->setProperty("text", QStringLiteral("## Summary\nWants a quote by Friday"));
    page.screenshot("generated");

    ASSERT_TRUE(page.click("notesPrimary"));
    ASSERT_TRUE(waitUntil([&] { return page.dismissed == 1; }));
    ASSERT_EQ(page.world.updates.size(), 1u);
    EXPECT_EQ(std::get<0>(page.world.updates[0]), "## Summary\nWants a quote by Friday");
    EXPECT_EQ(std::get<1>(page.world.updates[0]), "accepted");
    EXPECT_TRUE(page.world.notes.empty());  // no note was typed
}

TEST(NotesPanelAutoNote, AFailedAcceptKeepsTheEdits) {
    AutoNotePage page;
    // Works after the page is built because the port reads the answer on each call.
    page.world.updateAnswer = {false, "fail"};
    page.recording = "https://rec.example/a.mp3";
    ASSERT_TRUE(page.load());
    page.recordingGate.releaseWaiting();
    ASSERT_TRUE(page.phase(NotesSheetFace::Ready));
    ASSERT_TRUE(page.click("autoNoteGenerate"));
    page.noteGate.releaseWaiting();
    ASSERT_TRUE(page.phase(NotesSheetFace::Generated));
    page.item("autoNoteField")->setProperty("text", QStringLiteral("Edited by hand"));
    ASSERT_TRUE(page.click("notesPrimary"));
    // The save is asynchronous, so the failure text is the sign that it has ended. Checking
    // dismissed before that would pass even if the panel were about to close.
    ASSERT_TRUE(waitUntil([&] { return !page.face()->failure().isEmpty(); }));
    EXPECT_EQ(page.face()->failure(), NotesCategoryBloc::kAutoNoteNotSaved);
    EXPECT_EQ(page.dismissed, 0);
    EXPECT_EQ(page.item("autoNoteField")->property("text").toString(), "Edited by hand");
    EXPECT_EQ(page.face()->primaryLabel(), "Accept and Save");
    page.screenshot("accept_failed");
}

TEST(NotesPanelAutoNote, EndsWithAMessageWhenNoNoteComes) {
    struct Case {
        const char* name;
        std::string recording;
        std::optional<AutoNote> finalNote;
        NotesSheetFace::AutoNotePhase wantPhase;
        const char* wantMessage;
        // Null takes no screenshot: the third case ends in the same phase with the same message as
        // the second.
        const char* shot;
    };
    const Case cases[] = {
        {"no recording", "not_found", std::nullopt, NotesSheetFace::Unavailable,
         "Call recording could not be fetched. Please try again later.", "unavailable"},
        {"the wait ran out", "https://rec.example/a.mp3", std::nullopt, NotesSheetFace::Failed,
         "Unable to generate AI AutoNote", "failed"},
        {"the service failed", "https://rec.example/a.mp3", noteWith("failed", ""),
         NotesSheetFace::Failed, "Unable to generate AI AutoNote", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoNotePage page;
        page.recording = c.recording;
        page.finalNote = c.finalNote;
        ASSERT_TRUE(page.load());
        page.recordingGate.releaseWaiting();
        // Without a recording the panel never becomes ready, so there is no generate step and no
        // poll for a note to release.
        if (c.recording != "not_found") {
            ASSERT_TRUE(page.phase(NotesSheetFace::Ready));
            ASSERT_TRUE(page.click("autoNoteGenerate"));
            page.noteGate.releaseWaiting();
        }
        ASSERT_TRUE(page.phase(c.wantPhase));
        EXPECT_EQ(page.face()->autoNoteMessage(), c.wantMessage);
        EXPECT_FALSE(page.face()->generateEnabled());
        if (c.shot)
            page.screenshot(c.shot);
    }
}

// A panel opened during a call that was not recorded: once the call is over there is no
// recording to write an AI AutoNote from, so none is offered.
TEST(NotesPanelAutoNote, AnUnrecordedCallOffersNoAutoNoteOnceItEnds) {
    AutoNotePage page;
    page.request.isRecorded = false;
    page.callUp = true;
    page.activeCalls = true;
    ASSERT_TRUE(page.load());
    // Ready is reached although recordingGate is never released here: during a connected call the
    // panel does not wait for a recording.
    ASSERT_TRUE(page.phase(NotesSheetFace::Ready));
    EXPECT_FALSE(page.face()->generateEnabled()) << "not during the call";
    // Both flags change before the callback runs, because the panel asks the hooks for the current
    // state when it is told of a change.
    page.callUp = false;
    page.activeCalls = false;
    // Calling an empty std::function throws, so the test stops here if the panel never registered
    // for call changes.
    ASSERT_TRUE(page.callChanged);
    page.callChanged();
    // Checked without waiting: the phase must already have changed by the time the callback
    // returns.
    EXPECT_EQ(page.face()->autoNotePhase(), NotesSheetFace::Unavailable);
    EXPECT_FALSE(page.face()->generateEnabled());
}

}  // namespace
}  // namespace vennari::notes
