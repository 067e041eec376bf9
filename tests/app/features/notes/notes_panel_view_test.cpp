// The notes panel over the state holder and its fakes: categories loading and chosen, a draft
// kept during a call, saving after it, a failed save that keeps the panel and its note, and the
// question before a typed note is dropped. One screenshot per state
// (tests/screenshots/notes_*.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QTest>

#include "app/features/notes/bloc/notes_category_bloc.h"
#include "app/features/notes/presentation/notes_scope.h"
#include "app/features/notes/presentation/notes_sheet_face.h"
#include "tests/app/features/notes/notes_fakes.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Notes();

namespace vennari::notes {
namespace {

using vennari::test::QuickHarness;
using vennari::test::waitUntil;

const QUrl kPanel("qrc:/qt/qml/Vennari/Notes/NotesPanel.qml");

class NotesPage {
public:
    NotesPage() : bloc(world.ports()), deskPhone(world.ports(), "DeskPhoneBloc") {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Notes();
        NotesHooks hooks;
        hooks.request = [this] { return std::optional(request); };
        hooks.currentCall = [this]() -> std::optional<NotesCallFacts> {
            if (!callUp)
                return std::nullopt;
            return call;
        };
        hooks.crmIntegrationName = [this]() -> QCoro::Task<std::optional<std::string>> {
            if (holdCrm)
                co_await crmGate.wait();
            co_return std::optional<std::string>("Bullhorn");
        };
        hooks.ownLiveCall = [this](const std::string& callId) {
            asked.push_back(callId);
            return ownLive;
        };
        hooks.callChanges = [this](std::function<void()> changed) {
            callChanged = std::move(changed);
            return Subscription();
        };
        hooks.dismiss = [this] { ++dismissed; };
        hooks.deskPhoneCallInProgress = [this] { return deskPhoneUp; };
        hooks.deskPhoneChanges = [this](std::function<void()> changed) {
            deskPhoneChanged = std::move(changed);
            return Subscription();
        };
        hooks.deskPhoneNoteSaved = [this] { ++deskPhoneSaves; };
        hooks.track = [this](const std::string& event, const nlohmann::ordered_json&) {
            world.events.push_back(event);
        };
        NotesScope::attach(harness.engine(),
                           std::make_unique<NotesScope>(bloc, hooks, nullptr, &deskPhone));
        request.sessionId = "call-1";
        request.cdrCallId = "cdr-1";
        request.contactId = "contact-1";
        request.phoneNumber = "+14155550100";
        request.contactEntity = "CONTACT";
        call.connected = true;
        call.lumoraCallId = "call-1";
        call.contactId = "contact-1";
        call.phoneNumber = "+14155550100";
    }
    bool load() { return harness.load(kPanel, {390, 560}); }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    bool hidden(const char* name) { return harness.hidden(QString::fromLatin1(name)); }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    void type(const char* text) {
        item("notesField")->setProperty("text", QString::fromUtf8(text));
    }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("notes_") + name)));
    }
    NotesSheetFace* face() { return harness.root()->findChild<NotesSheetFace*>(); }
    bool loaded() {
        return waitUntil([&] { return face() && face()->categoryNames().size() == 3; });
    }

    test::NotesWorld world;
    NotesCategoryBloc bloc;
    NotesCategoryBloc deskPhone;
    QuickHarness harness;
    NotesPanelRequest request;
    NotesCallFacts call;
    bool callUp = true;
    bool holdCrm = false;
    vennari::test::Gate crmGate;
    std::function<void()> callChanged;
    int dismissed = 0;
    bool deskPhoneUp = false;
    std::function<void()> deskPhoneChanged;
    int deskPhoneSaves = 0;
    // The live feed's entry of the user's own call (contact, number), and the calls asked for.
    std::pair<std::string, std::string> ownLive;
    std::vector<std::string> asked;
};

