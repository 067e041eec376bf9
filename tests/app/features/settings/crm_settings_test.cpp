// The CRM settings: the saved form carries only the values of the control that changed, a taken
// save re-fetches the user after its pause, the working copy's rules (one call direction stays
// on, a Bullhorn integration's notes location) and what a refused save leaves on screen, and the
// page in its states (tests/screenshots/settings_crm_*.png).
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <cmath>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/settings/bloc/crm_settings/crm_settings_bloc.h"
#include "app/features/settings/presentation/crm_settings_face.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/graphql/variables.h"
#include "tests/app/features/settings/settings_world.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Qt's type registration generates one such function for a QML module, at global scope, so the
// declarations stand outside the namespace; inside it they would name functions that do not exist.
// The page fixture calls them before it loads any QML.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Settings();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using graphql::LocationForNotesType;

// A service over a mutation and a fetch that answer as told; it keeps what it was sent.
struct ToldCrmService {
    // Accept gives a result with success true, decline a result with success false, and fail
    // throws instead of returning a result. The value is read after the gate, so it can still be
    // changed while a save is held.
    enum class Answer { accept, decline, fail } answer = Answer::accept;
    bool fetchGivesUser = true;
    // Holds the normalised JSON of each form in the order of sending, refused ones included.
    std::vector<Json> sent;
    std::vector<std::chrono::milliseconds> waited;
    int fetches = 0;
    // While held, the mutation waits until release().
    test::Gate gate{true};
    void hold() { gate.close(); }
    void release() { gate.open(); }
    // The lambdas capture this, so a ToldCrmService must stay where it was built: a copy or a move
    // would leave them pointing at the old object. The member comes last, so the gate and the
    // records exist before it and outlive it.
    CrmSettingsService service{CrmSettingsService::Collaborators{
        .mutate = [this](graphql::InputUpdateUserAdhocSettingsInput input)
            -> QCoro::Task<std::optional<graphql::MutationUserAdhocResult>> {
            // Recorded before the wait, so a test can look at what was sent while the save is
            // still held.
            sent.push_back(graphql::normaliseValue(input.toJson()));
            co_await gate.wait();
            // Thrown after the gate, so a held save that fails does so on release, like the other
            // two answers.
            if (answer == Answer::fail)
                throw std::runtime_error("updateUserAdhocSettings: internal error");
            graphql::MutationUserAdhocResult result{};
            result.success = answer == Answer::accept;
            co_return result;
        },
        .fetchUser = [this]() -> QCoro::Task<std::optional<graphql::User>> {
            // Counted before the answer is chosen, so a fetch that finds no user still counts as
            // one.
            ++fetches;
            if (!fetchGivesUser)
                co_return std::nullopt;
            graphql::User u{};
            u.typeName = "User";
            u.id = "me";
            co_return u;
        },
        .refetchDelay = 200ms,
        .delay = [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            // The pause is noted and ends at once: tests check its length without spending it.
            waited.push_back(d);
            co_return;
        }}};
};

