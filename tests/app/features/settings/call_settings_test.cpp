// The call settings: the saved form as the service receives it, the working copy's rules (the
// exclusive forwardings, when Save is enabled, auto answer), and the page in its states, whose
// save shows a change only once the service has taken it; a forwarding number that is not a
// whole one of its country is refused with its message (tests/screenshots/settings_call_*.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QTest>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/home/presentation/route_views.h"
#include "app/features/settings/bloc/call_settings/call_settings_bloc.h"
#include "app/features/settings/presentation/settings_faces.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/graphql/variables.h"
#include "tests/app/features/settings/settings_world.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Checks the call settings from the inside out: first the functions that build the service's form
// and mask phone numbers, then the bloc over dependencies the test controls, then the QML page
// over a real user bloc and store. Events change the bloc's working copy; a save goes through the
// service to a scripted responder, which records the input, waits at a gate and answers as told.
// An accepted answer hands the returned user on and leaves the page; a refused or failed one does
// neither. The page tests reuse that responder, and the service and user must outlive whatever
// shows them.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Settings();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Brings an input to the plain JSON used in the expected texts. `ordered_json` keeps its keys in
// the order they were added and compares objects in that order, so the order of the fields is
// checked as well.
Json wire(const graphql::InputUpdateUserSettingsInput& input) {
    return graphql::normaliseValue(input.toJson());
}

TEST(CallSettingsForm, CarriesTheTypeOnlyWithAForwardingThatIsOn) {
    // Both numbers are passed in every row, even for a forwarding that is off. In the first row
    // if-busy is off, so its "020 7946 0018" is sent as an empty number with no "type".
    const struct {
        bool always, ifBusy;
        EC2CDefaultDevice device;
        bool autoAnswer;
        const char* expected;
    } cases[] = {
        {true, false, EC2CDefaultDevice::eSoftphone, true,
         R"({"alwaysForward":{"enabled":true,"type":"EXTERNAL_NUMBER","externalPhoneNumber":"+1 (415) 555-0199"},)"
         R"("ifBusyForward":{"enabled":false,"externalPhoneNumber":""},)"
         R"("c2cOutboundCallDevice":"SOFTPHONE","autoAnswer":true})"},
        {false, true, EC2CDefaultDevice::eDeskphone, false,
         R"({"alwaysForward":{"enabled":false,"externalPhoneNumber":""},)"
         R"("ifBusyForward":{"enabled":true,"type":"EXTERNAL_NUMBER","externalPhoneNumber":"020 7946 0018"},)"
         R"("c2cOutboundCallDevice":"DESKPHONE","autoAnswer":false})"},
        {false, false, EC2CDefaultDevice::eSoftphone, false,
         R"({"alwaysForward":{"enabled":false,"externalPhoneNumber":""},)"
         R"("ifBusyForward":{"enabled":false,"externalPhoneNumber":""},)"
         R"("c2cOutboundCallDevice":"SOFTPHONE","autoAnswer":false})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire(CallSettingsService::form("+1 (415) 555-0199", c.autoAnswer, c.device,
                                                 "020 7946 0018", c.always, c.ifBusy)),
                  Json::parse(c.expected))
            << c.expected;
}

TEST(CallSettingsForm, OnlyDeskphoneExactlySelectsTheDeskPhone) {
    // The comparison is exact and case matters; other spellings, an empty text and a missing value
    // all fall back to the softphone.
    EXPECT_EQ(getC2CDefaultDevice(std::string("DESKPHONE")), EC2CDefaultDevice::eDeskphone);
    for (const char* other : {"Deskphone", "deskphone", "SOFTPHONE", ""})
        EXPECT_EQ(getC2CDefaultDevice(std::string(other)), EC2CDefaultDevice::eSoftphone) << other;
    EXPECT_EQ(getC2CDefaultDevice(std::nullopt), EC2CDefaultDevice::eSoftphone);
}

