// The assistant panel over a scope built from fakes: the empty conversation, a prompt chip
// staged and sent, a typed question with its typing indicator and its answer of every card
// kind, a failed answer, and the notice of an account without the assistant. Screenshots:
// tests/screenshots/assistant_*.png.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/presentation/assistant_panel_face.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/assistant/presentation/assistant_fakes.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Assistant();

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The panel as the home screen makes it: for one contact and number.
constexpr const char* kPanelHost =
    "import QtQuick\n"
    "import Vennari.Assistant\n"
    "InsightsPanel { contactId: \"demo-contact-1\"; phoneNumber: \"+15550100\" }\n";

class PanelView {
public:
    // `calls`: the call state holder the panel follows; none: the panel never sees a call.
    explicit PanelView(bool enabled = true, bool withCommands = false,
                       callbloc::CallBloc* calls = nullptr, std::string name = "Dana Reyes",
                       const PanelCallSource* liveCalls = nullptr) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Assistant();
        HistoricalSignalsCubit::resetSharedForTesting();
        // The calls of another test are not this panel's to resume.
        CallLifecycleMemory::instance().resetForTesting();
        AssistantParts parts;
        parts.clock = &clock;
        parts.enabled = [enabled] { return enabled; };
        parts.dataSource = [this] {
            ++panelsOpened;
            return service;
        };
        parts.contactName = [name](const std::string&) { return name; };
        parts.calls = calls;
        parts.liveCalls = liveCalls;
        parts.contact = [this](const std::string&) { return stored; };
        parts.dismiss = [this] { ++dismissed; };
        parts.track = [this](const std::string& contactId, const std::string& event,
                             const KestraAnalytics::Fields& fields) {
            tracked.push_back({contactId, event, fields});
        };
        if (withCommands) {
            parts.callContact = [this](const std::string& id, const std::string& number,
                                       const std::string& name) {
                commands.push_back("call|" + id + "|" + number + "|" + name);
            };
            parts.messageContact = [this](const std::string& id, const std::string& name,
                                          const std::string& number, const std::string& draft) {
                commands.push_back("message|" + id + "|" + name + "|" + number + "|" + draft);
            };
            parts.addNote = [this](const std::string& id, const std::string& number,
                                   const std::string& body, const std::string& cdrCallId,
                                   const std::string& interactionId) {
                commands.push_back("note|" + id + "|" + number + "|" + body + "|" + cdrCallId +
                                   "|" + interactionId);
            };
        }
        parts.copyText = [this](const std::string& text) { copied.push_back(text); };
        parts.chooseSavePath = [this](std::string title, std::string name,
                                      std::string) -> QCoro::Task<std::optional<std::string>> {
            saveAsked.push_back(title + "|" + name);
            co_return std::nullopt;
        };
        AssistantScope::attach(harness.engine(),
                               std::make_unique<AssistantScope>(std::move(parts)));
    }
    ~PanelView() {
        HistoricalSignalsCubit::resetSharedForTesting();
        CallLifecycleMemory::instance().resetForTesting();
    }

    bool load() {
        QFile file(dir.filePath("Host.qml"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(kPanelHost);
        file.close();
        return harness.load(QUrl::fromLocalFile(file.fileName()), QSize(440, 760));
    }
    AssistantPanelFace* face() { return harness.root()->findChild<AssistantPanelFace*>(); }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    // The colour the header's gradient starts with.
    QString headerTint() {
        auto* header = item("insightsHeader");
        return header ? header->property("tintStart").value<QColor>().name() : QString();
    }
    bool shows(const char* name) {
        return test::waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    void type(const char* text) {
        const QString typed = QString::fromLatin1(text);
        auto* input = item("insightsInput");
        input->forceActiveFocus();
        for (const QChar c : typed)
            QTest::keyClick(&harness.view(), c.toLatin1());
    }
    void enter() { QTest::keyClick(&harness.view(), Qt::Key_Return); }
    QString input() { return item("insightsInput")->property("text").toString(); }
    // Runs the post-call work still waiting on the test's clock to its end (the transcription
    // failed, the call's length given up on), so that none of it outlives the test.
    void finishPostCallWork() {
        service->transcription = TranscriptionStatus::failed;
        for (int i = 0; i < 60; ++i)
            clock.advance(30s);
    }
    // Lets the answer arrive on the test's clock, then the view draw it.
    void answer() {
        clock.advance(400ms);
        ASSERT_TRUE(harness.framesDrawn());
    }
    // After the icons' canvases have painted.
    QString screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        return harness.screenshot(QString::fromLatin1(name));
    }

    FakeClock clock;
    QTemporaryDir dir;
    test::QuickHarness harness;
    std::shared_ptr<test::FakeAssistant> service = std::make_shared<test::FakeAssistant>(clock);
    int dismissed = 0;
    struct Tracked {
        std::string contactId;
        std::string event;
        KestraAnalytics::Fields fields;
    };
    std::vector<Tracked> tracked;
    std::vector<std::string> commands;
    std::vector<std::string> copied;
    std::vector<std::string> saveAsked;  // "dialog title|suggested name"
    int panelsOpened = 0;                // each opening of the panel's holders takes a data source
    // The stored contact the context strip reads; none unless a test gives one.
    std::optional<Contact> stored;
};

TEST(AssistantPanelView, AChipIsStagedInTheInputAndSentAsThatChipOnlyWhileUnchanged) {
    PanelView view;
    view.service->answer = test::everyCardKind();
    view.service->history = CallLogsHistoricalSignalsResult{3, "Yesterday"};
    view.service->report = ReportSentimentTotals{3, 0.7, "Positive"};
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.shows("insightsEmpty"));
    // The history strip pulses until its figures are in.
    EXPECT_TRUE(view.face()->historyLoading());
    EXPECT_TRUE(view.shows("pulsingDots"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_history_loading")));
    view.answer();
    EXPECT_FALSE(view.face()->historyLoading());
    EXPECT_EQ(view.face()->sentiment(), "Positive");
    EXPECT_EQ(view.face()->sentimentTone(), AssistantPanelFace::TonePositive);
    EXPECT_EQ(view.face()->lastContact(), "Yesterday");
    EXPECT_FALSE(view.item("historyStrip")->property("loading").toBool());
    EXPECT_EQ(view.item("historyStrip")->property("sentiment"), "Positive");
    EXPECT_EQ(view.item("historySentiment")->property("valueColor").value<QColor>(),
              QColor("#1f8a4c"))
        << "a positive sentiment reads green";
    EXPECT_EQ(view.item("insightsTitle")->property("text"), "Zaderarid Insights");
    EXPECT_EQ(view.item("insightsHint")->property("text"),
              "Ask Zaderarid Anything about this contact");
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_panel_empty")));

    ASSERT_TRUE(view.harness.click("promptChip_summary"));
    EXPECT_EQ(view.input(), "Give me a complete summary of all conversations with this contact");
    EXPECT_TRUE(view.item("promptChip_summary")->property("active").toBool());
    EXPECT_FALSE(view.item("promptChip_sentiment")->property("active").toBool());
    ASSERT_TRUE(view.harness.click("insightsSend"));
    EXPECT_EQ(view.input(), "") << "the input clears once sent";
    ASSERT_EQ(view.service->asked.size(), 1u);
    EXPECT_EQ(view.service->asked[0],
              "summary|Give me a complete summary of all conversations with this contact");
    EXPECT_TRUE(view.shows("typingIndicator"));
    EXPECT_EQ(view.face()->busy(), true);
    EXPECT_EQ(view.item("insightsSend")->opacity(), 0.4) << "dimmed while the answer comes";
    view.harness.click("insightsSend");
    EXPECT_EQ(view.service->asked.size(), 1u) << "the busy send button does nothing";
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_typing_indicator")));
    view.answer();
    EXPECT_TRUE(view.item("promptChip_summary")->property("active").toBool())
        << "the answered chip stays marked";

    // An edited chip prompt is a question of its own and unmarks the chip.
    ASSERT_TRUE(view.harness.click("promptChip_activity"));
    EXPECT_TRUE(view.item("promptChip_activity")->property("active").toBool());
    view.type("!");
    EXPECT_FALSE(view.item("promptChip_activity")->property("active").toBool());
    view.enter();
    ASSERT_EQ(view.service->asked.size(), 2u);
    EXPECT_EQ(view.service->asked[1],
              "custom|Show me the complete activity timeline for this contact!");
    view.answer();

    // Blanks send nothing.
    view.type("   ");
    view.enter();
    EXPECT_EQ(view.service->asked.size(), 2u);
    EXPECT_EQ(view.input(), "   ");
}

TEST(AssistantPanelView, ATypedQuestionGetsEveryKindOfReplyCardAsPlainText) {
    PanelView view;
    view.service->answer = test::everyCardKind();
    ASSERT_TRUE(view.load());
    view.type("who signs?");
    view.enter();
    ASSERT_TRUE(view.shows("typingIndicator"));
    view.answer();
    // The answer from its top (the list keeps its newest rows in view).
    auto* list = view.item("insightsConversationList");
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    ASSERT_TRUE(view.shows("conversationRow_card_0"));
    EXPECT_EQ(view.item("typingIndicator"), nullptr);
    EXPECT_EQ(view.face()->exchange(), AssistantPanelFace::ExchangeLoaded);
    EXPECT_EQ(list->property("count").toInt(), 9);
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_reply_cards")));
    // The newest rows are in view: the plan and the last card.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(view.shows("conversationRow_card_3"));
    EXPECT_TRUE(view.shows("callPlanTracker") || view.shows("conversationRow_card_2"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_reply_cards_end")));

    // What looks like markup in the service's texts is drawn as its characters.
    auto* last = view.item("conversationRow_card_3");
    auto* title = test::findItem(last, QStringLiteral("replyCardTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text"), "<b>Not bold</b> <img src=x>");
    EXPECT_EQ(title->property("textFormat").toInt(), 0) << "Text.PlainText";
}

// A card's actions under its rule: Copy puts the card's title and body on the clipboard and
// says "Copied" for a moment, Export asks where to save the card's page, each reported with the
// card; a label the card cannot run is not drawn.
TEST(AssistantPanelView, ACardsCopyAndExportTakeThatCard) {
    PanelView view;
    auto answer = test::everyCardKind();
    answer.groups[0].cards[0].actions = {"Copy", "Export", "Share"};
    answer.groups[0].cards[1].actions = {" download "};
    view.service->answer = answer;
    ASSERT_TRUE(view.load());
    view.type("who signs?");
    view.enter();
    view.answer();
    // The first cards in view: the list keeps its newest rows there.
    QMetaObject::invokeMethod(view.item("insightsConversationList"), "positionViewAtBeginning");
    ASSERT_TRUE(view.shows("replyCardAction_0_1"));
    EXPECT_EQ(view.item("replyCardAction_0_2"), nullptr) << "Share runs nothing";
    auto label = [&](const char* name) { return view.item(name)->property("text").toString(); };
    EXPECT_EQ(label("replyCardActionLabel_0_0"), "Copy");
    EXPECT_EQ(label("replyCardActionLabel_1_0"), "download");
    // The cards have come in and the meter has filled.
    auto* meterCard = test::findItem(view.item("conversationRow_card_1"), "replyCard");
    ASSERT_NE(meterCard, nullptr);
    // A picture of the meter filling (its card at the top of the list), when the frames come
    // often enough to catch it halfway.
    auto* list = view.item("insightsConversationList");
    list->setProperty("contentY", view.item("conversationRow_card_1")->y());
    if (test::waitUntil(
            [&] {
                const auto fill = meterCard->property("fill").toReal();
                return fill > 0.2 && fill < 0.8;
            },
            2s))
        view.harness.screenshot("assistant_reply_card_meter_filling");
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    EXPECT_TRUE(test::waitUntil([&] { return meterCard->property("fill").toReal() == 1.0; }, 5s));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_reply_card_actions")));

    const auto before = view.tracked.size();
    ASSERT_TRUE(view.harness.click("replyCardAction_0_0"));
    ASSERT_EQ(view.copied.size(), 1u);
    EXPECT_EQ(view.copied[0],
              "Conversation summary\nDana wants per-seat pricing before Friday.\nA lone  stays "
              "text.");
    EXPECT_EQ(label("replyCardActionLabel_0_0"), "Copied");
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_reply_card_copied")));
    EXPECT_TRUE(test::waitUntil([&] { return label("replyCardActionLabel_0_0") == "Copy"; }, 3s));

    ASSERT_TRUE(view.harness.click("replyCardAction_0_1"));
    ASSERT_TRUE(test::waitUntil([&] { return !view.saveAsked.empty(); }));
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(view.clock.now().time_since_epoch())
            .count();
    EXPECT_EQ(view.saveAsked[0], "Conversation summary|kestra-conversation-summary-call-" +
                                     std::to_string(millis) + ".html");
    EXPECT_EQ(label("replyCardActionLabel_0_1"), "Export");
    // The second card's, below the fold: by its place in the answer.
    EXPECT_FALSE(view.face()->cardAction(1, " download "));
    ASSERT_TRUE(test::waitUntil([&] { return view.saveAsked.size() == 2; }));
    EXPECT_EQ(view.saveAsked[1].substr(0, view.saveAsked[1].find("-call-")),
              "Overall Sentiment|kestra-overall-sentiment");

    std::vector<std::string> reported;
    for (size_t i = before; i < view.tracked.size(); ++i)
        if (view.tracked[i].event == "Insight Prompt Answer Copy/Export")
            reported.push_back(view.tracked[i].fields.extra.dump());
    EXPECT_EQ(reported,
              (std::vector<std::string>{R"({"action":"copy","card_title":"Conversation summary"})",
                                        R"({"action":"export"})", R"({"action":"export"})"}));
}

// The home screen hands the panel another contact and then its number: the holders are opened
// once for the two, with both.
TEST(AssistantPanelView, AnotherContactAndItsNumberOpenTheHoldersOnce) {
    PanelView view;
    ASSERT_TRUE(view.load());
    ASSERT_EQ(view.panelsOpened, 1);
    auto* panel = view.harness.root();
    panel->setProperty("contactId", "demo-contact-2");
    panel->setProperty("phoneNumber", "+15550111");
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_TRUE(test::waitUntil([&] { return view.panelsOpened == 2; }));
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_EQ(view.panelsOpened, 2);
    EXPECT_EQ(view.face()->contextName(), "+15550111");
}

// The input is a box of one to four lines: it grows with the text up to four lines and then
// scrolls, Shift+Enter breaks the line, Enter sends, and a 501st character is not taken.
TEST(AssistantPanelView, TheInputGrowsToFourLinesAndKeepsFiveHundredCharacters) {
    PanelView view;
    ASSERT_TRUE(view.load());
    auto* box = view.item("insightsInput")->parentItem()->parentItem()->parentItem();
    ASSERT_NE(box, nullptr);
    const auto oneLine = box->height();
    EXPECT_EQ(oneLine, 36);
    view.type("first line");
    QTest::keyClick(&view.harness.view(), Qt::Key_Return, Qt::ShiftModifier);
    view.type("second line");
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_EQ(view.input(), "first line\nsecond line");
    EXPECT_GT(box->height(), oneLine);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(&view.harness.view(), Qt::Key_Return, Qt::ShiftModifier);
        view.type("more");
    }
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_EQ(box->height(), 92) << "four lines at most";
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_input_four_lines")));
    view.enter();
    EXPECT_EQ(view.input(), "") << "Enter sent it";
    EXPECT_EQ(view.service->asked.size(), 1u);
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_EQ(box->height(), oneLine);

    view.type(std::string(501, 'x').c_str());
    EXPECT_EQ(view.input().size(), 500);
}

// A reply that carries the plan the service tracks draws it as the tracker: whose plan, the
// call type, a row per item with its mark and badge (a divider under all but the last), and
// the coverage, its bar growing to it once the card has come in.
TEST(AssistantPanelView, ATrackedCallPlanIsDrawnAsTheTrackerCard) {
    PanelView view;
    auto answer = test::everyCardKind();
    answer.groups = {answer.groups[1]};
    answer.groups[0].cards.clear();
    view.service->answer = answer;
    ASSERT_TRUE(view.load());
    view.type("how is my plan going?");
    view.enter();
    view.answer();
    ASSERT_TRUE(view.shows("callPlanTracker"));
    auto* tracker = view.item("callPlanTracker");
    const auto text = [&](QQuickItem* in, const char* name) {
        auto* found = test::findItem(in, QString::fromLatin1(name));
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text(tracker, "callPlanTrackerTitle"), "Your Call Plan · Dana Reyes");
    EXPECT_EQ(text(tracker, "callPlanTrackerType"), "📞 Sales Call");
    EXPECT_EQ(text(tracker, "callPlanTrackerCoverage"), "50%");
    const QStringList marks{"✓", "~", "○"};
    const QStringList labels{"📣 TEACH", "💡 LEARN", "✅ DESIRED OUTCOME"};
    for (int i = 0; i < 3; ++i) {
        auto* row = test::findItem(tracker, QStringLiteral("callPlanRow_%1").arg(i));
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(text(row, "callPlanRowMark"), marks[i]) << i;
        EXPECT_EQ(text(row, "callPlanRowLabel"), labels[i]) << i;
        EXPECT_EQ(test::findItem(row, QStringLiteral("callPlanRowDivider"))->isVisible(), i < 2)
            << i;
    }
    // The bar ends at half the track once the entrance and the growth have run.
    auto* bar = test::findItem(tracker, QStringLiteral("callPlanTrackerBar"));
    ASSERT_NE(bar, nullptr);
    auto* track = bar->parentItem();
    EXPECT_TRUE(test::waitUntil([&] { return tracker->opacity() == 1; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return bar->width() == track->width() * 0.5; }, 5s))
        << bar->width() << " of " << track->width();
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_call_plan_tracker")));
}

TEST(AssistantPanelView, AFailedAnswerIsTheNoticeNeverAMadeUpAnswer) {
    PanelView view;
    view.service->failWith = kAssistantFailedMessage;
    ASSERT_TRUE(view.load());
    view.type("anything new?");
    view.enter();
    view.answer();
    ASSERT_TRUE(view.shows("softNotice"));
    EXPECT_EQ(view.face()->exchange(), AssistantPanelFace::ExchangeError);
    EXPECT_EQ(view.item("conversationRow_card_0"), nullptr);
    auto* bubble = view.item("questionBubble");
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_error_reply")));

    // An answer with nothing in it is the same notice.
    view.service->failWith.reset();
    view.service->answer.reset();
    view.type("and now?");
    view.enter();
    view.answer();
    EXPECT_EQ(view.face()->exchange(), AssistantPanelFace::ExchangeError);
    EXPECT_TRUE(view.shows("softNotice"));
}

TEST(AssistantPanelView, TheSlashMenuListsWhatThePanelOffersAndRunsIt) {
    PanelView view(true, true);
    ASSERT_TRUE(view.load());
    view.type("/");
    ASSERT_TRUE(view.shows("slashMenu"));
    // Before a call there is nothing to note.
    EXPECT_NE(view.item("slashCommand_call"), nullptr);
    EXPECT_NE(view.item("slashCommand_message"), nullptr);
    EXPECT_EQ(view.item("slashCommand_note"), nullptr);
    // Each command's icon follows the command the row names.
    for (const auto& [row, icon] :
         {std::pair{"slashCommand_call", "phone"}, std::pair{"slashCommand_message", "messages"}}) {
        auto* glyph = view.item(row)->findChild<QQuickItem*>("slashCommandIcon");
        ASSERT_NE(glyph, nullptr) << row;
        EXPECT_EQ(glyph->property("name").toString(), icon) << row;
    }
    EXPECT_TRUE(view.item("slashCommand_call")->property("highlighted").toBool());
    QTest::keyClick(&view.harness.view(), Qt::Key_Down);
    EXPECT_TRUE(view.item("slashCommand_message")->property("highlighted").toBool());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_slash_menu")));
    QTest::keyClick(&view.harness.view(), Qt::Key_Down);
    EXPECT_TRUE(view.item("slashCommand_call")->property("highlighted").toBool()) << "wraps";

    // Enter on a word that is no command yet takes the highlighted row; /message waits for its
    // text and then sends it.
    view.type("me");
    ASSERT_TRUE(view.item("slashCommand_message")->property("highlighted").toBool());
    view.enter();
    EXPECT_EQ(view.input(), "/message ");
    EXPECT_TRUE(view.commands.empty());
    view.type("hello");
    view.enter();
    EXPECT_EQ(view.input(), "");
    EXPECT_EQ(view.commands,
              (std::vector<std::string>{"message|demo-contact-1|Dana Reyes|+15550100|hello"}));
    EXPECT_EQ(view.dismissed, 1) << "the panel closes for the conversation";
    EXPECT_FALSE(view.item("slashMenu")->isVisible());

    // /call runs at once; Escape hides the menu; a command not offered is dropped.
    view.type("/call");
    view.enter();
    EXPECT_EQ(view.commands.back(), "call|demo-contact-1|+15550100|Dana Reyes");
    view.type("/");
    ASSERT_TRUE(view.shows("slashMenu"));
    QTest::keyClick(&view.harness.view(), Qt::Key_Escape);
    EXPECT_FALSE(view.item("slashMenu")->isVisible());
    QTest::keyClick(&view.harness.view(), Qt::Key_Backspace);
    view.type("/note later");
    view.enter();
    EXPECT_EQ(view.input(), "");
    EXPECT_EQ(view.commands.size(), 2u);
    EXPECT_TRUE(view.service->asked.empty()) << "no command went to the assistant";

    // An unknown command is a question.
    view.type("/unknown text");
    view.enter();
    ASSERT_EQ(view.service->asked.size(), 1u);
    EXPECT_EQ(view.service->asked[0], "custom|/unknown text");
}

TEST(AssistantPanelView, WithoutTheAssistantThePanelSaysSoAndCloses) {
    PanelView view(false);
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.shows("assistantDisabledNotice"));
    EXPECT_FALSE(view.item("insightsPromptBar")->isVisible());
    EXPECT_FALSE(view.item("insightsConversation")->isVisible());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_disabled_notice")));
    ASSERT_TRUE(view.harness.click("assistantDisabledGotIt"));
    EXPECT_EQ(view.dismissed, 1);
    EXPECT_TRUE(view.service->asked.empty());

    // The header's back control closes the panel too.
    ASSERT_TRUE(view.harness.click("insightsClose"));
    EXPECT_EQ(view.dismissed, 2);
}

// A panel for a number without a contact has no history to ask for: its strip shows its
// figures as unknown instead of pulsing for ever.
TEST(AssistantPanelView, WithoutAContactTheHistoryStripDoesNotWaitForever) {
    PanelView view;
    ASSERT_TRUE(view.load());
    view.harness.root()->setProperty("contactId", "");
    ASSERT_TRUE(test::waitUntil([&] { return view.panelsOpened == 2; }));
    view.answer();
    view.answer();
    EXPECT_FALSE(view.face()->historyLoading());
    EXPECT_FALSE(view.item("historyStrip")->property("loading").toBool());
    EXPECT_EQ(view.face()->totalCalls(), "—");
    EXPECT_EQ(view.face()->lastContact(), "—");
    ASSERT_TRUE(view.harness.framesDrawn());
    auto* dots = view.item("pulsingDots");
    EXPECT_TRUE(!dots || !dots->isVisible());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_history_without_contact")));
}

// The panel's analytics events carry what its holders know: the history's figures here (no
// call, no summary, no plan).
TEST(AssistantPanelView, ThePanelsEventsCarryTheHistoryFigures) {
    PanelView view(true, true);
    view.service->history = CallLogsHistoricalSignalsResult{3, "Yesterday"};
    view.service->report = ReportSentimentTotals{3, 0.7, "Positive"};
    ASSERT_TRUE(view.load());
    view.answer();
    ASSERT_FALSE(view.face()->historyLoading());
    ASSERT_TRUE(view.harness.click("promptChip_sentiment"));
    view.enter();
    view.answer();
    ASSERT_TRUE(view.harness.click("insightsFooterCall"));
    std::vector<std::string> events;
    for (const auto& t : view.tracked) {
        if (t.event.rfind("Quick Insights", 0) != 0 && t.event != "Initiate Call" &&
            t.event != "Ask RE Vuvoruzov Query Submitted")
            continue;  // the prompt holder's own events
        events.push_back(t.event);
        SCOPED_TRACE(t.event);
        EXPECT_EQ(t.contactId, "demo-contact-1");
        EXPECT_EQ(t.fields.callTotal, std::optional<std::string>("3 calls · 3 months"));
        EXPECT_EQ(t.fields.lastContact, std::optional<std::string>("Yesterday"));
        EXPECT_EQ(t.fields.sentimentLabel, std::optional<std::string>("Positive"));
        EXPECT_EQ(t.fields.sentimentValue, std::optional<double>(0.7));
        EXPECT_EQ(t.fields.cdrCallId, std::nullopt);
        EXPECT_EQ(t.fields.pageSource, "kestraInsightsPanel");
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"Quick Insights Click Sentiment",
                                        "Ask RE Vuvoruzov Query Submitted", "Initiate Call"}));
}