// An empty optional must leave its key out of the form entirely, not send null or false. In the
// third case notes is false and the rest are empty, so the one key sent is
// crmNotesAndCategoriesInSoftphone.
TEST(CrmSettingsForm, CarriesOnlyTheGivenValues) {
    const struct {
        // The rows follow this field order, not the order in the JSON. The first row ends in true,
        // false, true: inbound on, outbound off, and the switch itself on, although the JSON names
        // the switch first.
        Json expected;
        std::optional<bool> notes;
        std::optional<LocationForNotesType> location;
        std::optional<bool> inbound, outbound, whileCalling;
    } cases[] = {
        {Json::parse(
             R"({"crmOpenDeeplinkWhenCallingInSoftphone":true,)"
             R"("crmOpenDeeplinkWhenCallingInSoftphoneV2":{"inbound":true,"outbound":false}})"),
         {},
         {},
         true,
         false,
         true},
        {Json::parse(
             R"({"crmOpenDeeplinkWhenCallingInSoftphone":false,)"
             R"("crmOpenDeeplinkWhenCallingInSoftphoneV2":{"inbound":true,"outbound":true},)"
             R"("crmLocationForNotesInSoftphone":"SOFTPHONE"})"),
         {},
         LocationForNotesType::SOFTPHONE,
         true,
         true,
         false},
        {Json::parse(R"({"crmNotesAndCategoriesInSoftphone":false})"), false, {}, {}, {}, {}},
        {Json::parse(R"({"crmLocationForNotesInSoftphone":"CRM"})"),
         {},
         LocationForNotesType::CRM,
         {},
         {},
         {}},
    };
    // The comparison is between ordered_json values, whose objects compare as sequences, so the
    // order of the keys in the expected texts counts as well as their values.
    for (const auto& c : cases)
        EXPECT_EQ(graphql::normaliseValue(CrmSettingsService::form(c.notes, c.location, c.inbound,
                                                                   c.outbound, c.whileCalling)
                                              .toJson()),
                  c.expected)
            << c.expected.dump();
}

// An empty result has three causes here: the fetch found nobody, the service declined, or the
// mutation threw. The fetch count tells the first from the other two, and the throw must not reach
// the caller.
TEST(CrmSettingsServiceSave, FetchesTheUserAfterItsPauseOnlyWhenTheServiceTookTheSave) {
    const struct {
        ToldCrmService::Answer answer;
        bool fetchGivesUser;
        bool user;
        int fetches;
    } cases[] = {
        {ToldCrmService::Answer::accept, true, true, 1},
        {ToldCrmService::Answer::accept, false, false, 1},
        {ToldCrmService::Answer::decline, true, false, 0},
        {ToldCrmService::Answer::fail, true, false, 0},
    };
    for (const auto& c : cases) {
        ToldCrmService told;
        told.answer = c.answer;
        told.fetchGivesUser = c.fetchGivesUser;
        const auto user = test::runTask(told.service.updateUserCrmSettings(true), 2s);
        EXPECT_EQ(user.has_value(), c.user) << int(c.answer);
        EXPECT_EQ(told.fetches, c.fetches) << int(c.answer);
        // Builds as many 200ms entries as there were fetches: one fetch expects {200ms}, none
        // expects an empty list. A refused save must therefore not pause either.
        EXPECT_EQ(told.waited,
                  std::vector<std::chrono::milliseconds>(std::size_t(c.fetches), 200ms));
    }
}

// Runs the holder over the told service. A test sets settings and integration first and then calls
// make(), since the lambdas read both fields when the holder asks for them.
class CrmSettingsHolder : public ::testing::Test {
protected:
    std::optional<user::UserSettings> settings;
    std::optional<std::string> integration;
    ToldCrmService told;
    std::vector<graphql::User> updated;
    std::vector<std::string> toasts;
    // Declared last so that it is destroyed first, while the service and the lists its callbacks
    // write to still exist.
    std::unique_ptr<CrmSettingsBloc> bloc;

    // May be called again within a test: the new holder replaces the old one, while the told
    // service and the recorded lists carry on with what they already hold.
    void make() {
        CrmSettingsBloc::Dependencies d;
        d.userSettings = [this] { return settings; };
        d.service = &told.service;
        // The name comes through a coroutine, apart from the stored settings. That is why tests
        // wait for isBullhornIntegration before they rely on the integration.
        d.integrationName = [this]() -> QCoro::Task<std::optional<std::string>> {
            co_return integration;
        };
        d.updateUser = [this](const graphql::User& u) { updated.push_back(u); };
        d.toast = [this](const std::string& text) { toasts.push_back(text); };
        bloc = std::make_unique<CrmSettingsBloc>(std::move(d));
        bloc->add(CrmSettingsLoadEvent{});
    }
    const CrmSettingsState& s() const { return bloc->state(); }
    // Sends one change and waits until it has settled. Use it just for events that lead to a save,
    // since without one the wait runs out after two seconds. The ASSERT inside leaves this helper
    // and not the calling test, which goes on with the failure recorded.
    template <class Event>
    void change(Event event) {
        // Taken before the event is added, because the save may be recorded during add() itself.
        // The wait also asks for the loaded state: the save is recorded before its answer, so the
        // count alone would let the test read a state still in saving.
        const auto before = told.sent.size();
        bloc->add(event);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return told.sent.size() == before + 1 && s().kind == CrmSettingsState::Kind::loaded;
            },
            2s));
    }
};