TEST(CallSettingsNumberMask, FollowsTheCountrysMaskOrTenDigits) {
    // A country without a mask of its own gets its dial code and ten places, so "+999" becomes
    // "+999 ##########". With no dial code the plus sign stands alone.
    const struct {
        CallSettingsCountryCodeModel country;
        const char* mask;
    } masks[] = {
        {{"USA", "+1", "US"}, "+1 (###) ###-####"},
        {{"United Kingdom", "+44", "GB"}, "+44 ### ### ####"},
        {{"Nowhere", "+999", "ZZ"}, "+999 ##########"},
        {{"", "", ""}, "+ ##########"},
    };
    for (const auto& c : masks)
        EXPECT_EQ(CallSettingsBloc::maskOf(c.country), c.mask) << c.country.name;
    // Digits without a plus count as the country code when there are more than the places hold:
    // "14155550199" has eleven for ten places, so its 1 is the code, while "1" alone fills the
    // first place. With "+1" typed the 1 is the code at once. Surplus digits are dropped, as with
    // the trailing "22", and an empty entry stays empty instead of showing the fixed part.
    const struct {
        const char* mask;
        const char* typed;
        const char* shown;
    } entries[] = {
        {"+1 (###) ###-####", "+14155550199", "+1 (415) 555-0199"},
        {"+1 (###) ###-####", "4155550199", "+1 (415) 555-0199"},
        {"+1 (###) ###-####", "+1 (415", "+1 (415) "},  // eager: the fixed part comes at once
        {"+1 (###) ###-####", "+1 (415) 555-0199 22", "+1 (415) 555-0199"},
        {"+1 (###) ###-####", "", ""},
        // Typed digits go to the places; the code's own digit is taken only when given.
        {"+1 (###) ###-####", "1", "+1 (1"},
        {"+1 (###) ###-####", "+1 (12", "+1 (12"},
        {"+1 (###) ###-####", "14155550199", "+1 (415) 555-0199"},
        {"+44 ### ### ####", "44", "+44 44"},
        {"+44 ### ### ####", "+442071838750", "+44 207 183 8750"},
    };
    for (const auto& c : entries)
        EXPECT_EQ(CallSettingsBloc::applyMask(c.mask, c.typed), c.shown) << c.typed;
    // The region after the hyphen decides; a locale without one, such as "en", gives no country.
    EXPECT_EQ(CallSettingsBloc::countryOf("en-GB"),
              (CallSettingsCountryCodeModel{"United Kingdom", "+44", "GB"}));
    EXPECT_FALSE(CallSettingsBloc::countryOf("en"));
}

// The holder over given settings and a service that answers as told.
class CallSettingsHolder : public ::testing::Test {
protected:
    std::string source = "en-US";
    std::optional<user::UserSettings> settings = user::UserSettings{};
    bool companyAutoAnswer = true;
    bool userAutoAnswer = false;
    std::vector<graphql::User> updated;
    int left = 0;
    // Declared before the bloc, which keeps a plain pointer to it, so that the bloc is destroyed
    // first.
    std::unique_ptr<CallSettingsService> service;
    std::unique_ptr<CallSettingsBloc> bloc;
    // Read after the gate opens, so it is the value at that moment that decides the outcome.
    enum class Answer { accept, refuse, fail } answer = Answer::accept;
    std::vector<Json> sent;
    // The service's answer waits here until the test opens it.
    test::Gate service_answers{true};

    // The input is recorded before the wait, so a test can see that a save has gone out while its
    // answer is still due. A refusal is an empty result and a failure is an exception.
    QCoro::Task<std::optional<graphql::User>> respond(graphql::InputUpdateUserSettingsInput input) {
        sent.push_back(wire(input));
        co_await service_answers.wait();
        if (answer == Answer::fail)
            throw std::runtime_error("updateUserCallActivity: internal error");
        if (answer == Answer::refuse)
            co_return std::nullopt;
        graphql::User u{};
        u.typeName = "User";
        u.id = "me";
        co_return u;
    }
    // Builds a new service and bloc and loads the settings. The tests read the state right after
    // this returns, so loading has to finish inside `add`.
    void make() {
        service = std::make_unique<CallSettingsService>(
            [this](graphql::InputUpdateUserSettingsInput input) {
                return respond(std::move(input));
            });
        CallSettingsBloc::Dependencies d;
        d.userSettings = [this] { return settings; };
        d.companyAutoAnswer = [this] { return companyAutoAnswer; };
        d.userAutoAnswer = [this] { return userAutoAnswer; };
        d.updateUser = [this](const graphql::User& u) { updated.push_back(u); };
        d.leave = [this] { ++left; };
        // Borrowed: the fixture keeps ownership and must hold the service for as long as the bloc
        // lives.
        d.service = service.get();
        d.sourceLocale = [this] { return source; };
        bloc = std::make_unique<CallSettingsBloc>(std::move(d));
        bloc->add(OnLoadCallSettingsEvent{});
    }
    const CallSettingsState& s() const { return bloc->state(); }
};

