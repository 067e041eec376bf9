// The call-summary settings: the model read from the stored user and company, the saved form as
// the service receives it, the switches' coupling, the save that shows a change only once the
// service has taken it, and the page in its states (tests/screenshots/settings_call_summary_*).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlEngine>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/settings/bloc/call_summary/call_summary_bloc.h"
#include "app/features/settings/presentation/call_summary_face.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/graphql/variables.h"
#include "tests/app/features/settings/settings_world.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Declared outside namespace vennari because these registration functions live in the global
// namespace; inside it the names would refer to different functions and fail to link.
// CallSummaryPage::SetUpTestSuite calls both.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Settings();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using namespace call_summary_settings;
using Json = nlohmann::ordered_json;

// Gives a setting that is present with this value. A default-constructed UserPermissionSetting is
// a different case: the setting is there but its enabled flag is absent.
user::UserPermissionSetting on(bool value) {
    return user::UserPermissionSetting{value};
}

CompanySetting companyOn(bool value) {
    return CompanySetting{value};
}

TEST(CallSummarySettingsModel, ReadsEveryAbsentValueAsOffAndKeepsItsKeyOrder) {
    // With neither user nor company stored, the model equals a default-constructed one, so a
    // missing source is not an error.
    EXPECT_EQ(CallSummaryUserSettingsModel::from(std::nullopt, std::nullopt),
              CallSummaryUserSettingsModel{});
    user::UserSettings settings;
    settings.callSummary = on(true);
    settings.aiAutoCallSummary = user::UserPermissionSetting{};  // enabled absent
    settings.callRecording = on(true);
    Company company;
    // Compares the dumped text, so key order and spelling both count. The user's automatic summary
    // has no enabled value and the company has no settings at all, and each comes out as false
    // rather than being left out.
    EXPECT_EQ(CallSummaryUserSettingsModel::from(settings, company).toJson().dump(),
              R"({"callRecording":true,"callSummary":true,"aiAutoCallSummary":false,)"
              R"("aiSyncSummaryToCRM":false,"isAccountCallSummaryEnabled":false,)"
              R"("isAccountAiAutoCallSummaryEnabled":false,)"
              R"("isAccountAiSyncSummaryToCrmEnabled":false})");
    company.settings = Settings{};
    company.settings->callSummary = companyOn(true);
    company.settings->aiSyncSummaryToCRM = companyOn(true);
    // The company's automatic summary is still unset here while its two neighbours are on, which
    // shows that each company flag is read from its own field.
    const auto model = CallSummaryUserSettingsModel::from(settings, company);
    EXPECT_TRUE(model.isAccountCallSummaryEnabled);
    EXPECT_FALSE(model.isAccountAiAutoCallSummaryEnabled);
    EXPECT_TRUE(model.isAccountAiSyncSummaryToCrmEnabled);
}

TEST(CallSummarySettingsForm, CarriesOnlyTheThreeSwitches) {
    // The one false is the second argument and comes out as aiSyncSummaryToCRM, the last key. The
    // arguments of form() are therefore not in the order of the JSON, and swapping the last two
    // would still compile.
    EXPECT_EQ(graphql::normaliseValue(
                  CallSummarySettingsRemoteDataSourceImpl::form(true, false, true).toJson()),
              Json::parse(R"({"callSummary":{"enabled":true},"aiAutoCallSummary":{"enabled":true},)"
                          R"("aiSyncSummaryToCRM":{"enabled":false}})"));
}

// The holder over the whole chain: stored values given here, a service that answers as told.
class CallSummaryHolder : public ::testing::Test {
protected:
    // The data source made in make() reads these two through lambdas, so a test has to change them
    // before make() sends the load event.
    std::optional<user::UserSettings> settings = user::UserSettings{};
    std::optional<Company> company = Company{};
    // refuse: the service answers with a user but without success; empty: success without a
    // user; fail: the operation throws.
    enum class Answer { accept, refuse, empty, fail } answer = Answer::accept;
    // Filled before the service answers, so refused and failed saves are counted here too.
    std::vector<Json> sent;
    std::vector<graphql::User> updated;
    std::vector<std::string> toasts;
    int left = 0;
    // Each object from here to bloc uses the ones above it. Members are destroyed in reverse
    // order, so the bloc goes before what it points to.
    std::unique_ptr<CallSummarySettingsLocalDataSourceImpl> local;
    std::unique_ptr<CallSummarySettingsRemoteDataSourceImpl> remote;
    std::unique_ptr<CallSummaryUserSettingsRepositoryImpl> repository;
    std::unique_ptr<GetCallSummaryUserSettings> useCase;
    std::unique_ptr<CallSummaryBloc> bloc;