TEST_F(CrmSettingsHolder, LoadsTheStoredValuesWithTheirDefaultsAndTheIntegration) {
    make();
    // With no stored settings the defaults show: the switch off, both directions on, notes off,
    // the notes location CRM and no Bullhorn. It is read without a wait, so these values must be
    // there as soon as the load event has been added.
    EXPECT_EQ(s(), (CrmSettingsState{CrmSettingsState::Kind::loaded, false, true, true, false,
                                     LocationForNotesType::CRM, false}));
    settings = user::UserSettings{};
    settings->crmOpenDeeplinkWhenCallingInSoftphone = true;
    // Inbound is stored as off and outbound is not stored at all. The expected state has false,
    // then true: a missing direction takes its default of on by itself, without drawing the other
    // one along.
    settings->crmOpenDeeplinkWhenCallingInSoftphoneV2 = user::CrmOpenDeeplinkWhenCalling{false, {}};
    settings->crmLocationForNotesInSoftphone = "SOFTPHONE";
    // The name carries more than the one word, and other tests use "bullhorn" and "Bullhorn", so
    // neither the case nor an added word may stop the match.
    integration = "Bullhorn ATS";
    make();
    ASSERT_TRUE(test::waitUntil([&] { return s().isBullhornIntegration; }, 2s));
    EXPECT_EQ(s(), (CrmSettingsState{CrmSettingsState::Kind::loaded, true, false, true, false,
                                     LocationForNotesType::SOFTPHONE, true}));
    // The text must match SOFTPHONE exactly. An empty text or another casing falls back to CRM
    // instead of failing.
    for (const char* other : {"", "Softphone", "softphone"})
        EXPECT_EQ(CrmSettingsBloc::locationOf(std::string(other)), LocationForNotesType::CRM);
}

TEST_F(CrmSettingsHolder, EachChangeSavesItsOwnValuesAndATakenOneIsStored) {
    settings = user::UserSettings{};
    // Both directions stored as off is a state the holder does not save itself, so turning the
    // switch on has to repair it.
    settings->crmOpenDeeplinkWhenCallingInSoftphoneV2 =
        user::CrmOpenDeeplinkWhenCalling{false, false};
    integration = "bullhorn";
    make();
    ASSERT_TRUE(test::waitUntil([&] { return s().isBullhornIntegration; }, 2s));
    // On with both directions off: both are saved on.
    change(ToggleCrmDeeplinkEvent{true});
    EXPECT_EQ(
        told.sent.back(),
        Json::parse(
            R"({"crmOpenDeeplinkWhenCallingInSoftphone":true,)"
            R"("crmOpenDeeplinkWhenCallingInSoftphoneV2":{"inbound":true,"outbound":true}})"));
    // Read with no further wait: by the time change() sees the loaded state, the fetched user must
    // already have been handed to updateUser.
    EXPECT_EQ(updated.size(), 1u);
    // Bullhorn, off: the notes move to the softphone with it.
    change(ToggleCrmDeeplinkEvent{false});
    // This form also carries the switch and the directions, so one key is picked out. If the key
    // were absent, the non-const operator[] would add a null, and the comparison would fail
    // instead of throwing.
    EXPECT_EQ(told.sent.back()["crmLocationForNotesInSoftphone"], "SOFTPHONE");
    EXPECT_EQ(s().location, LocationForNotesType::SOFTPHONE);
    change(ToggleNotesAndCategoriesEvent{true});
    EXPECT_EQ(told.sent.back(), Json::parse(R"({"crmNotesAndCategoriesInSoftphone":true})"));
    change(SelectNotesLocationEvent{LocationForNotesType::CRM});
    EXPECT_EQ(told.sent.back(), Json::parse(R"({"crmLocationForNotesInSoftphone":"CRM"})"));
    // Four saves were taken: the switch on, the switch off, the notes and the location. Each
    // stored the user once.
    EXPECT_EQ(updated.size(), 4u);
    EXPECT_TRUE(toasts.empty());
    // Both directions off is never asked for.
    const auto sends = told.sent.size();
    // change() does not fit here, as it waits for a save that must not come. The count is compared
    // right after add().
    bloc->add(ToggleCrmDeeplinkDirectionEvent{false, false});
    EXPECT_EQ(told.sent.size(), sends);
}

