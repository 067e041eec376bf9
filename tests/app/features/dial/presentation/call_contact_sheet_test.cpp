// The in-call VIEW CONTACT sheet over the real call state holder and a call layer in memory:
// the caller's info button opens the stored contact's sheet; OPEN IN CRM opens the record and
// CRM SYNC CONTACT hands the number, the party's contact id and the call's record id to the
// default-contact panel and closes the sheet; a restricted user is told why nothing happens,
// and a plan without CRM contacts has no CRM bar. The participants panel of a party with no
// stored contact: every party of a conference, how the call came, and the same CRM bar over the
// party's own link. One screenshot per state (tests/screenshots/dial_view_contact*.png,
// dial_participants*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTest>

#include "app/app_storage/app_storage.h"
#include "app/components/kit_typeface.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Contacts();

namespace vennari::test {
namespace {

using sip::CallDirectionEnum;
using sip::CallStateEnum;

const QUrl kSheetPage("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml");

class NoUser final : public UserStateReader {
public:
    std::optional<User> storedUser() const override { return std::nullopt; }
    std::optional<Company> company() const override { return std::nullopt; }
    std::optional<user::UserSettings> userSettings() const override { return std::nullopt; }
    bool isAccessToCRMContacts() const override { return true; }
    std::string sourceLocale() const override { return "en-US"; }
};

Contact alice() {
    Contact c;
    c.id = "contact-c1";
    c.firstName = "Alice";
    c.lastName = "Archer";
    c.type = "CRM";
    c.entity = "Lead";
    c.companyName = "Archer Ltd";
    c.deeplinkUrl = "https://crm.example.com/lead/demo-c1";
    NonCrmPhonesTypes phone;
    phone.name = "Main";
    phone.number = "+15550101";
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{phone};
    c.phoneNumbers = {"+15550101"};
    return c;
}

class CallContactSheet : public ::testing::Test {
protected:
    void open(const QUrl& page = kSheetPage) {
        ContactBlocDeps contactDeps;
        contactDeps.storage = &AppStorage::instance();
        contactDeps.clock = &world.calls.clock;
        contactDeps.user = &user;
        TeammateBlocDeps teammateDeps;
        teammateDeps.storage = &AppStorage::instance();
        holders =
            std::make_unique<ContactsHolders>(std::move(contactDeps), std::move(teammateDeps));
        ContactsHooks hooks;
        hooks.crmRestricted = [this] { return restricted || planRestricted; };
        hooks.crmPlanRestricted = [this] { return planRestricted; };
        hooks.toast = [this](const std::string& text, Microseconds) { toasts.push_back(text); };
        hooks.openLink = [this](const std::string& url) { opened.push_back(url); };
        hooks.openDefaultContact = [this](const DefaultContactRequest& request) {
            requests.push_back(request);
        };
        hooks.copyText = [this](const std::string& text) { copied.push_back(text); };
        hooks.callTeammate = [this]() -> std::optional<teammates::Teammate> { return colleague; };
        world.storedContact = [](const Json& party) -> std::optional<Contact> {
            if (party.value("id", "") == "contact-c1")
                return alice();
            return std::nullopt;
        };
        harness = std::make_unique<QuickHarness>();
        qml_register_types_Vennari_Contacts();
        world.attachTo(harness->engine());
        ContactsScope::attach(
            harness->engine(),
            std::make_unique<ContactsScope>(world.calls.clock, *holders, std::move(hooks)));
        ASSERT_TRUE(harness->load(page, {390, 720}));
    }
    void TearDown() override {
        harness.reset();
        holders.reset();
    }
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = harness->find(QString::fromLatin1(name));
            return found && found->isVisible();
        });
    }
    bool click(const char* name) { return harness->click(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(QStringLiteral("dial_") + name)));
    }

    DialWorld world;
    NoUser user;
    std::unique_ptr<ContactsHolders> holders;
    std::unique_ptr<QuickHarness> harness;
    bool restricted = false;
    bool planRestricted = false;
    std::vector<std::string> toasts;
    std::vector<std::string> opened;
    std::vector<DefaultContactRequest> requests;
    std::optional<teammates::Teammate> colleague;
    std::vector<std::string> copied;
};