    // Every company flag and call recording start on, so a holder test sees only the effect of the
    // user's own switches.
    void SetUp() override {
        company->settings = Settings{};
        company->settings->callSummary = companyOn(true);
        company->settings->aiAutoCallSummary = companyOn(true);
        company->settings->aiSyncSummaryToCRM = companyOn(true);
        settings->callRecording = on(true);
    }
    // The service's answer waits here until the test opens it.
    test::Gate service_answers{true};
    // The input is taken by value so that it lives in the coroutine while it is suspended. The
    // request is recorded before the wait and the answer is read after it, so a closed gate leaves
    // a save that is sent but undecided.
    QCoro::Task<graphql::MutationUserResult> respond(graphql::InputUpdateUserSettingsInput input) {
        sent.push_back(graphql::normaliseValue(input.toJson()));
        co_await service_answers.wait();
        if (answer == Answer::fail)
            throw std::runtime_error("updateUserCallActivity: internal error");
        graphql::MutationUserResult result;
        // refuse gives success=false with a user, and empty gives success=true without one. A
        // caller that checks only one of the two would take one of these for a good save.
        result.success = answer != Answer::refuse;
        if (answer != Answer::empty) {
            graphql::User u{};
            u.typeName = "User";
            u.id = "me";
            result.value = std::move(u);
        }
        co_return result;
    }
    // Builds the chain from the data sources up to the bloc, then loads. Tests read the state
    // straight after this returns, so the load has to finish within add(). It may be called again
    // for a fresh bloc with no changes.
    void make() {
        local = std::make_unique<CallSummarySettingsLocalDataSourceImpl>(
            [this] { return settings; }, [this] { return company; });
        remote = std::make_unique<CallSummarySettingsRemoteDataSourceImpl>(
            [this](graphql::InputUpdateUserSettingsInput input) {
                return respond(std::move(input));
            });
        repository = std::make_unique<CallSummaryUserSettingsRepositoryImpl>(*local, *remote);
        useCase = std::make_unique<GetCallSummaryUserSettings>(*repository);
        CallSummaryBloc::Dependencies d;
        d.useCase = useCase.get();
        // The callbacks capture the fixture, not the bloc, so a call made after the bloc is gone
        // is still recorded.
        d.updateUser = [this](const graphql::User& u) { updated.push_back(u); };
        d.leave = [this] { ++left; };
        d.toast = [this](const std::string& text) { toasts.push_back(text); };
        bloc = std::make_unique<CallSummaryBloc>(std::move(d));
        bloc->add(GetCallSummaryUserSettingsEvent{});
    }
    const CallSummaryState& s() const { return bloc->state(); }
    // call summary, automatic generation, sync, as the state shows them.
    std::array<bool, 3> shown() const {
        // The same order as in changed() and in the arrays of the case table: summary, automatic,
        // sync.
        return {s().isCallSummaryEnabled, s().isAiAutoCallSummaryEnabled,
                s().isAiSyncSummaryToCRMEnabled};
    }
    std::array<bool, 3> changed() const {
        return {s().isCallSummaryChanged, s().isAiAutoCallSummaryChanged,
                s().isAiSyncSummaryToCRMChanged};
    }
};

