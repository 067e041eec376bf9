// The post-call summary in the assistant panel over a scope built from fakes: the chain's
// progress rows, the result on its two tabs, the one-time summary edit (sent once, refused
// edits keep the text), the failure and not-recorded bodies, and Copy and Export.
// Screenshots: tests/screenshots/assistant_postcall_*.png.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "app/components/app_toast_controller.h"
#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/data/insights_export_saver.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/assistant/presentation/assistant_panel_face.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/features/assistant/presentation/export_dialog.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/assistant/presentation/assistant_fakes.h"
#include "tests/platform/file_selector/fake_file_selector.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Assistant();

namespace vennari {
namespace post_call_view_test {

using namespace std::chrono_literals;
using SummaryKind = PostCallSummaryState::Kind;
using Texts = std::vector<std::optional<std::string>>;

constexpr const char* kPostCallHost =
    "import QtQuick\n"
    "import Vennari.Assistant\n"
    "InsightsPanel { contactId: \"demo-contact-1\"; phoneNumber: \"+15550100\" }\n";
constexpr const char* kCall = "cdr-post-1";

graphql::CallSummaryAiInsightsResult aSummary() {
    graphql::CallSummaryAiInsightsResult s;
    s.user_call_data_id = kCall;
    s.summary.emplace();
    s.summary->content =
        "Dana wants per-seat pricing before Friday and asked for a <b>demo</b> next week.";
    s.summary->tags = Texts{"Pricing", "Demo", "  "};
    s.sentiment.emplace();
    s.sentiment->score = 72;
    s.sentiment->summary = "Warm and engaged throughout.";
    s.sentiment->distribution.emplace();
    s.sentiment->distribution->positive = 64;
    s.sentiment->distribution->neutral = 30;
    s.sentiment->distribution->negative = 120;
    s.key_insights.emplace();
    s.key_insights->tags = Texts{"Budget approved"};
    graphql::CallSummaryAiInsightsInsightItem item;
    item.title = "Budget";
    item.detail = "Approved for Q1";
    graphql::CallSummaryAiInsightsInsightItem blank;
    blank.title = "  ";
    s.key_insights->insights = {item, blank};
    s.action_items = Texts{"Send the quote", "   ", "Book the demo"};
    return s;
}

graphql::CallAiInsightsResult aPlanResult() {
    graphql::CallAiInsightsResult r;
    r.user_call_data_id = kCall;
    r.call_plan.emplace();
    r.call_plan->call_type = "Discovery";
    r.call_plan->teach = "The new team plan";
    r.call_plan->learn = "Who signs off";
    r.call_plan->desired_outcome = "A demo next week";
    r.plan_result.emplace();
    r.plan_result->teach = "Covered in detail";
    r.plan_result->learn = "Partially covered: the CFO";
    r.plan_result->desired_outcome = "Skipped";
    r.plan_result->plan_coverage = 130;
    r.plan_result->covered_topics = Texts{"Pricing"};
    r.plan_result->open_items = Texts{"Security review"};
    r.plan_result->recommendations = Texts{"Send the SOC 2 report"};
    r.call_plan_template_name = "Q1 Renewal";
    return r;
}

class PostCallView {
public:
    // Export through the desktop's save dialog (a selector the test answers), through a dialog
    // that answers at once, or not at all.
    enum class Export { dialog, immediate, none };
    explicit PostCallView(Export exporting = Export::immediate) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Assistant();
        HistoricalSignalsCubit::resetSharedForTesting();
        ExecutedCallPlanRegistry::resetForTesting(&clock);
        AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(clock));
        AssistantParts parts;
        parts.clock = &clock;
        parts.enabled = [] { return true; };
        parts.dataSource = [this] { return service; };
        parts.contactName = [](const std::string&) { return std::string("Dana Reyes"); };
        parts.copyText = [this](const std::string& text) { copied.push_back(text); };
        if (exporting == Export::dialog)
            parts.chooseSavePath = [this](std::string title, std::string name,
                                          std::string extension) {
                return askExportPath(selector, std::move(title), std::move(name),
                                     std::move(extension));
            };
        if (exporting == Export::immediate)
            parts.chooseSavePath = [this](std::string title, std::string name,
                                          std::string) -> QCoro::Task<std::optional<std::string>> {
                dialogs.push_back(title + "|" + name);
                if (cancelDialog)
                    co_return std::nullopt;
                co_return dir.filePath(QString::fromStdString(name)).toStdString();
            };
        AssistantScope::attach(harness.engine(),
                               std::make_unique<AssistantScope>(std::move(parts)));
    }
    ~PostCallView() {
        AppToastController::setInstanceForTesting(nullptr);
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        HistoricalSignalsCubit::resetSharedForTesting();
    }