TEST_F(CallSettingsHolder, LoadsTheStoredForwardingAndEnablesSaveOnlyWithoutOne) {
    make();
    EXPECT_EQ(s().kind, CallSettingsState::Kind::loaded);
    // With no forwarding stored, Save is enabled from the start, before any change.
    EXPECT_TRUE(s().enableSaveButton);
    EXPECT_FALSE(s().hasAlwaysForward);

    settings->alwaysForward =
        user::UserPermissionAlwaysForward{true, "EXTERNAL_NUMBER", "+14155550199"};
    settings->c2cOutboundCallDevice = "DESKPHONE";
    // The running bloc keeps its own working copy, so the changed settings are seen by loading a
    // new one.
    make();
    EXPECT_TRUE(s().hasAlwaysForward);
    EXPECT_EQ(s().alwaysForwardType, EForwardType::eExternalNumber);
    EXPECT_EQ(s().alwaysForwardLabel, "External phone number");
    EXPECT_FALSE(s().alwaysForwardNumber.empty());
    EXPECT_EQ(s().defaultDevice, EC2CDefaultDevice::eDeskphone);
    // A forwarding that is already on turns Save off until something is changed.
    EXPECT_FALSE(s().enableSaveButton);
}

TEST_F(CallSettingsHolder, TheNumbersTakeTheirCountryFromTheLocaleOrTheStoredNumber) {
    make();
    EXPECT_EQ(s().country, (CallSettingsCountryCodeModel{"United States", "+1", "US"}));
    EXPECT_EQ(s().formatters, std::vector<std::string>{"+1 (###) ###-####"});
    // An empty locale gives no mask, though the country still falls back to US.
    source.clear();
    make();
    EXPECT_TRUE(s().formatters.empty());  // free text
    EXPECT_EQ(s().country.code, "US");

    // A stored number names its own country; its field shows it through that mask.
    source = "en-US";
    // The locale still says US, so GB can come from the +44 of the stored number alone. The twelve
    // digits are shown grouped as "+44 207 183 8750".
    settings->ifBusyForward = user::UserPermissionForward{};
    settings->ifBusyForward->enabled = true;
    settings->ifBusyForward->externalPhoneNumber = "+442071838750";
    make();
    EXPECT_EQ(s().country.code, "GB");
    EXPECT_EQ(s().ifBusyForwardNumber, "+44 207 183 8750");
    EXPECT_FALSE(s().enableSaveButton);

    // Picking a country changes the mask and waits for a number before Save.
    bloc->add(OnIfBusyForwardNumberChanged{"+44 207 183 8751"});
    EXPECT_TRUE(s().enableSaveButton);
    bloc->add(OnSelectCountryEvent{{"USA", "+1", "US"}});
    EXPECT_EQ(s().formatters, std::vector<std::string>{"+1 (###) ###-####"});
    EXPECT_FALSE(s().enableSaveButton);
}

TEST_F(CallSettingsHolder, TheForwardingsAreExclusiveAndSaveFollowsTheRules) {
    make();
    bloc->add(OnForwardIfBusyToggleEvent{true});
    bloc->add(OnSelectForwardType{EForwardType::eExternalNumber});
    EXPECT_FALSE(s().enableSaveButton);  // a type change waits for a number
    EXPECT_EQ(s().ifBusyForwardLabel, "External phone number");
    // The number was the last thing missing; the switch and the type alone left Save disabled.
    bloc->add(OnIfBusyForwardNumberChanged{"+1 (202) 555-0118"});
    EXPECT_TRUE(s().enableSaveButton);
    // Always-forward on turns if-busy off with its type and label; its number stays.
    bloc->add(OnAlwaysForwardToggleEvent{true});
    EXPECT_TRUE(s().hasAlwaysForward);
    EXPECT_FALSE(s().hasForwardIfBusy);
    EXPECT_EQ(s().ifBusyForwardType, EForwardType::eNone);
    EXPECT_EQ(s().ifBusyForwardLabel, "Forward to");
    EXPECT_EQ(s().ifBusyForwardNumber, "+1 (202) 555-0118");
    EXPECT_FALSE(s().enableSaveButton);  // no type, no number yet
}