TEST_F(CallSummaryHolder, CouplesTheSwitchesAndCountsEveryChange) {
    enum class Toggle { summary, autoGenerate, sync };
    // Each row gives the stored switches, one toggle, and the expected values and change marks. In
    // "auto on turns summary on", {false, false, false} becomes {true, true, false} and both moved
    // switches are marked; "auto off leaves summary" marks only the automatic one.
    const struct {
        const char* name;
        std::array<bool, 3> stored;
        Toggle toggle;
        bool value;
        std::array<bool, 3> values, changed;
    } cases[] = {
        {"summary on",
         {false, false, false},
         Toggle::summary,
         true,
         {true, false, false},
         {true, false, false}},
        {"summary off turns both off",
         {true, true, true},
         Toggle::summary,
         false,
         {false, false, false},
         {true, true, true}},
        {"auto on turns summary on",
         {false, false, false},
         Toggle::autoGenerate,
         true,
         {true, true, false},
         {true, true, false}},
        {"auto off leaves summary",
         {true, true, false},
         Toggle::autoGenerate,
         false,
         {true, false, false},
         {false, true, false}},
        {"sync on turns summary on",
         {false, false, false},
         Toggle::sync,
         true,
         {true, false, true},
         {true, false, true}},
        {"sync off leaves summary",
         {true, false, true},
         Toggle::sync,
         false,
         {true, false, false},
         {false, false, true}},
    };
    for (const auto& c : cases) {
        // Set before make(), which is what loads them into the new bloc.
        settings->callSummary = on(c.stored[0]);
        settings->aiAutoCallSummary = on(c.stored[1]);
        settings->aiSyncSummaryToCRM = on(c.stored[2]);
        make();
        EXPECT_EQ(shown(), c.stored) << c.name;
        EXPECT_FALSE(s().anyChanged()) << c.name;
        EXPECT_TRUE(s().isAccountCallSummaryEnabled) << c.name;
        switch (c.toggle) {
            case Toggle::summary:
                bloc->add(CallSummaryToggled{c.value});
                break;
            case Toggle::autoGenerate:
                bloc->add(AutoGenerateCallSummaryToggled{c.value});
                break;
            case Toggle::sync:
                bloc->add(SyncCallSummaryToCrmToggled{c.value});
                break;
        }
        EXPECT_EQ(shown(), c.values) << c.name;
        EXPECT_EQ(changed(), c.changed) << c.name;
    }
    // Switched and switched back still counts as a change.
    make();
    bloc->add(CallSummaryToggled{true});
    bloc->add(CallSummaryToggled{false});
    EXPECT_TRUE(s().anyChanged());
}

TEST_F(CallSummaryHolder, ARefusedOrFailedSaveSaysSoAndKeepsThePageATakenOneStoresAndLeaves) {
    make();
    // Nothing is stored for the three switches, so this one toggle also brings the summary on,
    // giving the {true, true, false} checked after each failed save.
    bloc->add(AutoGenerateCallSummaryToggled{true});
    for (auto told : {Answer::refuse, Answer::empty, Answer::fail}) {
        answer = told;
        // The wait needs both conditions: savingSettings is also false before a save starts, so
        // the grown request count proves that this save, not the previous one, has ended.
        const auto before = sent.size();
        bloc->add(SaveCallSummarySettingsEvent{});
        ASSERT_TRUE(
            test::waitUntil([&] { return sent.size() == before + 1 && !s().savingSettings; }, 2s));
        EXPECT_EQ(toasts.back(), "Something went wrong");
        EXPECT_EQ(shown(), (std::array<bool, 3>{true, true, false}));
        EXPECT_TRUE(s().anyChanged());  // Save stays enabled
        // The refused answer did carry a user, and it still must not be stored.
        EXPECT_TRUE(updated.empty());
        EXPECT_EQ(left, 0);
    }
    // One toast for each of the three failed saves, none repeated.
    EXPECT_EQ(toasts.size(), 3u);
    answer = Answer::accept;
    bloc->add(SaveCallSummarySettingsEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return left == 1; }, 2s));
    // The user has already been handed over by the time leave is called, and only for the accepted
    // save.
    EXPECT_EQ(updated.size(), 1u);
    // The fourth request still carries the switches set before the three failures, so a retry
    // needs no new input.
    EXPECT_EQ(sent.back(),
              Json::parse(R"({"callSummary":{"enabled":true},"aiAutoCallSummary":{"enabled":true},)"
                          R"("aiSyncSummaryToCRM":{"enabled":false}})"));
}