    bool load(const char* host = kPostCallHost) {
        QFile file(dir.filePath("Host.qml"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(host);
        file.close();
        if (!harness.load(QUrl::fromLocalFile(file.fileName()), QSize(440, 900)))
            return false;
        summary()->setContext(
            PostCallContext{kCall, "demo-contact-1", "Dana Reyes", 252, clock.now() - 90s});
        return true;
    }
    PostCallFace* summary() { return harness.root()->findChild<AssistantPanelFace*>()->postCall(); }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        return test::waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    // The chain re-fetches the call's rows until both are in, on the test's clock.
    bool loadResult() {
        summary()->retry();
        return test::waitUntil([&] {
            clock.advance(2s);
            return summary()->kind() == PostCallFace::KindLoaded;
        });
    }
    // Brings the end of the summary (its Copy and Export) into the panel.
    void scrollToEnd() {
        auto* scroller = item("postCallScroller");
        ASSERT_TRUE(harness.framesDrawn());  // the body is laid out: its height is known
        const auto end = scroller->property("contentHeight").toReal() - scroller->height();
        scroller->setProperty("contentY", std::max<qreal>(0, end));
        ASSERT_TRUE(harness.framesDrawn());
    }
    // After the body's fade and the icons' first paint.
    QString screenshot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness.framesDrawn(2));
        return harness.screenshot(QString::fromLatin1(name));
    }
    std::vector<QString> column(PostCallRowsModel* model, int role) {
        std::vector<QString> out;
        for (int i = 0; i < model->rowCount(); ++i)
            out.push_back(model->data(model->index(i), role).toString());
        return out;
    }

    FakeClock clock;
    // Destroyed after the harness and its holders: the fake service's answers still waiting on
    // the test's clock then come, so no chain is left suspended (and leaked) after the test.
    struct RunOutTimers {
        FakeClock& clock;
        ~RunOutTimers() { clock.runOutTimers(); }
    } runOut{clock};
    QTemporaryDir dir;
    test::FakeFileSelector selector;
    test::QuickHarness harness;
    std::shared_ptr<test::FakeAssistant> service = std::make_shared<test::FakeAssistant>(clock);
    std::vector<std::string> copied;
    std::vector<std::string> dialogs;
    bool cancelDialog = false;
};

// The summary's body on its own, as the panel shows it after a call before anything started.
constexpr const char* kSummaryBodyHost =
    "import QtQuick\n"
    "import Vennari.Assistant\n"
    "Rectangle {\n"
    "  color: \"white\"\n"
    "  AssistantPanel { id: face; contactId: \"demo-contact-1\"; phoneNumber: \"+15550100\" }\n"
    "  PostCallSummary { anchors.fill: parent; summary: face.postCall;\n"
    "                    conversation: face.conversation }\n"
    "}\n";

// Before the insights are asked for, the body says where to ask: no tabs, no tiles.
TEST(PostCallSummaryView, BeforeTheInsightsAreAskedForTheBodyPointsAtTheGenerateButton) {
    PostCallView view;
    ASSERT_TRUE(view.load(kSummaryBodyHost));
    ASSERT_EQ(view.summary()->kind(), PostCallFace::KindIdle);
    ASSERT_TRUE(view.shows("postCallIdleHintText"));
    EXPECT_EQ(view.item("postCallIdleHintText")->property("text"),
              "Tap \"Generate Post Call Insights\" above to review how the call went.");
    EXPECT_FALSE(view.item("postCallTabs")->isVisible());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_idle_hint")));
}