TEST(NotesPanel, DuringACallKeepsADraftForTheNextOpening) {
    NotesPage page;
    page.holdCrm = true;
    ASSERT_TRUE(page.load());
    auto* face = page.face();
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->categoriesLoading());
    EXPECT_TRUE(page.shows("notesCategorySpinner"));
    page.screenshot("loading");

    page.crmGate.releaseWaiting();
    ASSERT_TRUE(page.loaded());
    EXPECT_EQ(face->categoryLabel(), "CATEGORY");
    EXPECT_EQ(face->categoryIndex(), 0);
    EXPECT_EQ(face->primaryLabel(), "Save Draft");
    EXPECT_FALSE(face->primaryEnabled());  // no note yet
    EXPECT_TRUE(page.hidden("notesCategorySpinner"));
    page.type("Wants a quote for 40 seats");
    EXPECT_TRUE(face->primaryEnabled());
    page.item("notesCategory")->setProperty("open", true);
    page.screenshot("categories");
    page.item("notesCategory")->setProperty("open", false);
    face->chooseCategory(2);
    EXPECT_EQ(face->categoryIndex(), 2);

    ASSERT_TRUE(page.click("notesPrimary"));
    EXPECT_EQ(page.dismissed, 1);
    EXPECT_TRUE(page.world.notes.empty());
    ASSERT_TRUE(page.bloc.state().draft);
    EXPECT_EQ(page.bloc.state().draft->callCategory, "Support");
    EXPECT_EQ(page.bloc.state().draft->notes, "Wants a quote for 40 seats");
    EXPECT_EQ(page.world.events,
              (std::vector<std::string>{"Select Notes Category", "Save Notes Draft"}));

    // Cancelling during the call neither asks nor drops the note.
    ASSERT_TRUE(page.click("notesCancel"));
    EXPECT_FALSE(face->confirmShown());
    EXPECT_EQ(page.dismissed, 2);
    EXPECT_EQ(page.bloc.state().manualNote, "Wants a quote for 40 seats");
    // The same panel up again after the call: it saves now.
    page.call.connected = false;
    ASSERT_TRUE(page.callChanged);
    page.callChanged();
    EXPECT_EQ(face->primaryLabel(), "Apply");
}

TEST(NotesPanel, AfterTheCallSavesNoteAndCategory) {
    NotesPage page;
    page.bloc.openFor("call-1", "");
    page.bloc.changeNote("  Call back on Monday ", test::callNote("Call back on Monday"));
    page.callUp = false;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.loaded());
    auto* face = page.face();
    EXPECT_EQ(face->startText(), "Call back on Monday");  // the draft, trimmed
    EXPECT_EQ(face->primaryLabel(), "Apply");
    EXPECT_TRUE(face->primaryEnabled());
    page.screenshot("after_call");

    ASSERT_TRUE(page.click("notesPrimary"));
    ASSERT_TRUE(waitUntil([&] { return page.dismissed == 1; }));
    ASSERT_EQ(page.world.notes.size(), 1u);
    const auto& saved = page.world.notes[0].note;
    EXPECT_EQ(saved.sessionId, "call-1");
    EXPECT_EQ(saved.contactId, "contact-1");
    EXPECT_EQ(saved.participantPhoneNumber, "+14155550100");
    EXPECT_EQ(saved.callCategory, "Sales");
    EXPECT_EQ(saved.notes, "Call back on Monday");
    EXPECT_EQ(page.world.callCategories.size(), 1u);
    EXPECT_EQ(page.world.toasts, std::vector<std::string>{NotesCategoryBloc::kSaved});
}

// A person clicks anywhere in the empty box, low down rather than on its first line, and types.
TEST(NotesPanel, AClickAnywhereInTheEmptyBoxTakesTheTyping) {
    NotesPage page;
    page.bloc.openFor("call-1", "");
    page.callUp = false;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.loaded());
    auto* box = page.item("notesFieldBox");
    ASSERT_NE(box, nullptr);
    const QPointF low = box->mapToScene(QPointF(box->width() / 2, box->height() * 0.8));
    QTest::mouseClick(&page.harness.view(), Qt::LeftButton, Qt::NoModifier, low.toPoint());
    for (const char c : std::string("Call back"))
        QTest::keyClick(&page.harness.view(), c);
    EXPECT_TRUE(page.item("notesField")->hasActiveFocus());
    EXPECT_EQ(page.item("notesField")->property("text").toString(), "Call back");
    EXPECT_TRUE(page.face()->primaryEnabled());
}

TEST(NotesPanel, AFailedSaveKeepsThePanelAndTheNote) {
    NotesPage page;
    page.world.noteAnswer = {false, "network down"};
    page.callUp = false;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.loaded());
    page.type("Send the contract draft");
    ASSERT_TRUE(page.click("notesPrimary"));
    ASSERT_TRUE(page.shows("notesFailure"));
    auto* face = page.face();
    EXPECT_EQ(face->failure(), NotesCategoryBloc::kNotSaved);
    EXPECT_EQ(page.dismissed, 0);
    EXPECT_EQ(page.item("notesField")->property("text").toString(), "Send the contract draft");
    EXPECT_TRUE(face->primaryEnabled());
    page.screenshot("save_failed");

    // A second try that works closes the panel.
    page.world.noteAnswer = {true, "Note saved"};
    ASSERT_TRUE(page.click("notesPrimary"));
    ASSERT_TRUE(waitUntil([&] { return page.dismissed == 1; }));
    EXPECT_EQ(page.world.notes.size(), 2u);
}