TEST_F(CallSummaryHolder, ASaveTakenAfterThePageLeftIsStillStored) {
    for (auto told : {Answer::accept, Answer::refuse, Answer::fail}) {
        answer = told;
        make();
        bloc->add(CallSummaryToggled{true});
        // Closed before the save so that respond() stops at the gate. The next line then checks
        // that the request is really waiting; without that the page could be torn down after the
        // answer.
        service_answers.close();
        bloc->add(SaveCallSummarySettingsEvent{});
        ASSERT_EQ(service_answers.waiting(), 1u);
        // The user leaves while the service works: the page's chain goes with it.
        bloc.reset();
        // Taken down from the bloc towards the data source, so nothing outlives what it uses. The
        // remote stays, as the suspended request came through it; the next make() replaces it only
        // once the gate has opened.
        useCase.reset();
        repository.reset();
        local.reset();
        service_answers.open();  // the answer's whole path runs inside this
    }
    // Only the save the service took is stored; nothing pops or toasts for a page that is gone.
    EXPECT_EQ(sent.size(), 3u);
    // Three requests went out, but only the accept round stores a user; refuse and fail leave
    // nothing behind.
    EXPECT_EQ(updated.size(), 1u);
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(toasts.empty());
}

// The page over a real user state holder and store.
class CallSummaryPage : public CallSummaryHolder {
protected:
    // These tests never call make(), so the inherited bloc stays null and s(), shown() and
    // changed() must not be used here. The page is read through its face and row model instead.
    test::SettingsUserWorld world;
    UserBloc* user = nullptr;
    std::unique_ptr<test::QuickHarness> harness;
    // Watches the page's row model, so it has to be reset before the harness that owns the page.
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<std::string> tracked;
    int backs = 0;