TEST_F(CallSettingsHolder, AutoAnswerChangesOnlyWhereTheCompanyAllowsItOnTheSoftphone) {
    companyAutoAnswer = false;
    make();
    // A copy, since `s()` returns a reference to the live state. Comparing whole states shows that
    // the ignored toggle changed nothing else either.
    const auto before = s();
    bloc->add(OnToggleAutoAnswerEvent{true});
    EXPECT_EQ(s(), before);
    companyAutoAnswer = true;
    make();
    // The company now allows auto answer, so it is the desk phone that blocks the toggle here.
    // Back on the softphone the same event takes effect.
    bloc->add(OnSelectDefaultDeviceForC2CEvent{EC2CDefaultDevice::eDeskphone});
    bloc->add(OnToggleAutoAnswerEvent{true});
    EXPECT_FALSE(s().autoAnswerEnabled);
    bloc->add(OnSelectDefaultDeviceForC2CEvent{EC2CDefaultDevice::eSoftphone});
    bloc->add(OnToggleAutoAnswerEvent{true});
    EXPECT_TRUE(s().autoAnswerEnabled);
}

TEST_F(CallSettingsHolder, ARefusedSaveKeepsThePageAndSaysSoATakenOneStoresAndLeaves) {
    make();
    bloc->add(OnAlwaysForwardToggleEvent{true});
    bloc->add(OnSelectForwardType{EForwardType::eExternalNumber});
    bloc->add(OnAlwaysForwardNumberChanged{"+1 (415) 555-0199"});
    // The form is filled in once, before the loop, so the second round and the accepted save also
    // show that a failed save keeps the working copy.
    for (auto told : {Answer::refuse, Answer::fail}) {
        answer = told;
        const auto before = sent.size();
        bloc->add(OnSaveCallSettingsEvent{});
        // Waits for both: the request alone is recorded while the save is still running, and
        // `savingSettings` alone may be false before it starts.
        ASSERT_TRUE(
            test::waitUntil([&] { return sent.size() == before + 1 && !s().savingSettings; }, 2s));
        EXPECT_EQ(s().error, "Something went wrong");
        EXPECT_TRUE(s().hasAlwaysForward);
        EXPECT_EQ(s().alwaysForwardNumber, "+1 (415) 555-0199");
        // The flag governs the button; in this test the next save event is still carried out while
        // it is false.
        EXPECT_FALSE(s().enableSaveButton);
        EXPECT_TRUE(updated.empty());
        EXPECT_EQ(left, 0);
    }
    answer = Answer::accept;
    bloc->add(OnSaveCallSettingsEvent{});
    // Leaving is the last step waited for, so the user must have been handed on by then.
    ASSERT_TRUE(test::waitUntil([&] { return left == 1; }, 2s));
    EXPECT_EQ(updated.size(), 1u);
    EXPECT_TRUE(s().error.empty());
    // The number goes out with its mask, just as it was entered, not as bare digits.
    EXPECT_EQ(
        sent.back()["alwaysForward"],
        Json::parse(
            R"({"enabled":true,"type":"EXTERNAL_NUMBER","externalPhoneNumber":"+1 (415) 555-0199"})"));
}

TEST_F(CallSettingsHolder, ASaveTakenAfterThePageLeftIsStillStored) {
    make();
    bloc->add(OnAlwaysForwardToggleEvent{true});
    bloc->add(OnSelectForwardType{EForwardType::eExternalNumber});
    bloc->add(OnAlwaysForwardNumberChanged{"+1 (415) 555-0199"});
    // Closed before the save, so that the responder stops at the gate and the bloc can be
    // destroyed with the request still open.
    service_answers.close();
    bloc->add(OnSaveCallSettingsEvent{});
    // Checked without a wait: the event reaches the service inside `add`.
    ASSERT_EQ(service_answers.waiting(), 1u);
    // The user leaves while the service works; it then takes the save.
    bloc.reset();
    service_answers.open();
    ASSERT_TRUE(test::waitUntil([&] { return !updated.empty(); }, 2s));
    EXPECT_EQ(updated.size(), 1u);
    EXPECT_EQ(left, 0);  // the page is gone already: nothing pops another one
    // A refusal after the page left hands nothing on.
    answer = Answer::refuse;
    // A new service and bloc for the second half; `sent` and `updated` carry over, hence the
    // totals of 2 and 1 at the end.
    make();
    service_answers.close();
    bloc->add(OnSaveCallSettingsEvent{});
    ASSERT_EQ(service_answers.waiting(), 1u);
    bloc.reset();
    service_answers.open();  // the answer's whole path runs inside this
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(updated.size(), 1u);
}