// Another body cross-fades from a still picture of the one before: the picture is the old
// body as it was drawn, it holds no items (so nothing of the old body is found or tapped), the
// new body fades in beneath it, and the picture follows the body again once the fade is over.
// A tick of the same body starts no fade.
TEST(PostCallSummaryView, AnotherBodyCrossFadesFromAStillPictureOfTheOldOne) {
    PostCallView view;
    // This test watches the cross-fade itself.
    view.harness.setAnimated(true);
    ASSERT_TRUE(view.load(kSummaryBodyHost));
    ASSERT_TRUE(view.shows("postCallIdleHintText"));
    auto* outgoing = view.item("postCallOutgoingBody");
    auto* fade = view.harness.root()->findChild<QObject*>("postCallCrossFade");
    ASSERT_TRUE(outgoing && fade);
    // Any fade of the view's first bodies is over.
    ASSERT_TRUE(test::waitUntil([&] { return outgoing->property("live").toBool(); }, 3s));
    ASSERT_TRUE(view.harness.framesDrawn(2));
    const QRect body = outgoing->mapRectToScene(outgoing->boundingRect()).toAlignedRect();
    QImage before = view.harness.view().grabWindow().copy(body);

    view.summary()->retry();  // the chain starts: the progress body
    fade->setProperty("paused", true);
    ASSERT_EQ(view.summary()->kind(), PostCallFace::KindPolling);
    EXPECT_FALSE(outgoing->property("live").toBool());
    EXPECT_TRUE(outgoing->childItems().isEmpty());
    EXPECT_EQ(view.item("postCallIdleHint"), nullptr) << "the old body is gone, not hidden";
    ASSERT_TRUE(view.shows("postCallProgress"));
    // Where the old body is drawn now (below the tabs that came with the new one).
    const QRect moved = outgoing->mapRectToScene(outgoing->boundingRect())
                            .toAlignedRect()
                            .intersected(QRect(QPoint(), view.harness.view().size()));
    ASSERT_EQ(moved.width(), body.width());
    ASSERT_GT(moved.height(), body.height() / 2);
    const QImage still = view.harness.view().grabWindow().copy(moved);
    before = before.copy(0, 0, moved.width(), moved.height());
    int differing = 0;
    for (int y = 0; y < still.height(); ++y)
        for (int x = 0; x < still.width(); ++x) {
            const QColor a = before.pixelColor(x, y), b = still.pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                             std::abs(a.blue() - b.blue()) >
                         24;
        }
    EXPECT_LT(differing, still.width() * still.height() / 200)
        << "the fade starts on the old body's picture";

    fade->setProperty("paused", false);
    // Halfway: both bodies show.
    EXPECT_TRUE(test::waitUntil([&] { return outgoing->opacity() < 0.6; }, 3s));
    fade->setProperty("paused", true);
    EXPECT_TRUE(QFile::exists(view.harness.screenshot("assistant_postcall_cross_fade")));
    fade->setProperty("paused", false);
    ASSERT_TRUE(test::waitUntil([&] { return outgoing->property("live").toBool(); }, 3s));
    EXPECT_EQ(outgoing->opacity(), 1);
    EXPECT_EQ(view.item("postCallScroller")->opacity(), 1);

    // A progress tick keeps the body: no picture is taken.
    PostCallSummaryState tick;
    tick.kind = SummaryKind::polling;
    tick.stage = PostCallSummaryStage::saving;
    tick.progress = 0.4;
    tick.expectPlanInsights = view.summary()->hasPlan();
    const auto key = view.summary()->bodyKey();
    view.summary()->show(tick);
    tick.progress = 0.6;
    view.summary()->show(tick);
    ASSERT_EQ(view.summary()->bodyKey(), key);
    EXPECT_TRUE(outgoing->property("live").toBool());
    EXPECT_FALSE(fade->property("running").toBool());

    // Shown again and changed before it was drawn: the body just shows, with no picture of an
    // earlier showing and no empty moment.
    auto* shown = outgoing->parentItem()->parentItem();
    shown->setVisible(false);
    ASSERT_TRUE(view.harness.framesDrawn());
    shown->setVisible(true);
    PostCallSummaryState failed;
    failed.kind = SummaryKind::failed;
    failed.message = PostCallSummaryCubit::kGenericMessage;
    view.summary()->show(failed);
    EXPECT_FALSE(fade->property("running").toBool());
    EXPECT_EQ(view.item("postCallScroller")->opacity(), 1);
    // The replaced body's item (its progress bars still easing) goes before the view does.
    ASSERT_TRUE(view.harness.framesDrawn());
}