// Cancel, and the home screen's × and the tap beside the panel (the panel's close()), take the
// same path: after the call a typed note is asked about first; once it is given up the call
// details are handed the call (its record id), the holder emptied. Only Cancel is tracked.
TEST(NotesPanel, LeavingATypedNoteAfterTheCallAsksFirst) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "the panel's close" : "Cancel");
        NotesPage page;
        page.callUp = false;
        ASSERT_TRUE(page.load());
        ASSERT_TRUE(page.loaded());
        const auto leave = [&] {
            if (!byClose)
                return page.click("notesCancel");
            bool handled = false;
            return QMetaObject::invokeMethod(page.harness.root(), "close",
                                             Q_RETURN_ARG(bool, handled)) &&
                   handled;
        };
        page.type("Half a thought");
        ASSERT_TRUE(leave());
        ASSERT_TRUE(page.shows("notesConfirm"));
        EXPECT_EQ(page.item("notesConfirmText")->property("text").toString(),
                  NotesSheetFace::kLoseNote);
        if (!byClose)
            page.screenshot("confirm_discard");

        ASSERT_TRUE(page.click("notesConfirmNo"));
        EXPECT_TRUE(page.hidden("notesConfirm"));
        EXPECT_EQ(page.dismissed, 0);
        EXPECT_EQ(page.bloc.state().manualNote, "Half a thought");

        ASSERT_TRUE(leave());
        std::vector<NotesCategoryState> told;
        auto listening = page.bloc.listen([&](const NotesCategoryState& s) {
            if (s.outcome && s.outcome->handedOver)
                told.push_back(s);
        });
        ASSERT_TRUE(page.click("notesConfirmYes"));
        EXPECT_EQ(page.dismissed, 1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, NotesCategoryState::Kind::NoteSavedOrFailed);
        EXPECT_FALSE(told[0].outcome->success);
        EXPECT_EQ(told[0].cdrCallId, "cdr-1");
        EXPECT_TRUE(told[0].sessionId.empty());
        EXPECT_FALSE(told[0].manualNote);
        // Told once: the next call's panel opening hands nothing over again.
        page.bloc.openFor("sip-next", "");
        EXPECT_EQ(told.size(), 1u);
        EXPECT_FALSE(page.bloc.state().outcome);
        EXPECT_TRUE(page.world.notes.empty());
        const std::vector<std::string> tracked =
            byClose ? std::vector<std::string>{}
                    : std::vector<std::string>{"Cancel Notes", "Cancel Notes"};
        EXPECT_EQ(page.world.events, tracked);
    }
}

// The empty note box takes a click anywhere in it (its middle, far below the first line).
TEST(NotesPanel, AClickInTheEmptyNoteBoxPutsTheCaretInTheField) {
    NotesPage page;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.loaded());
    ASSERT_FALSE(page.item("notesField")->hasActiveFocus());
    ASSERT_TRUE(page.click("notesFieldBox"));
    EXPECT_TRUE(waitUntil([&] { return page.item("notesField")->hasActiveFocus(); }));
}

// During the call the panel's close keeps the note for the next opening, asking nothing.
TEST(NotesPanel, ClosingDuringTheCallKeepsTheNoteWithoutAsking) {
    NotesPage page;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.loaded());
    page.type("Mid-call thought");
    bool handled = false;
    ASSERT_TRUE(
        QMetaObject::invokeMethod(page.harness.root(), "close", Q_RETURN_ARG(bool, handled)));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(page.hidden("notesConfirm"));
    EXPECT_EQ(page.dismissed, 1);
    EXPECT_EQ(page.bloc.state().manualNote, "Mid-call thought");
    EXPECT_FALSE(page.bloc.state().outcome) << "handed to the call details during the call";
}