// The page over a real user state holder and store.
class CallSettingsPage : public CallSettingsHolder {
protected:
    test::SettingsUserWorld world;
    // Borrowed from `world`, which owns it; valid from `setUp` until `tearDown`.
    UserBloc* user = nullptr;
    std::unique_ptr<test::QuickHarness> harness;
    std::vector<std::string> tracked;
    int backs = 0;

    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Settings();
    }
    void SetUp() override {
        world.setUp();
        user = world.user.get();
        service = std::make_unique<CallSettingsService>(
            [this](graphql::InputUpdateUserSettingsInput input) {
                return respond(std::move(input));
            });
        // Stored before the page opens, so that the page starts with always-forward on and a US
        // number in its field.
        user::User me;
        me.id = "me";
        me.role = "AGENT";
        me.userSettings = user::UserSettings{};
        me.userSettings->alwaysForward =
            user::UserPermissionAlwaysForward{true, "EXTERNAL_NUMBER", "+14155550199"};
        AppStorage::instance().saveUser(users::toRUser(me));
    }
    void TearDown() override {
        // The page goes first, since its scope refers to the user bloc in `world` and to the
        // service.
        harness.reset();
        world.tearDown();
    }
    void open() {
        SettingsHooks hooks;
        hooks.track = [this](const std::string& event, const Json& properties) {
            // An event without properties is recorded as its name alone, otherwise the name, a
            // space and the JSON, as in `Toggle OnAlwaysForwardCall {"toggleStatus":false}`.
            tracked.push_back(event + (properties.empty() ? "" : " " + properties.dump()));
        };
        hooks.back = [this] { ++backs; };
        harness = std::make_unique<test::QuickHarness>();
        // Attached before the load, so the scope is there when the page's items are created. It
        // borrows the user and the service; the hooks are moved into it.
        SettingsScope::attach(
            harness->engine(),
            std::make_unique<SettingsScope>(*user, SettingsServices{nullptr, service.get()},
                                            std::move(hooks)));
        ASSERT_TRUE(harness->load(QUrl("qrc:/qt/qml/Vennari/Settings/CallSettingsScreen.qml")));
    }
    // A missing item and a hidden one both count as not shown, so the page may create its items
    // late.
    bool shows(const QString& name) {
        auto* found = harness->find(name);
        return found && found->isVisible();
    }
    // Runs the pending events and waits for two frames, so the picture holds the latest state.
    // What is checked is that the file exists, not how it looks.
    void shot(const char* name) {
        test::drainLoop();
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(CallSettingsPage, ForwardingOnAndOffAndASaveTheServiceTakes) {
    open();
    // The face is the object the page's controls are bound to. Setting it directly replaces a
    // click; reading it and the item side by side shows that the two agree.
    auto* page = harness->root()->findChild<CallSettingsFace*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }));
    EXPECT_TRUE(page->alwaysForward());
    EXPECT_FALSE(page->saveEnabled());
    EXPECT_EQ(harness->find("alwaysForwardNumber")->property("text").toString(),
              page->alwaysNumber());
    shot("settings_call_forwarding_on");

    // A fresh window may drop the very first click: clicked until it takes.
    ASSERT_TRUE(test::waitUntil([&] {
        harness->click("alwaysForwardSwitch");
        return !page->alwaysForward();
    }));
    EXPECT_EQ(tracked.back(), R"(Toggle OnAlwaysForwardCall {"toggleStatus":false})");
    // Switching a forwarding off needs no number, so this change alone enables Save.
    EXPECT_TRUE(page->saveEnabled());
    shot("settings_call_forwarding_off");

    // The country picker sets the mask the typed number is shown through.
    page->setIfBusyForward(true);
    page->chooseExternalNumber();
    ASSERT_TRUE(test::waitUntil([&] { return shows("ifBusyForwardCountry"); }));
    // `indexOf` gives -1 when the text is absent, which the next check catches before the index is
    // used.
    const auto uk = page->countryOptions().indexOf("United Kingdom (+44)");
    ASSERT_GE(uk, 0);
    page->chooseCountry(int(uk));
    EXPECT_EQ(page->countryIndex(), uk);
    EXPECT_EQ(page->numberHint(), "+44 ### ### ####");
    // Twelve digits for ten places, so the leading 44 is taken as the country code and not as part
    // of the number.
    page->setIfBusyNumber("442071838750");
    EXPECT_EQ(page->ifBusyNumber(), "+44 207 183 8750");
    EXPECT_EQ(harness->find("ifBusyForwardNumber")->property("text").toString(),
              "+44 207 183 8750");
    page->setIfBusyNumber("+44 207 183 875");  // a deletion is not filled up again
    EXPECT_EQ(page->ifBusyNumber(), "+44 207 183 875");
    auto* scroller = harness->find("callSettingsScroller");
    ASSERT_NE(scroller, nullptr);
    // Scrolls to the very end: a content height of 900 in a view of 600 gives 300.
    scroller->setProperty("contentY",
                          scroller->property("contentHeight").toReal() - scroller->height());
    shot("settings_call_forwarding_country");
    scroller->setProperty("contentY", 0);
    // The number was left one digit short; with its forwarding off it does not hold up the save
    // below.
    page->setIfBusyForward(false);

    answer = Answer::refuse;
    ASSERT_TRUE(harness->click("callSettingsSave"));
    ASSERT_TRUE(test::waitUntil([&] { return shows("callSettingsError"); }));
    EXPECT_EQ(tracked.back(), "Save OnCallForwardingChanges");
    EXPECT_EQ(backs, 0);
    // The page shows the forwarding as off, yet the store still has it on: a refused save writes
    // nothing.
    EXPECT_TRUE(user->storedUser()->userSettings->alwaysForward->enabled.value_or(false));
    shot("settings_call_refused");

    answer = Answer::accept;
    page->setAlwaysForward(false);  // any change enables Save again
    ASSERT_TRUE(harness->click("callSettingsSave"));
    // Going back marks the end of the accepted save; the refused one before it left the count at
    // 0.
    ASSERT_TRUE(test::waitUntil([&] { return backs == 1; }));
    EXPECT_EQ(sent.back()["alwaysForward"],
              Json::parse(R"({"enabled":false,"externalPhoneNumber":""})"));
}