TEST_F(CrmSettingsHolder, ARefusedSaveSaysSoAndShowsWhatEachControlKeeps) {
    integration = "Bullhorn";
    make();
    ASSERT_TRUE(test::waitUntil([&] { return s().isBullhornIntegration; }, 2s));
    change(ToggleCrmDeeplinkEvent{true});
    told.answer = ToldCrmService::Answer::decline;
    // The directions go back.
    change(ToggleCrmDeeplinkDirectionEvent{true, false});
    // The change asked for inbound on and outbound off. Once it is refused, outbound has to be on
    // again, while inbound was on all along.
    EXPECT_TRUE(s().openDeeplinkInbound);
    EXPECT_TRUE(s().openDeeplinkOutbound);
    // The switch keeps its new value; the location shown is the one held before.
    change(ToggleCrmDeeplinkEvent{false});
    // Turning the switch off with Bullhorn also asks for the softphone location, as the test above
    // shows. On a refusal the two part: the switch stays off, and the location falls back to CRM.
    EXPECT_FALSE(s().openDeeplinkWhileCalling);
    EXPECT_EQ(s().location, LocationForNotesType::CRM);
    // Notes keep the new value.
    change(ToggleNotesAndCategoriesEvent{true});
    EXPECT_TRUE(s().autoTurnNotes);
    // Three changes were declined, with one toast for each. The single stored user belongs to the
    // first change, made while the service still accepted.
    EXPECT_EQ(toasts, std::vector<std::string>(3, "Something went wrong"));
    EXPECT_EQ(updated.size(), 1u);
}

// The page over a real user state holder and store.
// A change the service takes after the user left the page is stored all the same; nothing toasts
// for a page that is gone.
TEST_F(CrmSettingsHolder, AChangeTakenAfterThePageLeftIsStillStored) {
    for (auto answer : {ToldCrmService::Answer::accept, ToldCrmService::Answer::decline,
                        ToldCrmService::Answer::fail}) {
        told.answer = answer;
        make();
        told.hold();
        bloc->add(ToggleNotesAndCategoriesEvent{true});
        // Makes sure that the mutation is suspended at the gate before the holder is destroyed.
        // Without this wait the holder could go before the save had got that far, and the test
        // would show nothing.
        ASSERT_TRUE(test::waitUntil([&] { return told.gate.waiting() == 1u; }, 2s));
        bloc.reset();  // the user leaves while the service works
        told.release();
    }
    // One save was sent for each of the three answers, and just the accepted one stored a user.
    // The refused and the failed save stay silent, as no page is left to show a toast.
    EXPECT_EQ(told.sent.size(), 3u);
    EXPECT_EQ(updated.size(), 1u);
    EXPECT_TRUE(toasts.empty());
}