    static void SetUpTestSuite() {
        // The types must be registered before a harness loads the page's QML.
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Settings();
    }
    void SetUp() override {
        CallSummaryHolder::SetUp();
        world.setUp();
        user = world.user.get();
        // Only the remote is made by hand; open() passes it in as a service, and requests still
        // end in respond(), so answer and sent work as in the holder tests.
        remote = std::make_unique<CallSummarySettingsRemoteDataSourceImpl>(
            [this](graphql::InputUpdateUserSettingsInput input) {
                return respond(std::move(input));
            });
    }
    void TearDown() override {
        // Tester, then harness, then world: each uses the one after it, since the page runs on the
        // world's user holder.
        tester.reset();
        harness.reset();
        world.tearDown();
    }
    // Call this before open(). The user's own call summary is always stored on, so when the page
    // shows it off, the cause is the recording flag or the company flag.
    void store(bool recording, bool companySummary) {
        user::User me;
        me.id = "me";
        me.role = "AGENT";
        me.userSettings = settings;
        me.userSettings->callRecording = on(recording);
        me.userSettings->callSummary = on(true);
        AppStorage::instance().saveUser(users::toRUser(me));
        company->name = "Northwind Trading";
        company->timezone = "Europe/London";
        company->settings->callSummary = companyOn(companySummary);
        AppStorage::instance().saveCompany(toRCompany(*company));
    }
    // Returns null if the page does not load or has no face, so callers assert on it before use.
    // The pointer belongs to the harness and dies with it.
    CallSummarySettingsFace* open() {
        SettingsHooks hooks;
        hooks.track = [this](const std::string& event, const Json& properties) {
            // Recorded as the event name, then a space and the JSON when there are properties,
            // such as: Toggle Call Summary {"toggleStatus":true}.
            tracked.push_back(event + (properties.empty() ? "" : " " + properties.dump()));
        };
        hooks.back = [this] { ++backs; };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        harness = std::make_unique<test::QuickHarness>();
        SettingsServices services;
        services.callSummary = remote.get();
        SettingsScope::attach(harness->engine(),
                              std::make_unique<SettingsScope>(*user, services, std::move(hooks)));
        if (!harness->load(QUrl("qrc:/qt/qml/Vennari/Settings/CallSummaryPage.qml")))
            return nullptr;
        auto* page = harness->root()->findChild<CallSummarySettingsFace*>();
        // In Fatal mode a broken model rule, such as a wrong change signal, aborts the test run at
        // once.
        if (page)
            tester = std::make_unique<QAbstractItemModelTester>(
                page->rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return page;
    }
    QString row(CallSummarySettingsFace& page, int index, CallSummaryRowsModel::Role role) {
        return page.rows()->data(page.rows()->index(index, 0), role).toString();
    }
    bool checked(CallSummarySettingsFace& page, int index) {
        return page.rows()
            ->data(page.rows()->index(index, 0), CallSummaryRowsModel::CheckedRole)
            .toBool();
    }
    // Lets pending events and two frames through first, so the picture shows the current state.
    // Only the file's existence is checked, not its contents.
    void shot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(CallSummaryPage, ShowsWhyASettingCannotBeUsedAndSavesWhatTheUserSwitched) {
    store(/*recording=*/true, /*companySummary=*/true);
    auto* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rows()->rowCount(), 3);
    EXPECT_EQ(row(*page, 0, CallSummaryRowsModel::DescriptionRole),
              "Call Summary can be viewed at end of call");
    EXPECT_TRUE(checked(*page, 0));
    EXPECT_FALSE(checked(*page, 1));
    EXPECT_FALSE(page->saveEnabled());
    shot("settings_call_summary");

    // Clicks again until row 1 reads on. The row is read right after each click, so the first
    // click that takes effect ends the loop and the switch is not flipped back.
    ASSERT_TRUE(test::waitUntil([&] {
        harness->click("autoGenerateSwitch");
        return checked(*page, 1);
    }));
    EXPECT_EQ(tracked.back(), R"(Toggle Auto generate call summary {"toggleStatus":true})");
    EXPECT_TRUE(page->saveEnabled());
    shot("settings_call_summary_changed");

    answer = Answer::refuse;
    ASSERT_TRUE(harness->click("callSummarySave"));
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty() && !page->saving(); }));
    EXPECT_EQ(backs, 0);
    // The switch is on in the page, but the stored user still has no value for it after the
    // refusal.
    EXPECT_FALSE(user->storedUser()->userSettings->aiAutoCallSummary.has_value());
    answer = Answer::accept;
    ASSERT_TRUE(harness->click("callSummarySave"));
    ASSERT_TRUE(test::waitUntil([&] { return backs == 1; }));
    // The second press sends the switch again, so the refused save did not lose it.
    EXPECT_EQ(sent.back()["aiAutoCallSummary"], Json::parse(R"({"enabled":true})"));
}

TEST_F(CallSummaryPage, WithoutRecordingsOrTheCompanysSettingTheSwitchesShowOff) {
    store(/*recording=*/false, /*companySummary=*/true);
    auto* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(row(*page, 0, CallSummaryRowsModel::DescriptionRole),
              "Call Summary is disabled because call recordings are not active");
    // Stored on, yet shown off, because recordings are off.
    EXPECT_FALSE(checked(*page, 0));
    // The working value is on, so each tap asks for on again.
    page->toggle("callSummary");
    EXPECT_EQ(tracked.back(), R"(Toggle Call Summary {"toggleStatus":true})");
    shot("settings_call_summary_no_recording");

    // The first page goes before the storage changes, tester first. The old page pointer is
    // invalid from the harness reset until open() assigns it again.
    tester.reset();
    harness.reset();
    // Cleared so that the emptiness check below counts only the second page's events.
    tracked.clear();
    store(/*recording=*/true, /*companySummary=*/false);
    page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(row(*page, 0, CallSummaryRowsModel::DescriptionRole),
              "This setting is disabled at the company level");
    EXPECT_FALSE(checked(*page, 0));
    EXPECT_TRUE(
        page->rows()->data(page->rows()->index(0, 0), CallSummaryRowsModel::DimmedRole).toBool());
    page->toggle("callSummary");
    // Unlike the case without recordings, a tap under a company-level block is ignored altogether:
    // no event is tracked and nothing becomes savable.
    EXPECT_TRUE(tracked.empty());
    EXPECT_FALSE(page->saveEnabled());
    shot("settings_call_summary_company_off");
}

}  // namespace
}  // namespace vennari