// After the call a note whose panel names no contact falls back to the live feed's entry of
// this call, asked for by its id; a draft typed for another call gives neither its contact nor
// its number.
TEST(NotesPanel, ANoteWithoutAContactTakesTheLiveFeedEntryOfItsOwnCallOnly) {
    struct Case {
        const char* name;
        std::string draftCall;  // the call the bloc's draft was typed for
        std::pair<std::string, std::string> ownLive;
        std::string contact, number;
    };
    const Case cases[] = {
        {"the live feed's entry", "call-2", {"c-9", "+14155550199"}, "c-9", "+14155550199"},
        {"no entry", "call-2", {}, "", ""},
        {"another call's draft", "desk-1", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesPage page;
        page.request.sessionId = "call-2";
        page.request.contactId.clear();
        page.request.phoneNumber.clear();
        page.ownLive = c.ownLive;
        page.callUp = false;
        auto draft = test::callNote("Typed before");
        draft.sessionId = c.draftCall;
        draft.contactId = c.draftCall == "call-2" ? "" : "demo-c1";
        page.bloc.changeNote("Typed before", draft);
        ASSERT_TRUE(page.load());
        ASSERT_TRUE(page.loaded());
        page.type("After the call");
        ASSERT_TRUE(page.click("notesPrimary"));
        ASSERT_TRUE(waitUntil([&] { return page.dismissed == 1; }));
        ASSERT_EQ(page.world.notes.size(), 1u);
        const auto& saved = page.world.notes[0].note;
        EXPECT_EQ(saved.sessionId, "call-2");
        EXPECT_EQ(saved.contactId.value_or(""), c.contact);
        EXPECT_EQ(saved.participantPhoneNumber.value_or(""), c.number);
        EXPECT_EQ(saved.notes, "After the call");
        EXPECT_EQ(page.asked, std::vector<std::string>{"call-2"});
    }
}

// The desk phone's call (known from the live feed alone) has notes of its own: a softphone
// call's typed note stays where it is, the draft is kept while the desk phone is busy, and after
// the call the note is saved for the desk-phone call, with the queue interaction's category.
TEST(NotesPanel, ADeskPhoneCallKeepsItsOwnNoteAndSavesItForThatCall) {
    NotesPage page;
    page.bloc.openFor("call-1", "");
    page.bloc.changeNote("The softphone call's note", test::callNote("The softphone call's note"));
    page.request = {};
    page.request.deskPhone = true;
    page.request.sessionId = "desk-1";
    page.request.cdrCallId = "cdr-desk-1";
    page.request.contactId = "k-9";
    page.request.phoneNumber = "+14155553000";
    page.request.contactEntity = "CONTACT";
    page.request.interactionId = "qi-7";
    page.deskPhoneUp = true;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.loaded());
    auto* face = page.face();
    EXPECT_EQ(face->startText(), "") << "the softphone call's note is not the desk phone's";
    EXPECT_EQ(face->primaryLabel(), "Save Draft");
    page.type("Asked for the renewal terms");
    face->chooseCategory(1);
    page.screenshot("desk_phone");
    ASSERT_TRUE(page.click("notesPrimary"));
    EXPECT_EQ(page.dismissed, 1);
    ASSERT_TRUE(page.deskPhone.state().draft);
    EXPECT_EQ(page.deskPhone.state().draft->sessionId, "desk-1");
    EXPECT_TRUE(page.world.notes.empty());

    // The call ends: the same panel now saves, for the desk-phone call.
    page.deskPhoneUp = false;
    ASSERT_TRUE(page.deskPhoneChanged);
    page.deskPhoneChanged();
    EXPECT_EQ(face->primaryLabel(), "Apply");
    ASSERT_TRUE(page.click("notesPrimary"));
    ASSERT_TRUE(waitUntil([&] { return page.dismissed == 2; }));
    ASSERT_EQ(page.world.notes.size(), 1u);
    const auto& saved = page.world.notes[0].note;
    EXPECT_EQ(saved.sessionId, "desk-1");
    EXPECT_EQ(saved.contactId, "k-9");
    EXPECT_EQ(saved.participantPhoneNumber, "+14155553000");
    EXPECT_EQ(saved.callCategory, "Renewal");
    EXPECT_EQ(saved.notes, "Asked for the renewal terms");
    EXPECT_EQ(page.world.queueCategories,
              (std::vector<std::pair<std::string, std::string>>{{"Renewal", "qi-7"}}));
    EXPECT_TRUE(page.world.callCategories.empty());
    EXPECT_EQ(page.deskPhoneSaves, 1);
    EXPECT_FALSE(page.deskPhone.state().manualNote) << "saved notes are cleared";
    EXPECT_EQ(page.bloc.state().manualNote, "The softphone call's note");
}

}  // namespace
}  // namespace vennari::notes