TEST_F(CallContactSheet, ViewContactOpensTheRecordAndHandsTheNumberToCrmSync) {
    open();
    world.layer().newCall("c1", CallDirectionEnum::OUTBOUND, "+15550101", "cdr-1");
    world.layer().step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(shows("inCallScreen"));
    ASSERT_TRUE(shows("callerInfoButton"));
    ASSERT_TRUE(click("callerInfoButton"));
    ASSERT_TRUE(shows("callContactPanel"));
    EXPECT_EQ(harness->find("callContactName")->property("text"), "Alice Archer");
    EXPECT_TRUE(shows("callContactNumber_0"));
    EXPECT_EQ(findItem(harness->find("callContactNumber_0"), "phoneAvatar")
                  ->property("showsFlag")
                  .toBool(),
              kitDrawsFlags())
        << "the number row leads with its country's flag";
    screenshot("view_contact");
    // A long press copies a number; nothing dials it during the call.
    auto* number = harness->find("callContactNumber_0");
    const QPoint centre =
        number->mapToScene(QPointF(number->width() / 2, number->height() / 2)).toPoint();
    QTest::mousePress(&harness->view(), Qt::LeftButton, {}, centre);
    const bool held = waitUntil([&] { return !copied.empty(); });
    QTest::mouseRelease(&harness->view(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(held);
    EXPECT_EQ(toasts, std::vector<std::string>{"Copied"});
    toasts.clear();
    EXPECT_TRUE(world.layer().placed.empty());

    ASSERT_TRUE(click("callContactOpenInCrm"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example.com/lead/demo-c1"});
    ASSERT_TRUE(click("callContactSync"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].phoneNumber, "+15550101");
    EXPECT_EQ(requests[0].cdrCallId, std::optional<std::string>("cdr-1"));
    EXPECT_TRUE(waitUntil([&] { return !harness->find("callContactPanel"); }));
    EXPECT_TRUE(toasts.empty());
}

TEST_F(CallContactSheet, RestrictedUsersAreToldAndAPlanWithoutCrmHasNoBar) {
    restricted = true;
    open();
    world.layer().newCall("c1", CallDirectionEnum::OUTBOUND, "+15550101", "cdr-1");
    world.layer().step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(shows("callerInfoButton"));
    ASSERT_TRUE(click("callerInfoButton"));
    ASSERT_TRUE(shows("callContactCrmBar"));
    ASSERT_TRUE(click("callContactOpenInCrm"));
    ASSERT_TRUE(click("callContactSync"));
    EXPECT_EQ(toasts, std::vector<std::string>(
                          2, "This feature is not enabled in user or company settings"));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(shows("callContactPanel"));
    screenshot("view_contact_restricted");
    ASSERT_TRUE(click("callContactClose"));
    EXPECT_TRUE(waitUntil([&] { return !harness->find("callContactPanel"); }));

    // The same call, for a plan without CRM contacts.
    TearDown();
    planRestricted = true;
    open();
    ASSERT_TRUE(shows("callerInfoButton"));
    ASSERT_TRUE(click("callerInfoButton"));
    ASSERT_TRUE(shows("callContactPanel"));
    EXPECT_FALSE(harness->find("callContactCrmBar")->isVisible());
    screenshot("view_contact_plan_restricted");
}

// A call's OPEN IN CRM, as both call sheets ask for it: why nothing opens (the restriction
// before the answer), else a Bullhorn record through the browser extension and any other record
// straight to the browser.
TEST_F(CallContactSheet, ACallsOpenInCrmSaysWhyItWaitsAndHandsOnlyBullhornToTheExtension) {
    struct Case {
        const char* what;
        bool restricted;
        bool answered;
        std::string link;
        std::string toast;  // empty: none
        bool handed;
        bool opened;
    };
    const Case cases[] = {
        {"restricted", true, false, "https://crm.example.com/a",
         "This feature is not enabled in user or company settings", false, false},
        {"before the answer", false, false, "https://crm.example.com/a",
         "Please wait for call to be answered before opening in CRM", false, false},
        {"link not found yet", false, true, "", "Looking up contact in CRM...", false, false},
        {"another CRM", false, true, "https://crm.example.com/a", "", false, true},
        {"Bullhorn in any case", false, true, "https://cls5.BullHorn.com/a", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContactBlocDeps contactDeps;
        contactDeps.storage = &AppStorage::instance();
        contactDeps.clock = &world.calls.clock;
        contactDeps.user = &user;
        TeammateBlocDeps teammateDeps;
        teammateDeps.storage = &AppStorage::instance();
        ContactsHolders callHolders(std::move(contactDeps), std::move(teammateDeps));
        std::vector<std::string> told, browsed;
        std::vector<Json> handed;
        ContactsHooks hooks;
        hooks.toast = [&](const std::string& text, Microseconds) { told.push_back(text); };
        hooks.openLink = [&](const std::string& url) { browsed.push_back(url); };
        hooks.crmBridge.listenSent = [](std::function<void()>) { return Subscription(); };
        hooks.crmBridge.send = [&](const BrowserExtensionContentStateEvent& event) {
            handed.push_back(event.toJson());
        };
        ContactsScope scope(world.calls.clock, callHolders, std::move(hooks));
        scope.openCallCrmRecord(c.restricted, c.answered, {c.link, "Lead", "Nia", "Novak"});
        EXPECT_EQ(told,
                  c.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.toast});
        ASSERT_EQ(handed.size(), c.handed ? 1u : 0u);
        if (c.handed) {
            EXPECT_EQ(handed[0]["data"]["deeplinkUrl"], c.link);
        }
        EXPECT_EQ(browsed,
                  c.opened ? std::vector<std::string>{c.link} : std::vector<std::string>{});
    }
}

const QUrl kParticipantsPanel("qrc:/qt/qml/Vennari/Dial/ParticipantsPanel.qml");

// A queue conference with three parties, the first known to the CRM only by its link.
void conference(FakeCallLayer& layer) {
    layer.newCall("c9", CallDirectionEnum::INBOUND, "+15550199", "cdr-9");
    auto& call = layer.get("c9");
    call.queueName = "Support";
    Json first = partyJson("+15550199");
    first["firstName"] = "Nia";
    first["lastName"] = "Novak";
    first["deeplinkUrl"] = "https://crm.example.com/lead/nia";
    first["data"] = Json{{"contactId", "crm-77"}};
    Json nameless = {{"number", "+15550142"}};
    call.participants = {first, partyJson("+15550177"), nameless};
    layer.step("c9", CallStateEnum::PROGRESS);
}

TEST_F(CallContactSheet, TheParticipantsPanelListsThePartiesAndActsOnTheFirst) {
    conference(world.layer());
    open(kParticipantsPanel);
    ASSERT_TRUE(shows("participantsPanel"));
    auto* model = harness->find("participantsList")->property("model").value<QAbstractItemModel*>();
    ASSERT_TRUE(model);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model->rowCount(), 3);
    auto role = [&](int row, const char* name) {
        return model->data(model->index(row, 0), model->roleNames().key(name)).toString();
    };
    EXPECT_EQ(role(0, "name"), "Nia Novak");
    EXPECT_EQ(role(1, "name"), "Ada Lovelace");
    EXPECT_EQ(role(2, "name"), "+15550142") << "a nameless party goes by its number";
    EXPECT_EQ(role(2, "number"), "");
    EXPECT_EQ(harness->find("participantsDirection")->property("text"), "INBOUND CALL");
    EXPECT_EQ(harness->find("participantsContext")->property("text"), "Support");

    // Before the answer both segments say why they wait.
    ASSERT_TRUE(click("participantsOpenInCrm"));
    ASSERT_TRUE(click("participantsSync"));
    EXPECT_EQ(toasts,
              std::vector<std::string>(
                  {"Please wait for call to be answered before opening in CRM",
                   "Please wait for the call to be answered to select a contact for CRM Sync"}));
    toasts.clear();
    world.layer().step("c9", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(waitUntil(
        [&] { return harness->find("participantsOpenInCrm")->property("looksEnabled").toBool(); }));
    screenshot("participants");
    ASSERT_TRUE(click("participantsOpenInCrm"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example.com/lead/nia"});
    ASSERT_TRUE(click("participantsSync"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].phoneNumber, "+15550199");
    EXPECT_EQ(requests[0].contactId, "crm-77");
    EXPECT_EQ(requests[0].cdrCallId, std::optional<std::string>("cdr-9"));
    EXPECT_TRUE(toasts.empty());
}

// A colleague on the call: COLLEAGUE DETAILS with presence, the role as stored, extension and
// e-mail.
TEST_F(CallContactSheet, AColleagueOnTheCallShowsColleagueDetails) {
    teammates::Teammate erin;
    erin.id = "contact-c1";
    erin.firstName = "Erin";
    erin.lastName = "Evans";
    erin.role = "AGENT";
    erin.extension = "201";
    erin.email = "erin@demo.example";
    erin.presenceStatus = teammates::TeammatePresenceStatus::AVAILABLE;
    colleague = erin;
    world.storedTeammate = [erin](const Json& party) -> std::optional<teammates::Teammate> {
        if (party.value("id", "") == erin.id)
            return erin;
        return std::nullopt;
    };
    open();
    world.storedContact = nullptr;
    world.layer().newCall("c1", CallDirectionEnum::OUTBOUND, "201");
    world.layer().step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(shows("callerInfoButton"));
    world.tracked.clear();
    ASSERT_TRUE(click("callerInfoButton"));
    ASSERT_TRUE(shows("callTeammatePanel"));
    EXPECT_EQ(world.tracked, std::vector<std::string>{R"(Click OnCall Info  {"vennCallId":"c1"})"});
    EXPECT_EQ(harness->find("callTeammateName")->property("text"), "Erin Evans");
    EXPECT_EQ(harness->find("callTeammateRole")->property("text"), "AGENT") << "as stored";
    EXPECT_TRUE(shows("callTeammateExtension"));
    EXPECT_TRUE(shows("callTeammateEmail"));
    EXPECT_EQ(harness->find("callTeammateAvatar")->property("presence"), "available");
    screenshot("colleague_details");
    ASSERT_TRUE(click("callTeammateClose"));
    EXPECT_TRUE(waitUntil([&] { return !harness->find("callTeammatePanel"); }));
}

// A party with no stored contact offers no sheet (the info button stays for the participants
// panel only, which this build does not have).
TEST_F(CallContactSheet, APartyWithoutAStoredContactHasNoSheet) {
    open();
    world.layer().newCall("c9", CallDirectionEnum::OUTBOUND, "+15550199");
    world.layer().step("c9", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(shows("inCallScreen"));
    EXPECT_FALSE(harness->find("callerInfoButton")->isVisible());
}

}  // namespace
}  // namespace vennari::test