class CrmSettingsPage : public CrmSettingsHolder {
protected:
    test::SettingsUserWorld world;
    // Borrowed from world, which owns it, so it is valid from SetUp until world.tearDown().
    UserBloc* user = nullptr;
    std::unique_ptr<test::QuickHarness> harness;
    std::vector<std::string> tracked;

    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Settings();
    }
    // Stores a user with the contact opening on, inbound calls alone and notes on. No location is
    // stored, so the page starts with CRM. The user has to be in the store before open() builds
    // the page.
    void SetUp() override {
        world.setUp();
        user = world.user.get();
        user::User me;
        me.id = "me";
        me.role = "AGENT";
        me.userSettings = user::UserSettings{};
        me.userSettings->crmOpenDeeplinkWhenCallingInSoftphone = true;
        me.userSettings->crmOpenDeeplinkWhenCallingInSoftphoneV2 =
            user::CrmOpenDeeplinkWhenCalling{true, false};
        me.userSettings->crmNotesAndCategoriesInSoftphone = true;
        AppStorage::instance().saveUser(users::toRUser(me));
    }
    void TearDown() override {
        // The scope on the harness's engine was built with a reference to the world's user holder,
        // so the harness has to go before the world.
        harness.reset();
        world.tearDown();
    }
    // Returns null when the QML does not load or holds no face, so callers check it first. It does
    // not wait for the settings to arrive; each test waits for a value it knows from the stored
    // user.
    CrmSettingsFace* open() {
        SettingsHooks hooks;
        hooks.track = [this](const std::string& event, const Json& properties) {
            // An event without properties is recorded as its bare name; otherwise the JSON follows
            // after a space, as in Toggle OnOpenCRMDeepLink {"inbound":true,"outbound":true}.
            tracked.push_back(event + (properties.empty() ? "" : " " + properties.dump()));
        };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        harness = std::make_unique<test::QuickHarness>();
        SettingsServices services;
        services.crm = &told.service;
        services.crmIntegrationName = [this]() -> QCoro::Task<std::optional<std::string>> {
            co_return integration;
        };
        // Attached before the load, so that the page finds its services when its items are
        // created.
        SettingsScope::attach(harness->engine(),
                              std::make_unique<SettingsScope>(*user, services, std::move(hooks)));
        if (!harness->load(QUrl("qrc:/qt/qml/Vennari/Settings/CRMSettingsScreen.qml")))
            return nullptr;
        return harness->root()->findChild<CrmSettingsFace*>();
    }
    // False both for an item that is hidden and for one that does not exist, so a misspelt name
    // would satisfy an EXPECT_FALSE.
    bool shows(const QString& name) {
        auto* found = harness->find(name);
        return found && found->isVisible();
    }
    // Waits for two drawn frames so that the picture has the last change in it. It checks that the
    // file was written and does not compare its pixels.
    void shot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(CrmSettingsPage, SavesEachChangeAtOnceAndKeepsOneDirectionOn) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->openDeeplink(); }));
    EXPECT_TRUE(shows("crmDirections"));
    EXPECT_TRUE(page->crmLocationEnabled());
    shot("settings_crm");

    // Only inbound on: its tap does nothing at all.
    ASSERT_TRUE(harness->click("crmInbound"));
    // The tap would have turned off the last direction. It must be stopped before the tracking as
    // well as before the save.
    EXPECT_TRUE(told.sent.empty());
    EXPECT_TRUE(tracked.empty());

    // The click sits inside the wait and is repeated until a save has been sent, so a click that
    // does not land is followed by another.
    ASSERT_TRUE(test::waitUntil([&] {
        harness->click("crmOutbound");
        return !told.sent.empty();
    }));
    EXPECT_EQ(tracked.back(), R"(Toggle OnOpenCRMDeepLink {"inbound":true,"outbound":true})");
    // Waiting for saving to end as well keeps the next click from falling into the save before it.
    ASSERT_TRUE(test::waitUntil([&] { return page->outbound() && !page->saving(); }));
    EXPECT_TRUE(user->storedUser().has_value());

    ASSERT_TRUE(harness->click("crmLocationSoftphone"));
    ASSERT_TRUE(test::waitUntil([&] { return page->softphoneLocation() && !page->saving(); }));
    EXPECT_EQ(tracked.back(), "Select OnNotesLocationSoftphone");
    EXPECT_EQ(told.sent.back(), Json::parse(R"({"crmLocationForNotesInSoftphone":"SOFTPHONE"})"));
}