TEST_F(CallSettingsPage, AForwardingNumberThatIsNotWholeIsRefusedWithItsMessage) {
    open();
    auto* page = harness->root()->findChild<CallSettingsFace*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }));
    // Selects everything and deletes it, then sends one key at a time, so the mask is applied
    // after each key as in real typing. An empty text just clears the field. A failed ASSERT
    // leaves the lambda, not the test.
    auto type = [&](const QString& keys) {
        ASSERT_TRUE(harness->click("alwaysForwardNumber"));
        QTest::keyClick(&harness->view(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&harness->view(), Qt::Key_Backspace);
        for (const QChar c : keys)
            QTest::keyClick(&harness->view(), c.toLatin1());
    };
    // "415555" fills six of the ten places and the mask adds the hyphen after them, but the fixed
    // part does not count as digits. An empty field has a message of its own.
    const struct {
        const char* keys;
        const char* shown;
        const char* problem;
    } cases[] = {
        {"12", "+1 (12", "Enter all 10 digits after +1"},  // the 1 is no dial code
        {"415555", "+1 (415) 555-", "Enter all 10 digits after +1"},
        {"", "", "Enter the number to forward to"},
        {"4155550123", "+1 (415) 555-0123", ""},
    };
    for (const auto& c : cases) {
        type(c.keys);
        EXPECT_EQ(page->alwaysNumber(), c.shown) << c.keys;
        EXPECT_EQ(page->alwaysNumberError(), c.problem) << c.keys;
        // `*c.problem` is the first character, zero for an empty text. The message is visible
        // exactly when there is a problem, and Save is enabled exactly when there is none.
        EXPECT_EQ(shows("alwaysForwardNumberError"), *c.problem != 0) << c.keys;
        EXPECT_EQ(page->saveEnabled(), *c.problem == 0) << c.keys;
        if (std::string(c.keys) == "12") {
            shot("settings_call_forwarding_refused_number");
            const auto before = sent.size();
            // Calls the face directly, past the disabled button, so the refusal has to come from
            // the save itself. Draining the loop gives a late request time to show up in `sent`.
            page->save();
            test::drainLoop();
            EXPECT_EQ(sent.size(), before) << "nothing is saved, nor switched on";
        }
    }

    // Before a forward type is chosen there is no number field to type into.
    page->setIfBusyForward(true);
    ASSERT_TRUE(test::waitUntil([&] { return page->ifBusyForward(); }));
    EXPECT_FALSE(shows("ifBusyForwardNumber"));
    EXPECT_FALSE(shows("ifBusyForwardNumberError"));
}

}  // namespace
}  // namespace vennari
