// The call-plan form and banner in the assistant panel over a scope built from fakes: the empty
// form and when it may be saved, a template applied, detached and cleared, the category options,
// a saved plan opening the form by itself, a delete, and a bare number without a banner.
// Screenshots: tests/screenshots/assistant_plan_*.png.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/assistant/presentation/assistant_panel_face.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/assistant/presentation/assistant_fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Drives the real panel QML through a fixture that owns a fake clock, a fake service and a Qt
// Quick harness. Each fixture registers the QML types, resets two process-wide singletons and
// attaches a scope to the engine; load() then writes a small host document and shows it. Tests act
// through clicks or direct calls on the form object, let fake time pass with settle(), and read
// results from the form, the QML items and the requests the fake service recorded. Changes to the
// service's canned data that the panel reads at start must come before load().
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Assistant();

namespace vennari {
namespace call_plan_form_view_test {

using namespace std::chrono_literals;

// Two templates that differ in one useful way: "t-1" has a category "sales" with its own label
// "Sales Call", while "t-2" has the category "Discovery" and an empty label.
std::vector<CallPlanTemplate> assignedTemplates() {
    return {CallPlanTemplate{"t-1", "Q1 Renewal", "sales", "Sales Call", "The new team plan",
                             "Who signs off", "A demo next week"},
            CallPlanTemplate{"t-2", "Discovery", "Discovery", "", "Our onboarding",
                             "Their current tools", "A second meeting"}};
}

// Member order matters here. The clock is declared first and so destroyed last, which keeps the
// pointer handed to the scope valid while the harness and its engine are torn down.
class FormView {
public:
    // An empty contactId gives the bare-number case: the host document still has a phone number,
    // but there is no contact to plan for.
    explicit FormView(std::string contactId = "demo-contact-1") : _contactId(contactId) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Assistant();
        // Both singletons outlive a single test, so they are reset before the scope is built.
        // Otherwise one test's signals or executed plans would show up in the next.
        HistoricalSignalsCubit::resetSharedForTesting();
        ExecutedCallPlanRegistry::resetForTesting(&clock);
        AssistantParts parts;
        parts.clock = &clock;
        parts.enabled = [] { return true; };
        // Hands out the same shared service the test holds, so a plan preset by the test is what
        // the panel reads, and a save made by the panel is what the test counts.
        parts.dataSource = [this] { return service; };
        // An empty id yields an empty name; any other id yields "Dana Reyes", from which the form
        // takes "Dana" for its title and the full name for the call button.
        parts.contactName = [](const std::string& id) {
            return id.empty() ? std::string() : std::string("Dana Reyes");
        };
        parts.callContact = [this](const std::string& id, const std::string& number,
                                   const std::string& name) {
            calls.push_back(id + "|" + number + "|" + name);
        };
        // The templates arrive only after 200 ms of fake time, so the loading state holds until a
        // test moves the clock. The member is read after the delay, not when the request is made.
        parts.callPlanTemplates = [this]() -> QCoro::Task<std::vector<CallPlanTemplate>> {
            co_await delay(clock, 200ms);
            co_return templates;
        };
        // Answers without a delay and ignores its argument, so categories never wait on the clock.
        parts.callCategories = [this](std::string) -> QCoro::Task<std::vector<std::string>> {
            co_return categories;
        };
        // The scope must be on the engine before load() creates the panel. The parts are moved
        // into it, so nothing may be set on them afterwards.
        AssistantScope::attach(harness.engine(),
                               std::make_unique<AssistantScope>(std::move(parts)));
    }
    // Runs before the members are destroyed, so the registry lets go of the fake clock while that
    // clock still exists.
    ~FormView() {
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        HistoricalSignalsCubit::resetSharedForTesting();
    }