// The footer: the disclaimer always, and before a call the button that calls the contact,
// only where calling works.
TEST(AssistantPanelView, TheFooterOffersTheCallOnlyWhereItWorksAndSaysTheAnswersMayBeWrong) {
    for (const bool withCommands : {true, false}) {
        SCOPED_TRACE(withCommands);
        PanelView view(true, withCommands);
        ASSERT_TRUE(view.load());
        ASSERT_TRUE(view.shows("insightsDisclaimer"));
        EXPECT_TRUE(view.item("insightsDisclaimer")
                        ->property("text")
                        .toString()
                        .endsWith(" is AI and can make mistakes, please double-check responses."));
        EXPECT_FALSE(view.item("insightsGoToCallDetails")->isVisible());
        if (!withCommands) {
            EXPECT_FALSE(view.item("insightsFooterCall")->isVisible());
            continue;
        }
        ASSERT_TRUE(view.shows("insightsFooterCall"));
        EXPECT_EQ(view.item("insightsFooterCall")->property("text"), "Call Dana Reyes");
        EXPECT_TRUE(QFile::exists(view.screenshot("assistant_panel_footer")));
        ASSERT_TRUE(view.harness.click("insightsFooterCall"));
        EXPECT_EQ(view.commands,
                  std::vector<std::string>{"call|demo-contact-1|+15550100|Dana Reyes"});
        EXPECT_EQ(view.dismissed, 1);
    }
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

TEST(AssistantPanelView, TheCompletedCallBannerWithAndWithoutItsLength) {
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Assistant();
    QTemporaryDir dir;
    QFile file(dir.filePath("Banner.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "import QtQuick\nimport Vennari.Assistant\nColumn {\n"
        "  width: 440\n"
        "  CallCompletedBanner { width: 440; meta: \"Dana Reyes · (555) 555-0100 · Ended"
        " 2 min ago\"; length: \"04:05\" }\n"
        "  CallCompletedBanner { objectName: \"bare\"; width: 440; meta: \"Contact · Ended"
        " just now\"; length: \"\" }\n}\n");
    file.close();
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(file.fileName()), QSize(440, 112)));
    const auto badges =
        harness.root()->findChildren<QQuickItem*>(QStringLiteral("callLengthBadge"));
    ASSERT_EQ(badges.size(), 2);
    EXPECT_TRUE(badges[0]->isVisible());
    EXPECT_FALSE(badges[1]->isVisible()) << "no length, no badge";
    EXPECT_TRUE(harness.framesDrawn(2));  // the banners' drawn icons paint a frame later
    EXPECT_TRUE(QFile::exists(harness.screenshot("assistant_call_completed_banner")));
}

// In a call the header names the party; one without a stored name by its number, written as
// every screen writes numbers.
TEST(AssistantPanelView, InACallTheHeaderNamesThePartyOrItsFormattedNumber) {
    for (const std::string name : {"Dana Reyes", ""}) {
        SCOPED_TRACE(name);
        test::CallBlocWorld world;
        PanelView view(true, false, world.bloc.get(), name);
        ASSERT_TRUE(view.load());
        const std::string number = "+14155550123";
        view.harness.root()->setProperty("phoneNumber", QString::fromStdString(number));
        ASSERT_TRUE(test::waitUntil([&] { return view.panelsOpened == 2; }));
        world.layer.newCall("c1", sip::CallDirectionEnum::OUTBOUND, number, "cdr-1");
        world.layer.get("c1").participants = {test::partyJson(number, "demo-contact-1")};
        world.layer.step("c1", sip::CallStateEnum::PROGRESS);
        ASSERT_TRUE(
            test::waitUntil([&] { return view.face()->phase() == AssistantPanelFace::PhaseIn; }));
        const auto formatted = PhoneNumberFormatter::prettyPrint(number);
        ASSERT_NE(formatted, number);
        const auto shown = name.empty() ? formatted : name;
        EXPECT_EQ(view.item("insightsStatusLine")->property("text").toString().toStdString(),
                  "In call · " + shown);
        EXPECT_EQ(view.item("insightsTitle")->property("text"), "Zaderarid · Insights");
        EXPECT_EQ(view.headerTint(), "#6e4afc") << "violet in a call";
        if (name.empty()) {
            EXPECT_TRUE(QFile::exists(view.screenshot("assistant_header_in_call_number")));
        }
    }
}

// The call layer's live calls, each answered when it was made.
struct AnsweredCalls final : PanelCallSource {
    explicit AnsweredCalls(test::CallBlocWorld& w) : world(&w) {}
    std::vector<callbloc::CallInfo> liveCalls() const override { return world->layer.stack; }
    std::optional<WallTime> startedAt(const callbloc::CallInfo&) const override {
        return world->clock.now();
    }
    std::optional<WallTime> mergedAt(const callbloc::CallInfo&) const override {
        return std::nullopt;
    }
    bool isMerging(const callbloc::CallInfo&) const override { return false; }
    test::CallBlocWorld* world;
};

// A call being placed with a plan opens the contact's panel afresh while the summary of the
// contact's last call is still being worked on: the new call's end gets its own summary.
TEST(AssistantPanelView, AFreshCallOpenGivesTheNewCallItsOwnSummary) {
    test::CallBlocWorld world;
    AnsweredCalls live(world);
    PanelView view(true, false, world.bloc.get(), "Dana Reyes", &live);
    ASSERT_TRUE(view.load());
    auto call = [&](const std::string& id, const std::string& cdr) {
        world.layer.newCall(id, sip::CallDirectionEnum::OUTBOUND, "+15550100", cdr);
        world.layer.get(id).participants = {test::partyJson("+15550100", "demo-contact-1")};
        world.layer.step(id, sip::CallStateEnum::PROGRESS);
        world.layer.step(id, sip::CallStateEnum::CONFIRMED);
        EXPECT_TRUE(
            test::waitUntil([&] { return view.face()->phase() == AssistantPanelFace::PhaseIn; }));
        world.layer.end(id);
        EXPECT_TRUE(test::waitUntil(
            [&] { return view.face()->phase() == AssistantPanelFace::PhaseAfter; }));
        view.clock.advance(1s);
    };
    call("c1", "cdr-1");
    ASSERT_EQ(view.service->transcriptionAsked, std::vector<std::string>{"cdr-1"});
    ASSERT_EQ(view.face()->postCall()->kind(), PostCallFace::KindPolling);
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_EQ(view.headerTint(), "#059669") << "green while the summary is worked on";
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_header_analyzing")));

    // The transcription of the first call is still pending when the next call is placed.
    auto* panel = view.harness.root();
    panel->setProperty("freshCallOpen", true);
    panel->setProperty("openToken", 2);
    ASSERT_TRUE(view.harness.framesDrawn());
    EXPECT_EQ(view.face()->phase(), AssistantPanelFace::PhaseBefore);
    call("c2", "cdr-2");
    EXPECT_EQ(view.service->transcriptionAsked.back(), "cdr-2")
        << "the second call's pipeline started";
    EXPECT_EQ(view.face()->postCall()->kind(), PostCallFace::KindPolling);
    view.finishPostCallWork();
}

// A call whose record id never came has no summary to generate: after it, the call-plan
// banner offers no Generate button that would do nothing.
TEST(AssistantPanelView, AfterACallWithoutARecordIdNothingOffersToGenerateItsSummary) {
    test::CallBlocWorld world;
    AnsweredCalls live(world);
    PanelView view(true, false, world.bloc.get(), "Dana Reyes", &live);
    ASSERT_TRUE(view.load());
    world.layer.newCall("c1", sip::CallDirectionEnum::OUTBOUND, "+15550100");
    world.layer.get("c1").participants = {test::partyJson("+15550100", "demo-contact-1")};
    world.layer.step("c1", sip::CallStateEnum::PROGRESS);
    world.layer.step("c1", sip::CallStateEnum::CONFIRMED);
    ASSERT_TRUE(
        test::waitUntil([&] { return view.face()->phase() == AssistantPanelFace::PhaseIn; }));
    world.layer.end("c1");
    ASSERT_TRUE(
        test::waitUntil([&] { return view.face()->phase() == AssistantPanelFace::PhaseAfter; }));
    ASSERT_TRUE(view.harness.framesDrawn());
    ASSERT_TRUE(view.item("callPlanBanner")->isVisible());
    EXPECT_EQ(view.face()->bannerMode(), AssistantPanelFace::BannerCompleted);
    EXPECT_FALSE(view.item("callPlanBannerAction")->isVisible());
    EXPECT_FALSE(view.item("insightsStatusPill")->isVisible()) << "nothing is analysed";
    EXPECT_TRUE(view.service->transcriptionAsked.empty());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_banner_after_call_without_record")));
}

// Before a call the strip under the header names the stored contact with its record kind and
// number, and a CRM contact carries the "CRM" pill; the header has no status pill yet.
TEST(AssistantPanelView, BeforeACallTheContextStripNamesTheContact) {
    PanelView view;
    Contact dana;
    dana.firstName = "Dana";
    dana.lastName = "Reyes";
    dana.entity = "Lead";
    dana.externalContactId = "ext-1";
    view.stored = dana;
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.shows("liveContextStrip"));
    EXPECT_EQ(view.item("contextStripName")->property("text"), "Dana Reyes");
    EXPECT_TRUE(view.item("contextStripMeta")->property("text").toString().startsWith("Lead "));
    EXPECT_TRUE(view.item("contextStripCrm")->isVisible());
    EXPECT_FALSE(view.item("contextStripDuration")->isVisible()) << "no call, no duration";
    EXPECT_FALSE(view.item("insightsStatusPill")->isVisible());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_context_strip_before_call")));
}

}  // namespace
}  // namespace vennari
