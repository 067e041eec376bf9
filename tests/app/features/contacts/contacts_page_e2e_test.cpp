// The contacts page and the contact details screen over the sandbox endpoint and the contact
// and colleague holders of a signed-in session: the fixture company's contacts and colleagues
// with presence, the shared search, the empty and error states and a contact's details. One
// screenshot per state (tests/screenshots/contacts_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/features/contacts/presentation/contacts_faces.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "tests/app/features/calls/history_world.h"
#include "tests/app/features/contacts/contacts_fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Contacts();

namespace vennari::test {
namespace {

using namespace std::chrono_literals;

const QUrl kContactsPage("qrc:/qt/qml/Vennari/Contacts/ContactsPage.qml");
const QUrl kDetailsScreen("qrc:/qt/qml/Vennari/Contacts/ContactDetailsScreen.qml");
const QUrl kTeammateScreen("qrc:/qt/qml/Vennari/Contacts/TeammateDetailsScreen.qml");

// The sandbox's demo company: four contacts and three colleagues with presence.
Json sandboxContacts() {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/contacts.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return Json::parse(file.readAll().toStdString());
}

class ContactsPageWorld : public HistoryWorld {
protected:
    void SetUp() override {
        HistoryWorld::SetUp();
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Contacts();
        User u;
        u.id = kUserId;
        u.role = "AGENT";
        user.user = u;
    }
    void TearDown() override {
        tester.reset();
        harness.reset();
        holders.reset();
        clock.runOutTimers();
        HistoryWorld::TearDown();
    }
    void open(const QUrl& view = kContactsPage) {
        ContactBlocDeps contactDeps;
        contactDeps.storage = &AppStorage::instance();
        contactDeps.clock = &clock;
        contactDeps.user = &user;
        TeammateBlocDeps teammateDeps;
        teammateDeps.storage = &AppStorage::instance();
        holders =
            std::make_unique<ContactsHolders>(std::move(contactDeps), std::move(teammateDeps));
        ContactsHooks hooks;
        hooks.ownUserId = [] { return std::string(kUserId); };
        hooks.storeEmpty = [] { return AppStorage::instance().getContacts().isEmpty(); };
        hooks.track = [this](const std::string& event, const std::string& source) {
            tracked.push_back(event + "/" + source);
        };
        hooks.screen = [this](const std::string& name) { screens.push_back(name); };
        hooks.go = [this](const std::string& location, nlohmann::ordered_json extra) {
            went.push_back({location, std::move(extra)});
        };
        hooks.routeExtra = [this] { return routeExtra; };
        hooks.openLink = [this](const std::string& url) { opened.push_back(url); };
        hooks.openAssistant = [this](const std::string& id, const std::string& phone) {
            assistant.push_back(id + "|" + phone);
        };
        harness = std::make_unique<QuickHarness>();
        ContactsScope::attach(harness->engine(),
                              std::make_unique<ContactsScope>(clock, *holders, std::move(hooks)));
        ASSERT_TRUE(harness->load(view, {390, 720}));
    }
    QQuickItem* item(const QString& name) { return harness->find(name); }
    bool shows(const QString& name) {
        auto* found = item(name);
        return found && found->isVisible();
    }
    bool waitFor(const QString& name, std::chrono::milliseconds limit = 15s) {
        return waitUntil([&] { return shows(name); }, limit);
    }
    QString textOf(const QString& parent, const char* child) {
        auto* found = item(parent);
        auto* text = found ? findItem(found, child) : nullptr;
        return text ? text->property("text").toString() : QString("<none: %1>").arg(child);
    }
    void type(const QString& text) {
        QMetaObject::invokeMethod(item("contactsSearch"), "textEdited", Q_ARG(QString, text));
        // The page's search runs once the box has been quiet for 1,200 ms, and the list's
        // search at the service 1,200 ms after that.
        advance(2600ms);
    }
    void shot(const char* name) {
        waitUntil([] { return false; }, 100ms);
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }

    FakeUser user;
    std::unique_ptr<ContactsHolders> holders;
    std::unique_ptr<QuickHarness> harness;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::vector<std::string> tracked;
    std::vector<std::string> screens;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> went;
    std::vector<std::string> opened;
    std::vector<std::string> assistant;
    nlohmann::ordered_json routeExtra;
};

TEST_F(ContactsPageWorld, AUserSeesTheCompanysContactsSearchesAndOpensOne) {
    load(sandboxContacts());
    open();
    auto* face = harness->root()->findChild<ContactListFace*>();
    ASSERT_NE(face, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        face->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A fresh store: the first synchronisation runs, and the list waits for it.
    EXPECT_TRUE(shows("contactListSpinner"));
    shot("contacts_loading");
    for (const auto& row : sandboxContacts()["contacts"])
        ASSERT_TRUE(waitFor(QString::fromStdString("contactRow_" + row["id"].get<std::string>())))
            << row["id"];
    // A row's texts are drawn by its delegate once the row is there: wait for them too.
    const auto hasText = [&](const char* row, const char* child, const char* text) {
        return test::waitUntil([&] { return textOf(row, child) == text; });
    };
    EXPECT_TRUE(hasText("contactRow_demo-c1", "contactRowName", "Alice Archer"))
        << qPrintable(textOf("contactRow_demo-c1", "contactRowName"));
    EXPECT_TRUE(hasText("contactRow_demo-c1", "contactRowDetail", "CRM | Lead"))
        << qPrintable(textOf("contactRow_demo-c1", "contactRowDetail"));
    EXPECT_TRUE(hasText("contactRow_demo-c3", "contactRowDetail", "Private | Local"))
        << qPrintable(textOf("contactRow_demo-c3", "contactRowDetail"));
    EXPECT_EQ(item("contactsSearch")->property("placeholder"), "Search by number or contact");
    EXPECT_FALSE(variablesOf("contactsWithFilter").empty());
    shot("contacts_list");

    type("chloe");
    ASSERT_TRUE(
        waitUntil([&] { return !shows("contactRow_demo-c1") && shows("contactRow_demo-c3"); }));
    EXPECT_EQ(tracked, std::vector<std::string>{"Search Contact/contactListTab"});
    shot("contacts_search");

    type("nobody-by-this-name");
    ASSERT_TRUE(waitFor("contactListEmpty"));
    EXPECT_FALSE(shows("contactListReset")) << "no filters: nothing to reset";
    shot("contacts_empty");

    type("");
    ASSERT_TRUE(waitFor("contactRow_demo-c2"));
    // A row opens its details; a second tap within 2 s is ignored, one after 2 s is not.
    ASSERT_TRUE(harness->click("contactRow_demo-c2"));
    ASSERT_EQ(went.size(), 1u);
    EXPECT_EQ(went[0].first, "/contacts/contacts-details");
    EXPECT_EQ(went[0].second["contact-details"]["id"], "demo-c2");
    ASSERT_TRUE(harness->click("contactRow_demo-c1"));
    EXPECT_EQ(went.size(), 1u);
    advance(2s);
    ASSERT_TRUE(harness->click("contactRow_demo-c1"));
    ASSERT_EQ(went.size(), 2u);
    EXPECT_EQ(went[1].second["contact-details"]["id"], "demo-c1");

    // The insights button opens the assistant's panel for the contact and its first number
    // (which tells an account without the assistant so).
    tracked.clear();
    face->openInsights("demo-c1");
    ASSERT_EQ(assistant.size(), 1u);
    EXPECT_EQ(assistant[0], "demo-c1|+15550101");
    EXPECT_EQ(tracked,
              std::vector<std::string>{"RE Vuvoruzov Engaged - Not Enabled/contactListTab"});
    EXPECT_EQ(went.size(), 2u) << "the row's details do not open";
}

// Filters set on the list's holder (the filter panel's result) lock the search box; an empty
// filtered list offers "Reset filters", which empties the box and brings the whole list back.
TEST_F(ContactsPageWorld, ActiveFiltersLockTheSearchAndResetBringsTheListBack) {
    load(sandboxContacts());
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c4"));
    QMetaObject::invokeMethod(item("contactsSearch"), "textEdited", Q_ARG(QString, "da"));
    holders->contacts.add(UpdateContactFilters{{"NoSuchType"}, {}, {}});
    ASSERT_TRUE(waitFor("contactListEmpty"));
    EXPECT_TRUE(shows("contactListReset"));
    auto* search = item("contactsSearch");
    EXPECT_EQ(search->property("placeholder"), "Please reset filters");
    EXPECT_FALSE(search->isEnabled());
    shot("contacts_filtered_empty");

    ASSERT_TRUE(harness->click("contactListReset"));
    EXPECT_EQ(search->property("text"), "");
    EXPECT_TRUE(search->isEnabled());
    EXPECT_EQ(search->property("placeholder"), "Search by number or contact");
    for (const char* row : {"contactRow_demo-c1", "contactRow_demo-c4"})
        EXPECT_TRUE(waitFor(row)) << row;
    // The pending search of the old text was dropped with the reset.
    advance(2600ms);
    EXPECT_TRUE(tracked.empty());
    EXPECT_TRUE(shows("contactRow_demo-c1"));
}

TEST_F(ContactsPageWorld, ColleaguesWithPresenceAndTheirOwnSearch) {
    load(sandboxContacts());
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c1"));
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    ASSERT_TRUE(waitFor("colleagueRow_demo-t1"));
    EXPECT_EQ(item("contactsSearch")->property("placeholder"), "Search by name or number");
    struct Seen {
        const char* row;
        const char* presence;
        const char* detail;
    };
    for (const auto& s : {Seen{"colleagueRow_demo-t1", "available", "Agent • Ext: 201"},
                          Seen{"colleagueRow_demo-t2", "busy", "Supervisor • Ext: 202"},
                          Seen{"colleagueRow_demo-t3", "offline", "Admin • Ext: 203"}}) {
        ASSERT_TRUE(waitFor(s.row)) << s.row;
        EXPECT_EQ(findItem(item(s.row), "colleagueAvatar")->property("presence"), s.presence)
            << s.row;
        EXPECT_EQ(textOf(s.row, "colleagueRowDetail"), s.detail);
    }
    auto* face = harness->root()->findChild<ColleagueListFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester colleagues(face->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    shot("contacts_colleagues_presence");

    const auto contactSearches = variablesOf("contactsWithFilter").size();
    type("zed");
    ASSERT_TRUE(waitFor("colleagueListEmpty"));
    EXPECT_EQ(findItem(item("colleagueListEmpty"), "emptyStateTitle")->property("text"),
              "No colleagues found matching \"zed\"");
    EXPECT_EQ(tracked, std::vector<std::string>{"Search Contact/colleaguesTabSearch"});
    EXPECT_EQ(variablesOf("contactsWithFilter").size(), contactSearches)
        << "typing on the colleagues tab never reaches the contact list";
    shot("contacts_colleagues_empty");

    // Back on the contact list the box keeps its text but the list is untouched.
    ASSERT_TRUE(harness->click("contactsTab_list"));
    EXPECT_TRUE(shows("contactRow_demo-c1"));

    // A colleague's row opens the colleague's details.
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    type("");
    ASSERT_TRUE(waitFor("colleagueRow_demo-t2"));
    ASSERT_TRUE(harness->click("colleagueRow_demo-t2"));
    ASSERT_EQ(went.size(), 1u);
    EXPECT_EQ(went[0].first, "/contacts/teammate-details");
    EXPECT_EQ(went[0].second["teammate-details"]["id"], "demo-t2");
}

TEST_F(ContactsPageWorld, ColleagueDetailsFollowTheListsPresence) {
    load(sandboxContacts());
    teammates::Teammate mate;
    mate.id = "demo-t2";
    mate.firstName = "Femi";
    mate.lastName = "Foster";
    mate.role = "SUPERVISOR";
    mate.extension = "202";
    mate.email = "femi@demo.example";
    mate.presenceStatus = teammates::TeammatePresenceStatus::AVAILABLE;
    teammates::PhoneNumber main;
    main.id = "n1";
    main.number = "+14155550142";
    teammates::PhoneNumber other = main;
    other.id = "n2";
    other.number = "+14155550143";
    mate.phoneNumbers = std::vector<teammates::PhoneNumber>{main, other};
    routeExtra = {{"teammate-details", mate.toJson()}};
    open(kTeammateScreen);
    ASSERT_TRUE(waitFor("teammateDetailsBody"));
    EXPECT_EQ(item("teammateDetailsName")->property("text"), "Femi Foster");
    EXPECT_EQ(item("teammateDetailsRole")->property("text"), "Supervisor");
    EXPECT_EQ(item("teammateDetailsAvatar")->property("presence"), "available");
    EXPECT_TRUE(shows("teammateDetailsNumbers"));
    EXPECT_TRUE(shows("teammateDetailsExtension"));
    EXPECT_TRUE(shows("teammateDetailsEmail"));
    EXPECT_FALSE(shows("teammateDetailsDirect")) << "no default number";
    shot("contacts_colleague_details");

    // The list's fresher record of the same colleague (busy now) redraws the screen.
    teammates::Teammate busy = mate;
    busy.presenceStatus = teammates::TeammatePresenceStatus::BUSY;
    holders->teammates.add(UpdateTeammates{{busy}});
    EXPECT_TRUE(
        waitUntil([&] { return item("teammateDetailsAvatar")->property("presence") == "busy"; }));
    shot("contacts_colleague_details_busy");
}

TEST_F(ContactsPageWorld, AFailedColleagueLoadShowsTheErrorAndRetries) {
    Json fixture = sandboxContacts();
    fixture["fail"] = Json::array({"usersV2List"});
    load(fixture);
    open();
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    ASSERT_TRUE(waitFor("colleagueListError"));
    EXPECT_EQ(textOf("colleagueListError", "colleagueListErrorText"),
              "Couldn’t connect. Retrying...");
    shot("contacts_colleagues_error");

    load(sandboxContacts());
    ASSERT_TRUE(harness->click("colleagueListRetry"));
    EXPECT_TRUE(waitFor("colleagueRow_demo-t2"));
}

TEST_F(ContactsPageWorld, DetailsShowTheRoutesContactAndOpenOnlyWebLinks) {
    Json contact = sandboxContacts()["contacts"][0];
    contact["title"] = "Dr";
    contact["emails"] = Json::array({"alice@archer.example"});
    contact["address"] = {{"address1", "1 Main St"}, {"city", "Springfield"}};
    routeExtra = {{"contact-details", contact}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_EQ(screens, std::vector<std::string>{"View Contact Details"});
    EXPECT_EQ(item("contactDetailsName")->property("text"), "Dr. Alice Archer");
    EXPECT_EQ(item("contactDetailsEntity")->property("text"), "Lead");
    EXPECT_EQ(item("contactDetailsCompany")->property("text"), "Company | Archer Ltd");
    EXPECT_EQ(item("contactDetailsAddress")->property("text"), "1 Main St\nSpringfield");
    EXPECT_TRUE(shows("contactDetailsEmails"));
    EXPECT_TRUE(shows("contactDetailsNumber"));
    shot("contacts_details");
    ASSERT_TRUE(harness->click("contactDetailsOpenInCrm"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example.com/lead/demo-c1"});

    // A link that could start a local program is never offered.
    harness.reset();
    holders.reset();
    contact["deeplinkUrl"] = "javascript:alert(1)";
    routeExtra = {{"contact-details", contact}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_FALSE(shows("contactDetailsOpenInCrm"));

    // A private contact without its creator's name or a company: its lock is drawn (no font
    // box after the name), and no line ends in a bar or stands over a dash.
    harness.reset();
    holders.reset();
    Json own = sandboxContacts()["contacts"][2];
    own.erase("createdByUserName");
    own.erase("companyName");
    routeExtra = {{"contact-details", own}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_TRUE(shows("contactDetailsPrivate"));
    EXPECT_EQ(item("contactDetailsPrivate")->property("name"), "lock");
    EXPECT_EQ(item("contactDetailsEntity")->property("text"), "Local");
    EXPECT_FALSE(shows("contactDetailsCompany"));
    shot("contacts_details_private");
}

}  // namespace
}  // namespace vennari::test