    // Returns false if the host document can't be written or loaded. The contact id is pasted into
    // a QML string literal as it is, so it must not contain quotes or backslashes.
    bool load() {
        QFile file(dir.filePath("Host.qml"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(("import QtQuick\nimport Vennari.Assistant\nInsightsPanel { contactId: \"" +
                    _contactId + "\"; phoneNumber: \"+15550100\" }\n")
                       .c_str());
        // Closing flushes the buffered text; without it the engine could read an incomplete
        // document.
        file.close();
        return harness.load(QUrl::fromLocalFile(file.fileName()), QSize(440, 1000));
    }
    // Searches the loaded tree by type on each call, so it needs a successful load() first. form()
    // goes through it and has the same precondition.
    AssistantPanelFace* panel() { return harness.root()->findChild<AssistantPanelFace*>(); }
    CallPlanFormFace* form() { return panel()->planForm(); }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    // Looks the item up again on every poll, because it may not exist yet at the first one.
    // isVisible() also takes the parents into account, so an item inside a hidden parent does not
    // count.
    bool shows(const char* name) {
        return test::waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    // The 300 ms step is longer than the 200 ms template delay, so one call is enough for the list
    // to arrive. A failed assertion here returns from settle() only; the calling test runs on.
    void settle() {
        clock.advance(300ms);
        ASSERT_TRUE(harness.framesDrawn());
    }
    // Uses EXPECT_TRUE because ASSERT_TRUE can only be used in a function returning void. It does
    // not move the fake clock, so a loading state can be captured.
    QString screenshot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness.framesDrawn(2));
        return harness.screenshot(QString::fromLatin1(name));
    }

    FakeClock clock;
    QTemporaryDir dir;
    test::QuickHarness harness;
    std::shared_ptr<test::FakeAssistant> service = std::make_shared<test::FakeAssistant>(clock);
    std::vector<CallPlanTemplate> templates = assignedTemplates();
    // Holds a repeat that differs only in case and blanks, and an empty name. The form is expected
    // to reduce the five entries to "Sales", "Discovery" and "Renewal".
    std::vector<std::string> categories = {"Sales", " sales ", "Discovery", "", "Renewal"};
    std::vector<std::string> calls;

private:
    std::string _contactId;
};

TEST(CallPlanFormView, CategoryOptionsKeepTheChosenValueFirstAndDropRepeats) {
    struct Case {
        std::optional<std::string> current;
        std::vector<std::string> names;
        std::vector<std::string> options;
    };
    // The chosen value is trimmed and goes first even when the list lacks it, as with "followup".
    // In the third case " Renewal " becomes "Renewal", and the listed "renewal" is dropped as its
    // repeat, so the chosen spelling wins.
    for (const Case& c :
         {Case{std::nullopt, {"Sales", " sales ", "", "Renewal"}, {"Sales", "Renewal"}},
          Case{"followup", {"Sales"}, {"followup", "Sales"}},
          Case{" Renewal ", {"renewal", "Sales"}, {"Renewal", "Sales"}},
          Case{std::nullopt, {}, {}}}) {
        EXPECT_EQ(CallPlanFormFace::categoryOptions(c.current, c.names), c.options)
            << c.current.value_or("<none>");
    }
}

TEST(CallPlanFormView, TheBannerOpensAnEmptyFormThatSavesOnlyWhenComplete) {
    FormView view;
    ASSERT_TRUE(view.load());
    ASSERT_TRUE(view.shows("callPlanBanner"));
    EXPECT_EQ(view.panel()->bannerMode(), AssistantPanelFace::BannerIdle);
    EXPECT_EQ(view.item("callPlanBannerTitle")->property("text"), "Call Plan");
    EXPECT_EQ(view.panel()->mode(), AssistantPanelFace::ModeResults)
        << "no plan: the form waits to be opened";
    ASSERT_TRUE(view.harness.click("callPlanBannerAction"));
    EXPECT_EQ(view.panel()->mode(), AssistantPanelFace::ModeCallPlanForm);
    ASSERT_TRUE(view.shows("callPlanForm"));
    EXPECT_FALSE(view.item("callPlanBanner")->isVisible()) << "before a call the form has the room";
    EXPECT_FALSE(view.item("insightsPromptBar")->isVisible());
    auto* form = view.form();
    EXPECT_EQ(form->title(), "Plan your call with Dana");
    // Still loading, since no fake time has passed since the form opened.
    EXPECT_TRUE(form->templatesLoading());
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_plan_form_loading")));
    view.settle();
    EXPECT_FALSE(form->templatesLoading());
    EXPECT_EQ(form->categoryLabels(), (QStringList{"Sales", "Discovery", "Renewal"}));
    EXPECT_EQ(form->categoryHint(), "Select call category…");
    EXPECT_EQ(form->saveLabel(), "") << "nothing typed, nothing to save";
    EXPECT_EQ(form->callNowLabel(), "Call Dana Reyes now");
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_plan_form_empty")));

    form->editTeach("   ");
    EXPECT_EQ(form->saveLabel(), "") << "blanks are nothing";
    form->editTeach("Pricing");
    EXPECT_EQ(form->saveLabel(), "Save Call Plan");
    EXPECT_FALSE(form->canSave());
    form->chooseCategory(0);
    form->editLearn("Budget");
    // Category, teach and learn are set by now; only the outcome is missing, and that alone blocks
    // saving.
    EXPECT_FALSE(form->canSave()) << "two of three texts";
    form->editOutcome("A demo");
    EXPECT_TRUE(form->canSave());
    ASSERT_TRUE(view.harness.click("callPlanSave"));
    // Settling inside the condition moves fake time on with every poll, so a save that waits on
    // the clock can finish.
    ASSERT_TRUE(test::waitUntil([&] {
        view.settle();
        return !form->savedText().isEmpty();
    }));
    ASSERT_EQ(view.service->savedPlans.size(), 1u);
    EXPECT_EQ(view.service->savedPlans[0].first.callType, std::optional<std::string>("Sales"));
    // The texts were typed by hand, so no template id goes with the plan, and the chip below falls
    // back to the category name.
    EXPECT_EQ(view.service->savedPlans[0].first.templateId, std::nullopt);
    EXPECT_EQ(form->savedText(), "Plan saved for Dana Reyes · Sales");
    EXPECT_EQ(form->saveLabel(), "Update Call Plan");
    EXPECT_EQ(form->title(), "Update your plan with Dana");
    EXPECT_EQ(form->pickerMode(), CallPlanFormFace::PickerSaved);
    EXPECT_EQ(form->chipName(), "Sales");
    EXPECT_TRUE(form->canDelete());
    form->editOutcome("A demo next week");
    EXPECT_EQ(form->savedText(), "") << "the banner goes once the form differs";

    ASSERT_TRUE(view.harness.click("callPlanClose"));
    EXPECT_EQ(view.panel()->mode(), AssistantPanelFace::ModeResults);
    EXPECT_TRUE(view.shows("callPlanBanner"));
}

TEST(CallPlanFormView, ATemplateFillsTheFormUntilItsTextsAreChanged) {
    FormView view;
    ASSERT_TRUE(view.load());
    view.panel()->openCallPlanForm();
    view.settle();
    auto* form = view.form();
    // Watches the model for the rest of the test and aborts on a broken model rule. Declared after
    // the view, it is destroyed before the model it observes.
    QAbstractItemModelTester tester(form->templates(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Item names count from 0, so this is the second template.
    ASSERT_TRUE(view.shows("callPlanTemplate_1"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_plan_template_picker")));
    ASSERT_TRUE(view.harness.click("callPlanTemplate_0"));
    EXPECT_EQ(form->pickerMode(), CallPlanFormFace::PickerApplied);
    EXPECT_EQ(form->chipCaption(), "TEMPLATE APPLIED");
    EXPECT_EQ(form->chipName(), "Q1 Renewal");
    EXPECT_EQ(form->teach(), "The new team plan");
    // The applied template's own label leads the options, in place of the plain "Sales" from the
    // category list.
    EXPECT_EQ(form->categoryLabels().value(0), "Sales Call");
    EXPECT_TRUE(form->canSave());
    EXPECT_EQ(view.item("callPlanField_learn")->property("text"), "Who signs off");
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_plan_form_template")));

    // Another category alone keeps the template; a changed text detaches it, and the save
    // still names it.
    form->chooseCategory(1);
    EXPECT_EQ(form->pickerMode(), CallPlanFormFace::PickerApplied);
    form->editLearn("Who signs off, and when");
    EXPECT_EQ(form->pickerMode(), CallPlanFormFace::PickerList);
    form->save();
    // Waits only until the service has recorded the request. The form may take the answer later,
    // which is why the picker mode is waited for separately below.
    ASSERT_TRUE(test::waitUntil([&] {
        view.settle();
        return !view.service->savedPlans.empty();
    }));
    EXPECT_EQ(view.service->savedPlans[0].first.templateId, std::optional<std::string>("t-1"));

    // Clearing the saved plan's chip empties the form; the next save sends no template.
    ASSERT_TRUE(
        test::waitUntil([&] { return form->pickerMode() == CallPlanFormFace::PickerSaved; }));
    // The learn text no longer matches the template, so the name can't come from comparing texts;
    // the plan was saved with id "t-1".
    EXPECT_EQ(form->chipName(), "Q1 Renewal") << "the plan keeps its template's name";
    ASSERT_TRUE(view.harness.click("callPlanClearTemplate"));
    EXPECT_EQ(form->teach(), "");
    // An index of -1 means no category is chosen.
    EXPECT_EQ(form->categoryIndex(), -1);
    EXPECT_EQ(form->pickerMode(), CallPlanFormFace::PickerList);
    form->chooseCategory(0);
    form->editTeach("a");
    form->editLearn("b");
    form->editOutcome("c");
    form->save();
    ASSERT_TRUE(test::waitUntil([&] {
        view.settle();
        return view.service->savedPlans.size() == 2;
    }));
    EXPECT_EQ(view.service->savedPlans[1].first.templateId, std::nullopt);
}

TEST(CallPlanFormView, ASavedPlanOpensTheFormAndCanBeDeleted) {
    FormView view;
    // Set before load() so the panel finds it at start. It has no template id, but its three texts
    // equal those of "t-2".
    view.service->contactPlan = CallPlanFormData{.key = "demo-contact-1",
                                                 .callType = "Discovery",
                                                 .teach = "Our onboarding",
                                                 .learn = "Their current tools",
                                                 .desiredOutcome = "A second meeting"};
    ASSERT_TRUE(view.load());
    // Nothing is clicked here: the loop only lets time pass until the panel switches to the form
    // by itself.
    ASSERT_TRUE(test::waitUntil([&] {
        view.settle();
        return view.panel()->mode() == AssistantPanelFace::ModeCallPlanForm;
    }));
    auto* form = view.form();
    EXPECT_EQ(form->chipName(), "Discovery") << "named after the template with its texts";
    EXPECT_EQ(form->saveLabel(), "Update Call Plan");
    EXPECT_TRUE(form->canSave());

    // Makes the fake service refuse the delete with this text, which the form must show unchanged.
    view.service->deleteRefusal = "The plan is locked.";
    ASSERT_TRUE(view.harness.click("callPlanDelete"));
    ASSERT_TRUE(view.shows("callPlanDeleteQuestion"));
    EXPECT_TRUE(QFile::exists(view.screenshot("assistant_plan_delete_question")));
    ASSERT_TRUE(view.harness.click("callPlanDeleteConfirm"));
    ASSERT_TRUE(test::waitUntil([&] { return !form->deleteError().isEmpty(); }));
    EXPECT_EQ(form->deleteError(), "The plan is locked.");
    EXPECT_EQ(view.panel()->mode(), AssistantPanelFace::ModeCallPlanForm)
        << "a refused delete changes nothing";
    form->dismissDeleteError();

    view.service->deleteRefusal.reset();
    // Asks and confirms through the form object this time, taking the same two steps as the clicks
    // above.
    form->askDelete();
    form->answerDelete(true);
    ASSERT_TRUE(
        test::waitUntil([&] { return view.panel()->mode() == AssistantPanelFace::ModeResults; }));
    // The refused attempt was recorded too, so the count is 2 after one refusal and one success.
    EXPECT_EQ(view.service->deletedPlans.size(), 2u);
    EXPECT_FALSE(form->canDelete());
}

TEST(CallPlanFormView, TheBannerSaysWhereThePlanStands) {
    // This test uses no FormView, so it registers the types itself. The banners take mode and
    // stage as plain properties and need no scope.
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Assistant();
    QTemporaryDir dir;
    QFile file(dir.filePath("Banners.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "import QtQuick\nimport Vennari.Assistant\nColumn {\n  width: 420; spacing: 6\n"
        "  CallPlanBanner { width: 420; mode: AssistantPanel.BannerIdle; stage: "
        "AssistantPanel.StageIdle }\n"
        "  CallPlanBanner { width: 420; mode: AssistantPanel.BannerLive; stage: "
        "AssistantPanel.StageIdle }\n"
        "  CallPlanBanner { width: 420; mode: AssistantPanel.BannerCompleted; stage: "
        "AssistantPanel.StageIdle }\n"
        "  CallPlanBanner { width: 420; mode: AssistantPanel.BannerCompleted; stage: "
        "AssistantPanel.StageAnalyzing }\n"
        "  CallPlanBanner { width: 420; mode: AssistantPanel.BannerCompleted; stage: "
        "AssistantPanel.StageReady }\n"
        "  CallPlanBanner { width: 420; mode: AssistantPanel.BannerNotRecorded; stage: "
        "AssistantPanel.StageReady }\n}\n");
    file.close();
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(file.fileName()), QSize(420, 350)));
    // findChildren also returns hidden items, so all six actions are found though two are not
    // shown. The labels are compared in the order found.
    const auto actions =
        harness.root()->findChildren<QQuickItem*>(QStringLiteral("callPlanBannerAction"));
    ASSERT_EQ(actions.size(), 6);
    std::vector<QString> labels;
    for (auto* action : actions)
        labels.push_back(action->isVisible() ? action->property("label").toString() : "-");
    // A completed call's action follows the stage: generate when idle, "Analyzing" while that
    // runs, hidden once ready. A call that was not recorded shows no action even at the ready
    // stage.
    EXPECT_EQ(labels, (std::vector<QString>{"Open", "● LIVE", "Generate Post Call Insights",
                                            "Analyzing", "-", "-"}));
    EXPECT_TRUE(harness.framesDrawn(2));  // the banners' drawn icons paint a frame later
    EXPECT_TRUE(QFile::exists(harness.screenshot("assistant_plan_banner_states")));
}

TEST(CallPlanFormView, ABareNumberHasNoBanner) {
    FormView view("");
    ASSERT_TRUE(view.load());
    // Lets time pass first, so a banner that appeared late would be caught.
    view.settle();
    EXPECT_FALSE(view.panel()->bannerVisible());
    EXPECT_FALSE(view.item("callPlanBanner")->isVisible());
    // Opening the form directly must have no effect either: without a contact the panel stays on
    // its results.
    view.panel()->openCallPlanForm();
    EXPECT_EQ(view.panel()->mode(), AssistantPanelFace::ModeResults);
}

}  // namespace call_plan_form_view_test
}  // namespace vennari