// The relative luminance of a colour, as contrast ratios for text are reckoned.
double luminance(const QColor& colour) {
    // Turns a channel from 0 to 1 into linear light: 1.0 stays 1.0, while 0.5 becomes about 0.21.
    // The weights below add up to 1, so white has a luminance of 1 and black of 0.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}
// Taking the larger and the smaller value makes the order of the colours irrelevant. The added
// 0.05 keeps the divisor above zero: black and white give 1.05 / 0.05 = 21, two equal colours give
// 1.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A marked direction row's title and the line under it ("Open when receiving a call.") read as
// well as on an unmarked row: the title at a contrast of 4.5 at least, the grey line within a
// fifth of its contrast on the unmarked row (it was 1.2 on the strong violet, against 3.4).
TEST_F(CrmSettingsPage, AMarkedRowsTextsReadAsWellAsAnUnmarkedRows) {
    auto* page = open();
    ASSERT_NE(page, nullptr);
    // Outbound has to be off here: the comparison needs the inbound row marked and the outbound
    // row unmarked.
    ASSERT_TRUE(test::waitUntil([&] { return page->openDeeplink() && !page->outbound(); }));
    struct Texts {
        double title = 0;
        double detail = 0;
    };
    const auto texts = [&](const char* row) {
        Texts out;
        auto* item = harness->find(QString::fromLatin1(row));
        EXPECT_NE(item, nullptr) << row;
        if (!item)
            return out;
        const QColor background = item->property("color").value<QColor>();
        // Goes through all items in the row, whatever their type. An item without a text property
        // yields an empty string and is passed over.
        for (auto* text : item->findChildren<QQuickItem*>()) {
            const QString shown = text->property("text").toString();
            if (shown.isEmpty())
                continue;
            // The item named choiceDetail sets detail and other texts set title, so a row is
            // expected to have one text of each kind. A text that is not found leaves its 0, which
            // the checks below turn into a failure.
            const double ratio = contrast(text->property("color").value<QColor>(), background);
            (text->objectName() == "choiceDetail" ? out.detail : out.title) = ratio;
        }
        return out;
    };
    const Texts marked = texts("crmInbound");
    const Texts unmarked = texts("crmOutbound");
    EXPECT_GE(marked.title, 4.5);
    // Without this check, a detail line found on neither row would compare 0 with 0 and pass.
    EXPECT_GT(unmarked.detail, 0);
    // With 3.4 on the unmarked row the marked one needs at least 2.72, so a contrast of 1.2 fails.
    EXPECT_GE(marked.detail, 0.8 * unmarked.detail)
        << "marked " << marked.detail << ", unmarked " << unmarked.detail;
    shot("settings_crm_marked_row");
}

TEST_F(CrmSettingsPage, ABullhornIntegrationTakesNotesInTheCrmOnlyWhileTheContactOpens) {
    integration = "Bullhorn";
    auto* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->openDeeplink(); }));
    told.answer = ToldCrmService::Answer::decline;
    // Holding the save keeps the page in its saving state long enough to check and picture it; the
    // refusal arrives on release.
    told.hold();
    page->setOpenDeeplink(false);
    ASSERT_TRUE(test::waitUntil([&] { return shows("crmSettingsSaving"); }));
    EXPECT_EQ(told.sent.back()["crmLocationForNotesInSoftphone"], "SOFTPHONE");
    shot("settings_crm_saving");
    told.release();
    ASSERT_TRUE(test::waitUntil([&] { return !page->saving() && !toasts.empty(); }));
    // The switch keeps its new value although the save was refused, so the directions that belong
    // to it stay hidden.
    EXPECT_FALSE(shows("crmDirections"));
    // The refused save shows the location held before; CRM cannot be chosen with the contact
    // no longer opening.
    EXPECT_FALSE(page->softphoneLocation());
    EXPECT_FALSE(page->crmLocationEnabled());
    EXPECT_TRUE(page->softphoneLocationEnabled());
    shot("settings_crm_bullhorn_refused");
}

}  // namespace
}  // namespace vennari