TEST(PostCallSummaryView, TheChainsStepsShowHowFarEachHasCome) {
    PostCallView view;
    // The pending marks move: this test watches the motion itself.
    view.harness.setAnimated(true);
    ASSERT_TRUE(view.load());
    // A chain runs (the panel shows the summary); the states under test are handed in.
    view.summary()->retry();
    QAbstractItemModelTester tester(view.summary()->progressRows(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        PostCallSummaryStage stage;
        double progress;
        bool expectPlan;
        std::vector<QString> percents;
    };
    using S = PostCallSummaryStage;
    for (const Case& c : {Case{S::recording, 0.5, true, {"25%", "0%", "0%"}},
                          Case{S::recording, 1.0, true, {"40%", "0%", "0%"}},
                          Case{S::transcribing, 0.5, true, {"50%", "0%", "0%"}},
                          Case{S::saving, 0.3, true, {"100%", "30%", "0%"}},
                          Case{S::fetching, 0.9, true, {"100%", "100%", "60%"}},
                          Case{S::fetching, 0.2, false, {"100%", "20%"}}}) {
        PostCallSummaryState state;
        state.kind = SummaryKind::polling;
        state.stage = c.stage;
        state.progress = c.progress;
        state.expectPlanInsights = c.expectPlan;
        view.summary()->show(state);
        EXPECT_EQ(view.column(view.summary()->progressRows(), PostCallRowsModel::LabelRole),
                  c.percents)
            << postCallSummaryStageName(c.stage) << " " << c.progress;
        EXPECT_EQ(view.summary()->hasPlan(), c.expectPlan);
    }
    // Ticks of one stage move the rows, not the body.
    PostCallSummaryState state;
    state.kind = SummaryKind::polling;
    state.stage = S::saving;
    state.progress = 0.3;
    state.expectPlanInsights = true;
    view.summary()->show(state);
    const auto key = view.summary()->bodyKey();
    state.progress = 0.5;
    view.summary()->show(state);
    EXPECT_EQ(view.summary()->bodyKey(), key);
    ASSERT_TRUE(view.shows("postCallProgress"));
    EXPECT_TRUE(view.shows("postCallTabPlan")) << "a call with a plan has both tabs";
    EXPECT_EQ(view.item("postCallDuration")->property("value"), "04:12");
    // While shown, the ring behind the mark, the sweep over the card and the pending tiles'
    // dots move.
    for (const auto& [name, clockName] :
         {std::pair{"analyzingIcon", "pulse"}, std::pair{"shimmerSweep", "sweep"},
          std::pair{"postCallSentimentPending", "cycle"}}) {
        const char* clock = clockName;  // clang 14 lambdas take no structured bindings
        auto* moving = view.item(name);
        ASSERT_NE(moving, nullptr) << name;
        const auto first = moving->property(clock).toReal();
        EXPECT_TRUE(test::waitUntil([&] { return moving->property(clock).toReal() != first; }, 3s))
            << name;
    }
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_waiting")));
}

TEST(PostCallSummaryView, TheResultShowsOnItsTwoTabs) {
    PostCallView view;
    view.service->summary = aSummary();
    view.service->insights = aPlanResult();
    ASSERT_TRUE(view.load());
    QAbstractItemModelTester lines(view.summary()->planLines(),
                                   QAbstractItemModelTester::FailureReportingMode::Fatal);
    view.summary()->retry();
    EXPECT_EQ(view.summary()->kind(), PostCallFace::KindPolling);
    EXPECT_TRUE(view.summary()->simple());
    ASSERT_TRUE(view.shows("postCallProgressTitle"));
    EXPECT_EQ(view.item("postCallProgressTitle")->property("text"), "Re-checking your insights…");
    ASSERT_TRUE(test::waitUntil([&] {
        view.clock.advance(2s);
        return view.summary()->kind() == PostCallFace::KindLoaded;
    }));
    auto* s = view.summary();
    EXPECT_TRUE(s->hasPlan());
    EXPECT_EQ(s->sentimentValue(), "72 Positive");
    EXPECT_EQ(s->sentimentTone(), "green");
    EXPECT_EQ(s->sentimentLine(), "Score: 72 · Mildly positive");
    EXPECT_EQ(s->nextSteps(), "2");
    EXPECT_EQ(s->nextStepsLabel(), "2 items");
    EXPECT_EQ(s->summaryAge(), "1 min ago");
    EXPECT_EQ(view.column(s->distribution(), PostCallRowsModel::LabelRole),
              (std::vector<QString>{"64%", "30%", "100%"}));
    EXPECT_EQ(view.column(s->summaryTags(), PostCallRowsModel::TextRole),
              (std::vector<QString>{"Pricing", "Demo"}));
    EXPECT_EQ(view.column(s->keyItems(), PostCallRowsModel::TextRole),
              (std::vector<QString>{"Budget"}));
    ASSERT_TRUE(view.shows("postCallOverview"));
    // The history strip, the chips and the banner fold away over a loaded summary.
    auto* chrome = view.item("insightsChrome");
    ASSERT_NE(chrome, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return !chrome->isVisible(); }, 3s));
    EXPECT_TRUE(view.shows("postCallKeyInsights"));
    EXPECT_TRUE(view.shows("postCallActionItems"));
    EXPECT_FALSE(view.item("postCallEditSummary")->isVisible())
        << "no edit window is open for this call";
    EXPECT_EQ(view.item("postCallSummaryText")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_overview")));

    ASSERT_TRUE(view.harness.click("postCallTabPlan"));
    EXPECT_EQ(s->tab(), 1);
    ASSERT_TRUE(view.shows("postCallPlanTab"));
    EXPECT_EQ(s->planTitle(), "Q1 Renewal") << "the executed plan's template";
    EXPECT_EQ(s->callType(), "Discovery");
    EXPECT_EQ(s->coverage(), 100);
    EXPECT_EQ(view.column(s->planLines(), PostCallRowsModel::GlyphRole),
              (std::vector<QString>{"✓", "~", "○"}));
    EXPECT_EQ(view.column(s->planLines(), PostCallRowsModel::BadgeRole),
              (std::vector<QString>{"green", "amber", "grey"}));
    EXPECT_EQ(view.column(s->planLines(), PostCallRowsModel::ToneRole)[2], "green")
        << "a pending goal's note keeps the goal's own colours";
    EXPECT_TRUE(view.shows("postCallRecommendations"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_plan")));

    // A result without a plan takes the view back to the overview.
    PostCallSummaryState noPlan;
    noPlan.kind = SummaryKind::loaded;
    noPlan.summary = aSummary();
    s->show(noPlan);
    EXPECT_FALSE(s->hasPlan());
    EXPECT_EQ(s->tab(), 0);
    EXPECT_TRUE(view.shows("postCallOverview"));
}

TEST(PostCallSummaryView, TheSummaryIsEditedOnceAndARefusedEditKeepsTheText) {
    PostCallView view;
    view.service->summary = aSummary();
    ASSERT_TRUE(view.load());
    ExecutedCallPlanRegistry::instance().openSummaryEditWindow(kCall);
    ASSERT_TRUE(view.loadResult());
    auto* s = view.summary();
    ASSERT_TRUE(view.shows("postCallEditSummary"));

    // A tap on the summary itself opens the editor, as the pencil does (the pencil is the
    // application test's).
    ASSERT_TRUE(view.harness.click("postCallSummaryText"));
    EXPECT_TRUE(s->editing());
    EXPECT_EQ(s->draft().toStdString(), *aSummary().summary->content);
    s->editDraft("   ");
    EXPECT_FALSE(s->canSave()) << "blanks are nothing to save";
    s->save();
    EXPECT_TRUE(view.service->edits.empty());

    // Refused: the editor stays open with the typed text.
    view.service->refuseEdit = true;
    s->editDraft("  Dana signs on Friday.  ");
    ASSERT_TRUE(view.shows("postCallSummaryEditor"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_editing")));
    ASSERT_TRUE(view.harness.click("postCallEditSummary"));
    EXPECT_TRUE(s->saving());
    s->save();
    view.clock.advance(400ms);
    ASSERT_TRUE(test::waitUntil([&] { return !s->saving(); }));
    EXPECT_TRUE(s->editing());
    EXPECT_EQ(s->draft(), "  Dana signs on Friday.  ");
    EXPECT_TRUE(s->canEdit());

    // Accepted: sent trimmed, once; then the window is closed for good.
    view.service->refuseEdit = false;
    ASSERT_TRUE(view.harness.click("postCallEditSummary"));
    view.clock.advance(400ms);
    ASSERT_TRUE(test::waitUntil([&] { return !s->editing(); }));
    EXPECT_EQ(view.service->edits,
              (std::vector<std::string>{std::string(kCall) + "|Dana signs on Friday.",
                                        std::string(kCall) + "|Dana signs on Friday."}));
    EXPECT_EQ(s->summaryText(), "Dana signs on Friday.");
    EXPECT_FALSE(s->canEdit());
    EXPECT_TRUE(test::waitUntil([&] { return !view.item("postCallEditSummary")->isVisible(); }));
    s->enterEdit();
    EXPECT_FALSE(s->editing());
    EXPECT_EQ(view.service->edits.size(), 2u) << "one refused and one accepted, nothing more";
}

TEST(PostCallSummaryView, EscapeDiscardsTheEditAndAMissingSentimentIsUnknown) {
    PostCallView view;
    auto summary = aSummary();
    summary.sentiment.reset();
    summary.action_items.reset();
    view.service->summary = summary;
    ASSERT_TRUE(view.load());
    ExecutedCallPlanRegistry::instance().openSummaryEditWindow(kCall);
    ASSERT_TRUE(view.loadResult());
    auto* s = view.summary();
    EXPECT_EQ(s->sentimentValue(), "--");
    EXPECT_EQ(s->sentimentTone(), "grey");
    EXPECT_EQ(s->sentimentLine(), "Score: unknown");
    EXPECT_EQ(s->sentimentText(), "The sentiment of this call is not known.");
    EXPECT_EQ(s->distribution()->rowCount(), 0);
    EXPECT_FALSE(view.item("postCallActionItems")->isVisible());

    ASSERT_TRUE(view.harness.click("postCallEditSummary"));
    ASSERT_TRUE(view.shows("postCallSummaryEditor"));
    ASSERT_TRUE(
        test::waitUntil([&] { return view.item("postCallSummaryEditor")->hasActiveFocus(); }));
    QTest::keyClick(&view.harness.view(), Qt::Key_Escape);
    EXPECT_FALSE(s->editing());
    EXPECT_TRUE(view.service->edits.empty());
    EXPECT_TRUE(s->canEdit()) << "discarding spends nothing";
}

TEST(PostCallSummaryView, FailedAndUnrecordedCallsSaySoPlainly) {
    PostCallView view;
    ASSERT_TRUE(view.load());
    view.summary()->retry();
    PostCallSummaryState failed;
    failed.kind = SummaryKind::failed;
    failed.message = PostCallSummaryCubit::kGenericMessage;
    view.summary()->show(failed);
    ASSERT_TRUE(view.shows("postCallFailed"));
    EXPECT_FALSE(view.item("postCallTabs")->isVisible());
    EXPECT_EQ(view.item("postCallFailedMessage")->property("text"),
              PostCallSummaryCubit::kGenericMessage);
    EXPECT_TRUE(view.shows("postCallRetry"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_failed")));

    struct Case {
        PostCallSkipReason reason;
        const char* title;
        const char* text;
        PostCallFace::Notice notice;
    };
    for (const Case& c :
         {Case{PostCallSkipReason::notRecorded, "Call was not recorded",
               "AI insights aren't available for unrecorded calls.",
               PostCallFace::NoticeNotRecorded},
          Case{PostCallSkipReason::noTranscript, "No transcript available",
               "There wasn't enough conversation on this call to generate AI insights.",
               PostCallFace::NoticeNoTranscript}}) {
        PostCallSummaryState skipped;
        skipped.kind = SummaryKind::notRecorded;
        skipped.reason = c.reason;
        view.summary()->show(skipped);
        EXPECT_EQ(view.summary()->noticeTitle(), c.title);
        EXPECT_EQ(view.summary()->noticeText(), c.text);
        EXPECT_EQ(view.summary()->notice(), c.notice);
    }
    ASSERT_TRUE(view.shows("postCallNotRecorded"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_postcall_not_recorded")));
    view.summary()->setContext(PostCallContext{kCall, "demo-contact-1", "Dana Reyes", 0, {}});
    EXPECT_EQ(view.item("postCallDuration")->property("value"), "--:--");
}

TEST(PostCallSummaryView, CopyAndExportOfBothTabs) {
    PostCallView view;
    view.service->summary = aSummary();
    view.service->insights = aPlanResult();
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.loadResult());
    view.scrollToEnd();
    ASSERT_TRUE(view.harness.click("postCallCopyOverview"));
    ASSERT_EQ(view.copied.size(), 1u);
    EXPECT_EQ(
        view.copied[0].rfind("Call Overview · Dana Reyes\n\nCALL STATS\n  Duration: 04:12", 0), 0u);
    EXPECT_EQ(AppToastController::instance().state().message, "Copied to clipboard");

    ASSERT_TRUE(view.harness.click("postCallExportOverview"));
    ASSERT_TRUE(test::waitUntil([&] { return !view.summary()->exporting(); }));
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].rfind("Call Overview · Dana Reyes|call-overview-cdr-post-1-", 0), 0u);
    const auto files = QDir(view.dir.path()).entryList({"call-overview-*.html"});
    ASSERT_EQ(files.size(), 1);
    QFile page(view.dir.filePath(files[0]));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const auto html = page.readAll().toStdString();
    EXPECT_NE(html.find("&lt;b&gt;demo&lt;/b&gt;"), std::string::npos) << "texts stay text";
    EXPECT_EQ(AppToastController::instance().state().message.rfind("Saved to ", 0), 0u);

    ASSERT_TRUE(view.harness.click("postCallTabPlan"));
    ASSERT_TRUE(view.shows("postCallCopyPlan"));
    view.scrollToEnd();
    ASSERT_TRUE(view.harness.click("postCallCopyPlan"));
    ASSERT_EQ(view.copied.size(), 2u);
    EXPECT_EQ(view.copied[1].rfind("Q1 Renewal (Discovery)\n", 0), 0u);
    view.cancelDialog = true;
    ASSERT_TRUE(view.harness.click("postCallExportPlan"));
    ASSERT_TRUE(test::waitUntil([&] { return !view.summary()->exporting(); }));
    EXPECT_EQ(view.dialogs.size(), 2u);
    EXPECT_EQ(QDir(view.dir.path()).entryList({"call-plan-*.html"}).size(), 0)
        << "a cancelled dialog writes nothing";
}

TEST(PostCallSummaryView, TheDesktopSaveDialogChoosesTheFileAndAFailedDialogCopiesThePage) {
    PostCallView view(PostCallView::Export::dialog);
    view.service->summary = aSummary();
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.loadResult());
    view.scrollToEnd();
    ASSERT_TRUE(view.harness.click("postCallExportOverview"));
    ASSERT_EQ(view.selector.requests.size(), 1u);
    const auto& asked = view.selector.requests[0];
    EXPECT_EQ(asked.kind, test::FakeFileSelector::Kind::Save);
    EXPECT_EQ(asked.title, "Call Overview · Dana Reyes");
    EXPECT_EQ(asked.suggestedName.rfind("call-overview-cdr-post-1-", 0), 0u);
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].extensions, std::vector<std::string>{"html"});
    EXPECT_TRUE(view.summary()->exporting());
    ASSERT_TRUE(view.harness.click("postCallExportOverview"));
    EXPECT_EQ(view.selector.requests.size(), 1u) << "a second tap while the dialog is open";
    // The user picks a name of their own in another folder: the page goes there.
    QTemporaryDir chosen;
    const auto target = chosen.filePath("dana.html").toStdString();
    ASSERT_TRUE(view.selector.answer(platform::FileSelection{{target}, ""}));
    ASSERT_TRUE(test::waitUntil([&] { return !view.summary()->exporting(); }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
    EXPECT_EQ(AppToastController::instance().state().message, "Saved to " + target);

    // No dialog could be shown: the page goes to the clipboard, and the user is told so.
    ASSERT_TRUE(view.harness.click("postCallExportOverview"));
    ASSERT_TRUE(view.selector.answer(platform::FileSelection{{}, "no file chooser portal"}));
    ASSERT_TRUE(test::waitUntil([&] { return !view.summary()->exporting(); }));
    ASSERT_EQ(view.copied.size(), 1u);
    EXPECT_EQ(view.copied[0].rfind("<!doctype html>", 0), 0u);
    EXPECT_EQ(AppToastController::instance().state().message, kExportFailedMessage);
}

TEST(PostCallSummaryView, WithoutASaveDialogThereIsNoExportButton) {
    PostCallView view(PostCallView::Export::none);
    view.service->summary = aSummary();
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.loadResult());
    EXPECT_TRUE(view.shows("postCallCopyOverview"));
    EXPECT_FALSE(view.item("postCallExportOverview")->isVisible());
}

}  // namespace post_call_view_test
}  // namespace vennari
