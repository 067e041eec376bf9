// The contacts page and the contact details screen over the sandbox endpoint and the contact
// and colleague holders of a signed-in session: the fixture company's contacts and colleagues
// with presence, the shared search, the empty and error states and a contact's details. One
// screenshot per state (tests/screenshots/contacts_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include <qcoro/qcorosignal.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/components/kit_typeface.h"
#include "app/features/contacts/bloc/merge_contact_bloc.h"
#include "app/features/contacts/presentation/add_to_existing_face.h"
#include "app/features/contacts/presentation/contacts_faces.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/contacts/presentation/filter_faces.h"
#include "app/features/contacts/presentation/import_contacts_face.h"
#include "app/features/contacts/presentation/merge_contacts_face.h"
#include "app/services/domain/contact_services.h"
#include "app/services/lifecycle_events.h"
#include "app/utils/phone_number_formatter.h"
#include "tests/app/features/contacts/contacts_fakes.h"
#include "tests/app/features/history/history_world.h"
#include "tests/platform/address_book/fake_address_book.h"
#include "tests/platform/address_book/session_bus.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"
#include "tests/support/world_scripts.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Contacts();
void qml_register_types_Vennari_Assistant();

namespace vennari::test {
namespace {

using namespace std::chrono_literals;

const QUrl kContactsPage("qrc:/qt/qml/Vennari/Contacts/ContactsPage.qml");
const QUrl kDetailsScreen("qrc:/qt/qml/Vennari/Contacts/ContactDetailsScreen.qml");
const QUrl kTeammateScreen("qrc:/qt/qml/Vennari/Contacts/TeammateDetailsScreen.qml");
const QUrl kContactFilter("qrc:/qt/qml/Vennari/Contacts/ContactFilterPanel.qml");
const QUrl kTeamFilter("qrc:/qt/qml/Vennari/Contacts/TeamFilterPanel.qml");
const QUrl kDefaultContact("qrc:/qt/qml/Vennari/Contacts/DefaultContactPanel.qml");
const QUrl kShare("qrc:/qt/qml/Vennari/Contacts/ShareContactsPanel.qml");
const QUrl kContactForm("qrc:/qt/qml/Vennari/Contacts/AddEditContactScreen.qml");
const QUrl kAddToExisting("qrc:/qt/qml/Vennari/Contacts/AddToExistingContactSheet.qml");
const QUrl kSaveChoice("qrc:/qt/qml/Vennari/Contacts/SaveContactChoice.qml");
const QUrl kReview("qrc:/qt/qml/Vennari/Contacts/ReviewContactScreen.qml");
const QUrl kMerge("qrc:/qt/qml/Vennari/Contacts/MergeContactScreen.qml");
const QUrl kImport("qrc:/qt/qml/Vennari/Contacts/ImportContactsPage.qml");
const QUrl kImportSheet("qrc:/qt/qml/Vennari/Contacts/ImportContactTypeSheet.qml");
const QUrl kImportFailed("qrc:/qt/qml/Vennari/Contacts/ImportFailedContactsScreen.qml");

// The live calls of the default-contact panel: records which call got which contact.
class RecordingLiveCalls final : public LiveCallContacts {
public:
    bool hasActiveCalls() const override { return true; }
    bool putContactOnCall(const std::string& cdrCallId, const Contact& contact) override {
        put.push_back(cdrCallId + ":" + contact.id + ":" + contact.firstName.value_or(""));
        return true;
    }
    std::vector<std::string> put;
};

// The application's foreground changes, told by the test.
class FakeLifecycle final : public AppLifecycleEvents {
public:
    using Pair = std::pair<std::function<void()>, std::function<void()>>;
    std::shared_ptr<void> listen(std::function<void()> onResume,
                                 std::function<void()> onPause) override {
        auto listener = std::make_shared<Pair>(std::move(onResume), std::move(onPause));
        _listeners.push_back(listener);
        return listener;
    }
    void resume() { tell(true); }
    void pause() { tell(false); }

private:
    void tell(bool resume) {
        for (const auto& weak : _listeners)
            if (auto listener = weak.lock())
                (resume ? listener->first : listener->second)();
    }
    std::vector<std::weak_ptr<Pair>> _listeners;
};

// The sandbox's demo company: five contacts (two of them sharing a number) and three colleagues
// with presence.
// The sandbox's contacts, its signed-in user's private ones made this world's user's: the
// service shows a private contact to its creator alone.
Json sandboxContacts() {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/contacts.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Json fixture = Json::parse(file.readAll().toStdString());
    for (auto& c : fixture["contacts"])
        if (c.value("type", "") == "Private" && c.value("createdByUserId", "") == "user-1")
            c["createdByUserId"] = HistoryWorld::kUserId;
    return fixture;
}

class ContactsPageWorld : public HistoryWorld {
protected:
    void SetUp() override {
        HistoryWorld::SetUp();
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Contacts();
        qml_register_types_Vennari_Assistant();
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
    // `before` runs once the holders exist, before the view loads.
    void open(const QUrl& view = kContactsPage, const std::function<void()>& before = {}) {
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
        hooks.contactsSynced = [] { return contactsSyncedOnce(AppStorage::instance()); };
        hooks.track = [this](const std::string& event, const std::string& source,
                             const nlohmann::ordered_json& properties) {
            tracked.push_back(event + "/" + source +
                              (properties.empty() ? std::string() : " " + properties.dump()));
        };
        hooks.trackAssistant = [this](const std::string& id, const std::string& event,
                                      const std::string& source) {
            tracked.push_back(event + "/" + source + " " + Json{{"contact_id", id}}.dump());
        };
        hooks.openFilter = [this](int tab) { filterOpened.push_back(tab); };
        hooks.closePanel = [this] { ++panelClosed; };
        hooks.crmAccess = [this] { return crmAccess; };
        hooks.crmRestricted = [this] { return crmRestricted; };
        hooks.assistantEnabled = [this] { return assistantOn; };
        if (withActions) {
            hooks.smsAllowed = [] { return true; };
            hooks.call = [this](const nlohmann::ordered_json& party) { calls.push_back(party); };
            hooks.openConversation = [this](const contacts::ConversationTarget& target) {
                conversations.push_back(target);
            };
            hooks.openAssistant = [this](const std::string& id, const std::string& phone) {
                assistant.push_back(id + "|" + phone);
            };
        }
        hooks.screen = [this](const std::string& name) { screens.push_back(name); };
        hooks.go = [this](const std::string& location, nlohmann::ordered_json extra) {
            went.push_back({location, std::move(extra)});
        };
        hooks.routeExtra = [this] { return routeExtra; };
        hooks.openLink = [this](const std::string& url) { opened.push_back(url); };
        hooks.back = [this] { ++backs; };
        hooks.changer = [this] { return changer; };
        hooks.crmPlanRestricted = [this] { return crmPlanRestricted; };
        hooks.toast = [this](const std::string& text, Microseconds) { toasts.push_back(text); };
        hooks.crmBridge = crmBridge;
        hooks.defaultContactRequest = [this] { return defaultRequest; };
        hooks.sharingAllowed = [this] { return sharingAllowed; };
        hooks.openShare = [this](const std::vector<Contact>& list) { shareOpened = list; };
        hooks.shareRequest = [this] { return shareOffered; };
        hooks.copyText = [this](const std::string& text) { copied.push_back(text); };
        if (withForm)
            hooks.push = [this](const std::string& location, nlohmann::ordered_json extra) {
                pushed.push_back({location, std::move(extra)});
            };
        hooks.crmFormAccess = [this] { return crmAccess; };
        hooks.fetchContact = fetchContact;
        hooks.lifecycle = &lifecycle;
        if (addressBook)
            hooks.addressBook = [this] { return addressBook; };
        hooks.mapChannel = [this](const std::string& number, const std::string& id,
                                  const std::string& name) {
            mapped.push_back(number + "|" + id + "|" + name);
        };
        hooks.conversationContactSaved = [this](const std::string& id, const std::string& name) {
            conversationContacts.push_back(id + "|" + name);
        };
        hooks.defaultContactDeps = [this] {
            DefaultContactDeps deps;
            deps.contacts = makeContactRepository(AppStorage::instance(), {});
            deps.calls = &liveCalls;
            deps.storedContact = [](const std::string& id) -> std::optional<Contact> {
                const auto stored = AppStorage::instance().getContactById(id);
                return stored ? std::optional<Contact>(stored->toContact()) : std::nullopt;
            };
            return deps;
        };
        if (before)
            before();
        harness = std::make_unique<QuickHarness>();
        ContactsScope::attach(harness->engine(),
                              std::make_unique<ContactsScope>(clock, *holders, std::move(hooks)));
        ASSERT_TRUE(harness->load(view, {390, 720}));
    }
    QQuickItem* item(const QString& name) { return harness->find(name); }
    // Clicks the item named `child` inside the item named `parent`, as a person would.
    bool clickIn(const QString& parent, const char* child) {
        auto* outer = item(parent);
        auto* inner = outer ? findItem(outer, child) : nullptr;
        if (!inner || !inner->isVisible())
            return false;
        const QPointF centre = inner->mapToScene(QPointF(inner->width() / 2, inner->height() / 2));
        QTest::mouseClick(&harness->view(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    // Opens a dropdown and picks its option.
    bool pick(const QString& dropdown, int option) {
        if (!clickIn(dropdown, "dropdownField"))
            return false;
        const QByteArray name = "dropdownOption_" + QByteArray::number(option);
        return waitUntil([&] { return clickIn(dropdown, name.constData()); });
    }
    QStringList listOf(QObject* face, const char* property) {
        return face->property(property).toStringList();
    }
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
        EXPECT_TRUE(harness->framesDrawn(2));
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
    // Whether the session offers calls and conversations (and SMS) to the screens.
    bool withActions = true;
    bool assistantOn = false;  // the account has the assistant
    bool crmAccess = true;
    bool crmRestricted = false;
    std::vector<int> filterOpened;
    int panelClosed = 0;
    int backs = 0;
    contacts::ContactChanger changer{kUserId, {}, false};
    bool crmPlanRestricted = false;
    std::vector<std::string> toasts;
    CrmBridge crmBridge;
    std::optional<DefaultContactRequest> defaultRequest;
    bool sharingAllowed = false;
    std::optional<std::vector<Contact>> shareOpened;
    std::vector<Contact> shareOffered;
    std::vector<std::string> copied;
    RecordingLiveCalls liveCalls;
    std::vector<nlohmann::ordered_json> calls;
    std::vector<contacts::ConversationTarget> conversations;
    // Whether the session can push pages (the contact form) over the one shown.
    bool withForm = false;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> pushed;
    std::vector<std::string> mapped;
    // The contacts the form handed back to the conversation that opened it.
    std::vector<std::string> conversationContacts;
    // The address book the import reads; none: the desktop's.
    std::shared_ptr<platform::AddressBook> addressBook;
    FakeLifecycle lifecycle;
    // The details screen's fetch of a contact given by id; none: it cannot fetch.
    std::function<QCoro::Task<std::optional<Contact>>(std::string id)> fetchContact;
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

    // Without the assistant, the insights button shows the notice over the window and opens no
    // panel; a tap outside the notice closes it and leaves the list as it was.
    tracked.clear();
    face->openInsights("demo-c1");
    EXPECT_TRUE(assistant.empty());
    EXPECT_EQ(tracked,
              std::vector<std::string>{
                  R"(RE Vuvoruzov Engaged - Not Enabled/contactListTab {"contact_id":"demo-c1"})"});
    ASSERT_TRUE(waitFor("assistantDisabledNotice"));
    shot("contacts_assistant_disabled_dialog");
    auto* barrier = item("assistantDisabledBarrier");
    ASSERT_NE(barrier, nullptr);
    QTest::mouseClick(&harness->view(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(test::waitUntil([&] { return !shows("assistantDisabledNotice"); }));
    EXPECT_TRUE(shows("contactRow_demo-c1"));
    // With the assistant, the panel for the contact and its first number.
    assistantOn = true;
    face->openInsights("demo-c1");
    ASSERT_EQ(assistant.size(), 1u);
    EXPECT_EQ(assistant[0], "demo-c1|+15550101");
    EXPECT_FALSE(shows("assistantDisabledNotice"));
    EXPECT_EQ(went.size(), 2u) << "the row's details do not open";
}

// Filters set on the list's holder (the filter panel's result) lock the search box; an empty
// filtered list offers "Reset filters", which empties the box and brings the whole list back.
TEST_F(ContactsPageWorld, ActiveFiltersLockTheSearchAndResetBringsTheListBack) {
    load(sandboxContacts());
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c4"));
    QMetaObject::invokeMethod(item("contactsSearch"), "textEdited", Q_ARG(QString, "da"));
    EXPECT_FALSE(shows("contactsFilterActive"));
    holders->contacts.add(UpdateContactFilters{{"NoSuchType"}, {}, {}});
    ASSERT_TRUE(waitFor("contactListEmpty"));
    EXPECT_TRUE(shows("contactListReset"));
    EXPECT_TRUE(shows("contactsFilterActive")) << "the filter button looks on";
    auto* search = item("contactsSearch");
    EXPECT_EQ(search->property("placeholder"), "Please reset filters");
    EXPECT_FALSE(search->isEnabled());
    shot("contacts_filtered_empty");

    ASSERT_TRUE(harness->click("contactListReset"));
    EXPECT_FALSE(shows("contactsFilterActive"));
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

// The colleagues' presence may change unseen while the application is in the background: on
// its return the tab asks the service for every known colleague's presence again (a resume
// without a pause, or with the tab off screen, asks nothing). A pull past the top of the list
// loads the colleagues afresh.
TEST_F(ContactsPageWorld, ColleaguesRefreshOnReturnFromTheBackgroundAndOnAPull) {
    load(sandboxContacts());
    open();
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    ASSERT_TRUE(waitFor("colleagueRow_demo-t3"));
    const auto asked = [&] { return variablesOf("userPresenceStatus"); };
    // The load's own cross-check has gone out.
    ASSERT_TRUE(waitUntil([&] { return !asked().empty(); }));
    settle();
    const size_t loaded = asked().size();

    lifecycle.resume();
    settle();
    EXPECT_EQ(asked().size(), loaded) << "no pause came before";
    lifecycle.pause();
    lifecycle.resume();
    ASSERT_TRUE(waitUntil([&] { return asked().size() == loaded + 1; }));
    EXPECT_EQ(asked().back().dump().find("demo-t1") != std::string::npos &&
                  asked().back().dump().find("demo-t3") != std::string::npos,
              true)
        << asked().back().dump();

    // Off screen (the contact list shows), a return asks nothing.
    ASSERT_TRUE(harness->click("contactsTab_list"));
    lifecycle.pause();
    lifecycle.resume();
    settle();
    EXPECT_EQ(asked().size(), loaded + 1);

    // A pull past the top: the first page of colleagues is asked again.
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    ASSERT_TRUE(waitFor("colleagueRow_demo-t1"));
    const size_t pages = variablesOf("usersV2List").size();
    auto* list = item("colleagueListView");
    ASSERT_NE(list, nullptr);
    QPoint at = list->mapToScene(QPointF(list->width() / 2, 20)).toPoint();
    QTest::mousePress(&harness->view(), Qt::LeftButton, {}, at);
    for (int step = 0; step < 20; ++step) {
        at.ry() += 15;
        QTest::mouseMove(&harness->view(), at, 16);
    }
    QTest::mouseRelease(&harness->view(), Qt::LeftButton, {}, at, 16);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("usersV2List").size() > pages; }))
        << "no page asked after the pull";
    ASSERT_TRUE(waitFor("colleagueRow_demo-t1"));
    shot("contacts_colleagues_after_pull");
}

TEST_F(ContactsPageWorld, ColleaguesWithPresenceAndTheirOwnSearch) {
    load(sandboxContacts());
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c1"));
    // What a screen reader calls the two tabs.
    const auto named = [&](const char* tab) {
        return item(tab)->property("accessibleName").toString().toStdString();
    };
    EXPECT_EQ(named("contactsTab_list"), "Contacts tab");
    EXPECT_EQ(named("contactsTab_colleagues"), "Teammates tab");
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

// Every segment a row shows as enabled does its action, and only that: Call places the call
// to the contact's number, Message opens the contact's conversation, the insights segment opens
// the assistant's panel for the contact and its number, a colleague's pill calls
// the extension or its voicemail box ("*" + extension). No row opens its details meanwhile.
TEST_F(ContactsPageWorld, EveryEnabledRowActionActs) {
    load(sandboxContacts());
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c1"));
    for (const char* name :
         {"contactCall_demo-c1", "contactMessage_demo-c1", "contactInsights_demo-c1"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;
    shot("contacts_row_actions");

    // The filter button opens the shown tab's filter panel.
    ASSERT_TRUE(harness->click("contactsFilterButton"));
    EXPECT_EQ(filterOpened, std::vector<int>{0});

    ASSERT_TRUE(harness->click("contactCall_demo-c1"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["number"], "+15550101");
    EXPECT_EQ(calls[0]["id"], "demo-c1");
    ASSERT_TRUE(harness->click("contactMessage_demo-c3"));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0],
              (contacts::ConversationTarget{"+15550103", "demo-c3", "Chloe Chen"}));
    // No assistant for this account: its notice, closed by "Got it", and no panel.
    ASSERT_TRUE(harness->click("contactInsights_demo-c3"));
    EXPECT_TRUE(assistant.empty());
    ASSERT_TRUE(waitFor("assistantDisabledGotIt"));
    ASSERT_TRUE(harness->click("assistantDisabledGotIt"));
    EXPECT_TRUE(test::waitUntil([&] { return !shows("assistantDisabledNotice"); }));
    EXPECT_EQ(
        tracked,
        (std::vector<std::string>{
            "Initiate Call/contactListTab", "Send Message/contactListTab",
            R"(RE Vuvoruzov Engaged - Not Enabled/contactListTab {"contact_id":"demo-c3"})"}));
    EXPECT_TRUE(went.empty()) << "a segment takes its own tap";

    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    ASSERT_TRUE(waitFor("colleagueRow_demo-t1"));
    ASSERT_TRUE(waitFor("colleagueCall_demo-t1"));
    shot("contacts_colleague_actions");
    ASSERT_TRUE(harness->click("contactsFilterButton"));
    EXPECT_EQ(filterOpened, (std::vector<int>{0, 1}));
    ASSERT_TRUE(harness->click("colleagueCall_demo-t1"));
    ASSERT_TRUE(harness->click("colleagueVoicemail_demo-t2"));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1]["number"], "201");
    EXPECT_EQ(calls[1]["participantType"], "TEAMMATE");
    EXPECT_EQ(calls[2]["number"], "*202");
    EXPECT_EQ(calls[2]["displayName"], "Femi Foster (Voicemail)");
    EXPECT_EQ(tracked.back(), "Initiate Call/colleaguesTab {\"callType\":\"voicemail\"}");
    EXPECT_TRUE(went.empty());
}

// A session that cannot place calls, open conversations or the assistant's panel offers none of
// them: the contact segments are disabled (a tap opens the details, as on the row), the insights
// segment is not shown and colleagues get no pill.
TEST_F(ContactsPageWorld, WithoutCallsOrConversationsNoSegmentIsEnabled) {
    withActions = false;
    load(sandboxContacts());
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c1"));
    for (const char* name : {"contactCall_demo-c1", "contactMessage_demo-c1"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_FALSE(shows("contactInsights_demo-c1")) << "no assistant panel to open";
    ASSERT_TRUE(harness->click("contactCall_demo-c1"));
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(went.size(), 1u) << "the tap reached the row";
    shot("contacts_row_no_actions");
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    ASSERT_TRUE(waitFor("colleagueRow_demo-t1"));
    EXPECT_FALSE(shows("colleagueCall_demo-t1"));
    EXPECT_FALSE(shows("colleagueVoicemail_demo-t1"));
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

// The colleague details' bar calls the extension and the voicemail box; each number line's
// icon calls that number. The user's own details offer no call at all.
TEST_F(ContactsPageWorld, ColleagueDetailsCallTheColleague) {
    load(sandboxContacts());
    teammates::Teammate mate;
    mate.id = "demo-t2";
    mate.firstName = "Femi";
    mate.lastName = "Foster";
    mate.extension = "202";
    teammates::PhoneNumber listed;
    listed.id = "n1";
    listed.number = "+14155550142";
    mate.phoneNumbers = std::vector<teammates::PhoneNumber>{listed};
    mate.defaultPhoneNumber = listed;
    routeExtra = {{"teammate-details", mate.toJson()}};
    open(kTeammateScreen);
    ASSERT_TRUE(waitFor("teammateDetailsActions"));
    EXPECT_TRUE(item("teammateDetailsCall")->isEnabled());
    EXPECT_TRUE(item("teammateDetailsVoicemail")->isEnabled());
    shot("contacts_colleague_details_actions");
    ASSERT_TRUE(harness->click("teammateDetailsCall"));
    ASSERT_TRUE(harness->click("teammateDetailsVoicemail"));
    ASSERT_TRUE(harness->click("teammateDetailsNumber_0Call"));
    ASSERT_TRUE(harness->click("teammateDetailsDirectLineCall"));
    ASSERT_TRUE(harness->click("teammateDetailsExtensionLineCall"));
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0]["number"], "202");
    EXPECT_EQ(calls[1]["number"], "*202");
    EXPECT_EQ(calls[1]["displayName"], "Femi Foster (Voicemail)");
    EXPECT_EQ(calls[2]["number"], "+14155550142");
    EXPECT_EQ(calls[3]["number"], "+14155550142");
    EXPECT_EQ(calls[4]["number"], "202");
    EXPECT_EQ(tracked[1], "Initiate Call/colleaguesTab {\"callType\":\"voicemail\"}");

    harness.reset();
    holders.reset();
    mate.id = kUserId;
    routeExtra = {{"teammate-details", mate.toJson()}};
    open(kTeammateScreen);
    ASSERT_TRUE(waitFor("teammateDetailsActions"));
    EXPECT_FALSE(item("teammateDetailsCall")->isEnabled());
    EXPECT_FALSE(item("teammateDetailsVoicemail")->isEnabled());
    EXPECT_FALSE(shows("teammateDetailsNumber_0Call"));
    EXPECT_FALSE(shows("teammateDetailsExtensionLineCall"));
    shot("contacts_colleague_details_own");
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
    contact["phoneNumbers"] = Json::array({"+15550101"});  // as a stored contact carries them
    routeExtra = {{"contact-details", contact}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_EQ(screens, std::vector<std::string>{"View Contact Details"});
    EXPECT_EQ(item("contactDetailsName")->property("text"), "Dr. Alice Archer");
    EXPECT_EQ(item("contactDetailsEntity")->property("text"), "Lead");
    EXPECT_EQ(item("contactDetailsCompany")->property("text"), "Company | Archer Ltd");
    EXPECT_EQ(item("contactDetailsAddress")->property("text"), "1 Main St\nSpringfield");
    EXPECT_TRUE(shows("contactDetailsEmails"));
    EXPECT_TRUE(shows("contactDetailsNumber_0"));
    // A number leads with its country's flag, where the emoji font to draw it is installed.
    auto* avatar = findItem(item("contactDetailsNumber_0"), "phoneAvatar");
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->property("flag").toString(),
              kitDrawsFlags() ? QString::fromUtf8("\U0001F1FA\U0001F1F8") : QString())
        << "a +1 number is the United States'";
    EXPECT_EQ(findItem(avatar, "phoneAvatarFlag")->isVisible(), kitDrawsFlags());
    shot("contacts_details");
    ASSERT_TRUE(harness->click("contactDetailsOpenInCrm"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example.com/lead/demo-c1"});

    // The bar's Call and Message with one number act at once; a number row calls its number.
    ASSERT_TRUE(harness->click("contactDetailsCall"));
    ASSERT_TRUE(harness->click("contactDetailsMessage"));
    ASSERT_TRUE(harness->click("contactDetailsNumber_0"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["number"], "+15550101");
    EXPECT_EQ(calls[1]["number"], "+15550101");
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0],
              (contacts::ConversationTarget{"+15550101", "demo-c1", "Alice Archer"}));

    // A long press copies the number instead of calling it.
    auto* number = item("contactDetailsNumber_0");
    const QPoint centre =
        number->mapToScene(QPointF(number->width() / 2, number->height() / 2)).toPoint();
    QTest::mousePress(&harness->view(), Qt::LeftButton, {}, centre);
    const bool held = waitUntil([&] { return !copied.empty(); }, 5s);
    QTest::mouseRelease(&harness->view(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(held);
    EXPECT_EQ(copied,
              std::vector<std::string>{PhoneNumberFormatter::formatPhoneNumber("+15550101")});
    EXPECT_EQ(toasts, std::vector<std::string>{"Copied"});
    EXPECT_EQ(calls.size(), 2u);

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

// A call row, call details or a conversation header gives the details only an id and a name.
// The contact is fetched by that id at the service before anything shows: an administrator is
// offered no Edit or Delete (nor Call or Message) until it has come, then sees it whole. An id
// the service does not know shows the name it came with, and still nothing that writes.
TEST_F(ContactsPageWorld, DetailsOfAnIdFetchTheContactBeforeOfferingAnything) {
    load(sandboxContacts());
    changer = {"user-9", {}, true};  // an administrator who did not create the contact
    withForm = true;
    QTimer gate;  // the fetch waits for it, so the wait itself can be seen
    gate.setSingleShot(true);
    std::vector<std::string> asked;
    fetchContact = [&](std::string id) -> QCoro::Task<std::optional<Contact>> {
        asked.push_back(id);
        co_await qCoro(&gate, &QTimer::timeout);
        ContactLookupService lookup;
        auto fetching = lookup.fetchContactById(id);
        co_return co_await std::move(fetching);
    };
    routeExtra = {{"contact-details", {{"id", "demo-c6"}, {"firstName", "Gwen"}}}};
    open(kDetailsScreen);
    auto* face = harness->root()->findChild<ContactDetailsFace*>();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"demo-c6"});
    EXPECT_TRUE(shows("contactDetailsSpinner"));
    EXPECT_FALSE(shows("contactDetailsBody"));
    for (const char* property : {"loaded", "canEdit", "canDelete", "callEnabled", "messageEnabled",
                                 "numbersCallable", "assistantEnabled"})
        EXPECT_FALSE(face->property(property).toBool()) << property;
    QMetaObject::invokeMethod(face, "editContact");
    QMetaObject::invokeMethod(face, "askDelete");
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(face->property("confirmingDelete").toBool());
    shot("contacts_details_fetching");

    gate.start(0);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_FALSE(shows("contactDetailsSpinner"));
    EXPECT_EQ(item("contactDetailsTitle")->property("text"), "VIEW CONTACT");
    EXPECT_EQ(item("contactDetailsName")->property("text"), "Ms. Gwen Moss");
    EXPECT_EQ(item("contactDetailsEntity")->property("text"), "Local (Shared)");
    EXPECT_EQ(item("contactDetailsCompany")->property("text"), "Company | Moss Design");
    EXPECT_EQ(item("contactDetailsCreator")->property("text"), "Created by Alex Agent");
    EXPECT_EQ(item("contactDetailsAddress")->property("text"), "4 Quay Street\nBristol\nBS1 4DJ");
    EXPECT_TRUE(shows("contactDetailsNumber_0"));
    EXPECT_TRUE(shows("contactDetailsNumber_1"));
    EXPECT_TRUE(item("contactDetailsCall")->isEnabled());
    EXPECT_TRUE(item("contactDetailsMessage")->isEnabled());
    EXPECT_TRUE(shows("contactDetailsEdit"));
    EXPECT_TRUE(shows("contactDetailsDelete"));
    shot("contacts_details_fetched");
    // The assistant's segment: off for this user, it is muted, and a tap shows the notice over
    // the window and opens no panel; "Got it" closes it and leaves the screen as it was.
    ASSERT_TRUE(shows("contactDetailsAssistant"));
    EXPECT_TRUE(item("contactDetailsAssistant")->property("muted").toBool());
    tracked.clear();
    ASSERT_TRUE(harness->click("contactDetailsAssistant"));
    EXPECT_TRUE(assistant.empty());
    EXPECT_EQ(tracked,
              std::vector<std::string>{
                  R"(RE Vuvoruzov Engaged - Not Enabled/contactDetails {"contact_id":"demo-c6"})"});
    ASSERT_TRUE(waitFor("assistantDisabledNotice"));
    shot("contacts_details_assistant_disabled_dialog");
    ASSERT_TRUE(harness->click("assistantDisabledGotIt"));
    EXPECT_TRUE(test::waitUntil([&] { return !shows("assistantDisabledNotice"); }));
    EXPECT_TRUE(shows("contactDetailsBody"));
    // With the assistant: its own colours, and the panel for the contact and its first number.
    assistantOn = true;
    tracked.clear();
    QMetaObject::invokeMethod(face, "stateChanged");
    EXPECT_FALSE(item("contactDetailsAssistant")->property("muted").toBool());
    ASSERT_TRUE(harness->click("contactDetailsAssistant"));
    ASSERT_EQ(assistant.size(), 1u);
    EXPECT_EQ(assistant[0].rfind("demo-c6|", 0), 0u) << assistant[0];
    EXPECT_EQ(tracked,
              std::vector<std::string>{
                  R"(RE Vuvoruzov Opened From Contact/contactDetails {"contact_id":"demo-c6"})"});
    EXPECT_FALSE(shows("assistantDisabledNotice"));
    // Two numbers: Call asks which, and the second is called.
    ASSERT_TRUE(harness->click("contactDetailsCall"));
    ASSERT_TRUE(waitFor("contactDetailsMenuItem_1"));
    ASSERT_TRUE(harness->click("contactDetailsMenuItem_1"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["number"], "+12025550116");

    // An id the service does not know, and one whose fetch fails: the name the link carried,
    // without numbers and without Edit or Delete for the administrator.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "unknown");
        harness.reset();
        holders.reset();
        Json fixture = sandboxContacts();
        if (failing)
            fixture["fail"] = Json::array({"contact"});
        load(fixture);
        routeExtra = {{"contact-details",
                       {{"id", failing ? "demo-c6" : "gone-1"},
                        {"firstName", "Ghost"},
                        {"lastName", "Row"}}}};
        open(kDetailsScreen);
        gate.start(0);
        ASSERT_TRUE(waitFor("contactDetailsBody"));
        EXPECT_EQ(item("contactDetailsName")->property("text"), "Ghost Row");
        EXPECT_FALSE(shows("contactDetailsNumbers"));
        EXPECT_FALSE(shows("contactDetailsChanges"));
        EXPECT_FALSE(item("contactDetailsCall")->isEnabled());
    }
    shot("contacts_details_reference_only");

    // A contact that came whole (the contacts list's) shows at once, without a fetch.
    harness.reset();
    holders.reset();
    asked.clear();
    routeExtra = {{"contact-details", sandboxContacts()["contacts"][5]}};
    open(kDetailsScreen);
    EXPECT_TRUE(shows("contactDetailsBody"));
    EXPECT_TRUE(asked.empty());
}

// Delete asks first; the product's own contact goes at the service and the toasts tell how it
// went, a refused delete included. A CRM contact is edited and deleted in its CRM. Without the
// rights neither button shows.
TEST_F(ContactsPageWorld, DetailsDeleteAsksFirstAndOnlyWhereTheUserMay) {
    Json fixture = sandboxContacts();
    fixture["contacts"][2]["createdByUserId"] = kUserId;
    load(fixture);
    routeExtra = {{"contact-details", fixture["contacts"][2]}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    // Without a way to open the contact form: no Edit for the product's own contacts.
    EXPECT_FALSE(shows("contactDetailsEdit"));
    ASSERT_TRUE(shows("contactDetailsDelete"));
    shot("contacts_details_delete_button");
    ASSERT_TRUE(harness->click("contactDetailsDelete"));
    ASSERT_TRUE(waitFor("contactDetailsDeleteQuestion"));
    shot("contacts_details_delete_question");
    ASSERT_TRUE(harness->click("contactDetailsDeleteCancel"));
    EXPECT_FALSE(shows("contactDetailsDeleteQuestion"));
    EXPECT_TRUE(variablesOf("nonCrmDeleteContact").empty());
    ASSERT_TRUE(harness->click("contactDetailsDelete"));
    ASSERT_TRUE(waitFor("contactDetailsDeleteConfirm"));
    ASSERT_TRUE(harness->click("contactDetailsDeleteConfirm"));
    EXPECT_EQ(backs, 1);
    ASSERT_TRUE(waitUntil([&] { return toasts.size() >= 2; }));
    EXPECT_EQ(toasts, (std::vector<std::string>{"Please wait, deleting contact in progress",
                                                "Contact deleted successfully"}));
    const auto deletes = variablesOf("nonCrmDeleteContact");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["input"]["id"], "demo-c3");

    // The service refuses: the failure is told.
    harness.reset();
    holders.reset();
    toasts.clear();
    fixture["refuseDelete"] = true;
    load(fixture);
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsDelete"));
    ASSERT_TRUE(harness->click("contactDetailsDelete"));
    ASSERT_TRUE(waitFor("contactDetailsDeleteConfirm"));
    ASSERT_TRUE(harness->click("contactDetailsDeleteConfirm"));
    ASSERT_TRUE(waitUntil([&] { return toasts.size() >= 2; }));
    EXPECT_EQ(toasts[1], "Failed to delete contact");

    // A CRM contact: Edit and Delete open its record; nothing is deleted here.
    harness.reset();
    holders.reset();
    load(sandboxContacts());
    routeExtra = {{"contact-details", sandboxContacts()["contacts"][0]}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsEdit"));
    shot("contacts_details_crm_changes");
    ASSERT_TRUE(harness->click("contactDetailsEdit"));
    ASSERT_TRUE(harness->click("contactDetailsDelete"));
    ASSERT_TRUE(waitFor("contactDetailsDeleteConfirm"));
    ASSERT_TRUE(harness->click("contactDetailsDeleteConfirm"));
    const std::string link = "https://crm.example.com/lead/demo-c1";
    EXPECT_EQ(opened, (std::vector<std::string>{link, link}));
    EXPECT_EQ(backs, 2);  // the two deletes above
    EXPECT_TRUE(variablesOf("nonCrmDeleteContact").empty());

    // Another user's private contact (as a link could name it): neither button.
    harness.reset();
    holders.reset();
    Json othersContact = sandboxContacts()["contacts"][2];
    othersContact["createdByUserId"] = "user-9";
    routeExtra = {{"contact-details", othersContact}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_FALSE(shows("contactDetailsChanges"));
}

// OPEN IN CRM hands the record to the browser extension and opens the browser only when the
// bridge did not send it within 3 s; a plan without CRM contacts offers no OPEN IN CRM.
TEST_F(ContactsPageWorld, OpenInCrmGoesThroughTheExtension) {
    std::vector<Json> handed;
    std::function<void()> sentListener;
    crmBridge.listenSent = [&](std::function<void()> onSent) {
        sentListener = std::move(onSent);
        return Subscription([&] { sentListener = nullptr; });
    };
    crmBridge.send = [&](const BrowserExtensionContentStateEvent& event) {
        handed.push_back(event.toJson());
    };
    const Json alice = sandboxContacts()["contacts"][0];
    routeExtra = {{"contact-details", alice}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsOpenInCrm"));
    ASSERT_TRUE(harness->click("contactDetailsOpenInCrm"));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]["actionType"], "OPEN_BULLHORN_CONTACT_IN_CRM");
    EXPECT_EQ(handed[0]["data"]["deeplinkUrl"], alice["deeplinkUrl"]);
    EXPECT_EQ(handed[0]["data"]["entityName"], "Lead");
    EXPECT_TRUE(opened.empty());
    advance(3100ms);
    EXPECT_EQ(opened, std::vector<std::string>{alice["deeplinkUrl"].get<std::string>()});
    EXPECT_FALSE(sentListener);

    harness.reset();
    holders.reset();
    crmPlanRestricted = true;
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_FALSE(shows("contactDetailsOpenInCrm"));
}

// "CRM SYNC CONTACT": the CRM contacts of a number that several share (the product's own are
// not offered), the one used now, and Select making another the number's default at the
// service and in the store. From a live call the mapping is saved and the call gets the
// contact; a refused choice is told and the panel stays.
TEST_F(ContactsPageWorld, TheDefaultContactPanelChangesTheNumbersDefault) {
    Json fixture = sandboxContacts();
    const Json shared = {{"name", "Office"}, {"number", "+15550101"}, {"e164number", "+15550101"}};
    // The sandbox's Alice Archer and Ezra Archer share +15550101; a private copy shares it too.
    fixture["contacts"].push_back({{"id", "demo-c6"},
                                   {"firstName", "Own"},
                                   {"lastName", "Copy"},
                                   {"type", "Private"},
                                   {"entity", " local "},
                                   {"phones", Json::array({shared})}});
    fixture["answers"] = {{"saveContactMapping", {{"success", true}, {"errors", Json::array()}}}};
    load(fixture);
    defaultRequest = DefaultContactRequest{"+15550101", "demo-c1", std::nullopt};
    open(kDefaultContact);
    ASSERT_TRUE(waitFor("defaultContactRow_demo-c5"));
    tester = std::make_unique<QAbstractItemModelTester>(
        qvariant_cast<QAbstractListModel*>(
            findItem(item("defaultContactPanel"), "defaultContactList")->property("model")),
        QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(shows("defaultContactUsed_demo-c1"));
    EXPECT_FALSE(shows("defaultContactSelect_demo-c1"));
    EXPECT_FALSE(shows("defaultContactRow_demo-c6"));
    shot("contacts_default_contact");
    ASSERT_TRUE(harness->click("defaultContactSelect_demo-c5"));
    ASSERT_TRUE(waitUntil([&] { return panelClosed > 0; }));
    const auto chosen = variablesOf("setDefaultContact");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]["input"]["id"], "demo-c5");
    const auto stored = AppStorage::instance().getContactById("demo-c5");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toContact().defaultContact, true);
    EXPECT_TRUE(variablesOf("saveContactMapping").empty());
    EXPECT_TRUE(liveCalls.put.empty());

    // From a live call: the mapping goes to the service and the call takes the contact.
    harness.reset();
    holders.reset();
    panelClosed = 0;
    defaultRequest = DefaultContactRequest{"+15550101", "demo-c5", "cdr-77"};
    open(kDefaultContact);
    ASSERT_TRUE(waitFor("defaultContactUsed_demo-c5"));
    ASSERT_TRUE(harness->click("defaultContactSelect_demo-c1"));
    ASSERT_TRUE(waitUntil([&] { return panelClosed > 0; }));
    const auto mapped = variablesOf("saveContactMapping");
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(liveCalls.put, std::vector<std::string>{"cdr-77:demo-c1:Alice"});

    // The service refuses: the panel says so and stays.
    harness.reset();
    holders.reset();
    panelClosed = 0;
    fixture["fail"] = Json::array({"setDefaultContact"});
    load(fixture);
    open(kDefaultContact);
    ASSERT_TRUE(waitFor("defaultContactSelect_demo-c5"));
    ASSERT_TRUE(harness->click("defaultContactSelect_demo-c5"));
    ASSERT_TRUE(waitFor("defaultContactError"));
    EXPECT_EQ(item("defaultContactError")->property("text"), "Failed to set default contact");
    EXPECT_EQ(panelClosed, 0);
    shot("contacts_default_contact_refused");
}

// SHARE WITH ORGANIZATION: the header's action hands over the private contacts; in the panel
// Share waits for a choice, refuses more than 50 at once, and shares the chosen ones as
// "Shared" (search and Select all included); a share the service could not do for a contact
// names it and still ends.
TEST_F(ContactsPageWorld, SharingPrivateContacts) {
    Json fixture = sandboxContacts();
    for (int i = 0; i < 52; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%02d", i);
        fixture["contacts"].push_back(
            {{"id", "p-" + std::to_string(i)},
             {"firstName", "Pat"},
             {"lastName", name},
             {"type", "Private"},
             {"entity", "Local"},
             {"createdByUserId", kUserId},
             {"phones", Json::array({{{"name", "Primary phone"},
                                      {"number", "+1555100" + std::string(name)},
                                      {"e164number", "+1555100" + std::string(name)}}})}});
    }
    load(fixture);
    for (const auto& row : fixture["contacts"])
        if (row.value("type", "") == "Private") {
            shareOffered.push_back(Contact::fromJson(row));
            AppStorage::instance().saveContacts({toRContact(shareOffered.back())});
        }
    open(kShare);
    ASSERT_TRUE(waitFor("shareContactRow_p-0"));
    tester = std::make_unique<QAbstractItemModelTester>(
        qvariant_cast<QAbstractListModel*>(
            findItem(item("shareContactsPanel"), "shareContactsList")->property("model")),
        QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(item("shareContactsShare")->isEnabled());
    ASSERT_TRUE(harness->click("shareContactRow_p-0"));
    ASSERT_TRUE(waitFor("shareContactTick_p-0"));
    EXPECT_TRUE(item("shareContactsShare")->isEnabled());
    shot("contacts_share_selected");

    // Everything: 53 with Chloe, over the limit.
    ASSERT_TRUE(harness->click("shareContactsSelectAll"));
    EXPECT_EQ(item("shareContactsSelectAll")->property("text"), "Clear All");
    ASSERT_TRUE(harness->click("shareContactsShare"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts.back(), "You can select up to 50 contacts at a time");
    EXPECT_TRUE(variablesOf("nonCrmUpdateContact").empty());
    shot("contacts_share_limit");

    // The seven whose last name holds a 5, found by a search, shared.
    ASSERT_TRUE(harness->click("shareContactsSelectAll"));
    QMetaObject::invokeMethod(item("shareContactsSearch"), "textEdited", Q_ARG(QString, "5"));
    ASSERT_TRUE(waitUntil([&] { return !shows("shareContactRow_p-10"); }));
    ASSERT_TRUE(harness->click("shareContactsSelectAll"));
    ASSERT_TRUE(harness->click("shareContactsShare"));
    ASSERT_TRUE(waitUntil([&] { return panelClosed > 0; }));
    EXPECT_EQ(toasts.back(), "Contacts shared successfully");
    auto sent = variablesOf("nonCrmUpdateContact");
    ASSERT_EQ(sent.size(), 1u);
    const auto& shared = sent[0]["input"]["contacts"];
    ASSERT_EQ(shared.size(), 7u);
    EXPECT_EQ(shared[0]["id"], "p-5");
    EXPECT_EQ(shared[0]["type"], "Shared");
    EXPECT_EQ(shared[0]["entity"], "Local");
    EXPECT_TRUE(shared[0]["address"].is_object());
    EXPECT_EQ(sent[0]["input"]["allowPartialMatchContact"], true);
    // Each shared contact is shared in the store as well, which the list and details read.
    for (const auto& contact : shared) {
        const auto stored = AppStorage::instance().getContactById(contact["id"]);
        ASSERT_TRUE(stored) << contact["id"];
        EXPECT_EQ(stored->toContact().type, "Shared") << contact["id"];
    }

    // A contact the service does not know: named in the notice, and the panel still closes.
    harness.reset();
    holders.reset();
    panelClosed = 0;
    Contact ghost = Contact::fromJson(fixture["contacts"][5]);
    ghost.id = "gone-1";
    ghost.firstName = "Ghost";
    ghost.lastName = "One";
    shareOffered = {ghost};
    open(kShare);
    ASSERT_TRUE(waitFor("shareContactRow_gone-1"));
    ASSERT_TRUE(harness->click("shareContactRow_gone-1"));
    ASSERT_TRUE(harness->click("shareContactsShare"));
    ASSERT_TRUE(waitUntil([&] { return panelClosed > 0; }));
    EXPECT_EQ(toasts.back(), "These contacts were not shared: Ghost One");
}

// The page's header action offers the list's private contacts only, and only while the
// user's settings allow shared contacts.
TEST_F(ContactsPageWorld, TheHeaderShareActionOffersThePrivateContacts) {
    load(sandboxContacts());
    sharingAllowed = true;
    open();
    ASSERT_TRUE(waitFor("contactRow_demo-c3"));
    ASSERT_TRUE(harness->click("contactsShareButton"));
    ASSERT_TRUE(shareOpened);
    ASSERT_EQ(shareOpened->size(), 1u);
    EXPECT_EQ((*shareOpened)[0].id, "demo-c3");
    shot("contacts_page_share_action");
    ASSERT_TRUE(harness->click("contactsTab_colleagues"));
    EXPECT_TRUE(waitUntil([&] { return !shows("contactsShareButton"); }));
}

// With two numbers the bar's segments ask which one first; the menu's choice is what is called
// or messaged. Without typed phones neither segment is enabled.
TEST_F(ContactsPageWorld, DetailsOfSeveralNumbersAskWhichOne) {
    Json contact = sandboxContacts()["contacts"][2];
    contact["phones"].push_back({{"name", "Mobile"}, {"number", "+15550199"}});
    contact["phoneNumbers"] = Json::array({"+15550103", "+15550199"});
    routeExtra = {{"contact-details", contact}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    ASSERT_TRUE(harness->click("contactDetailsCall"));
    ASSERT_TRUE(waitFor("contactDetailsMenu"));
    EXPECT_TRUE(calls.empty());
    shot("contacts_details_number_menu");
    ASSERT_TRUE(harness->click("contactDetailsMenuItem_1"));
    EXPECT_FALSE(shows("contactDetailsMenu"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["number"], "+15550199");
    ASSERT_TRUE(harness->click("contactDetailsMessage"));
    ASSERT_TRUE(waitFor("contactDetailsMenu"));
    ASSERT_TRUE(harness->click("contactDetailsMenuItem_1"));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0],
              (contacts::ConversationTarget{"+15550199", "demo-c3", "Chloe Chen"}));
    EXPECT_EQ(tracked, (std::vector<std::string>{"Initiate Call/contactDetails",
                                                 "Send Message/contactDetails"}));

    harness.reset();
    holders.reset();
    contact.erase("phones");
    contact["phoneNumbers"] = Json::array({"+15550103"});
    routeExtra = {{"contact-details", contact}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsBody"));
    EXPECT_FALSE(item("contactDetailsCall")->isEnabled());
    EXPECT_FALSE(item("contactDetailsMessage")->isEnabled());
    shot("contacts_details_no_numbers");
}

// The contact filter panel: a failed entity load ends in its error with Retry (not an endless
// spinner); then the type and creator chosen from the dropdowns show as chips, and Apply hands
// them to the list, which asks the service for them, and closes the panel.
TEST_F(ContactsPageWorld, TheContactFilterNarrowsTheListAndRetriesAFailedEntityLoad) {
    Json failing = sandboxContacts();
    failing["fail"] = Json::array({"getContactEntities"});
    load(failing);
    open(kContactFilter, [this] {
        holders->teammates.add(LoadTeammates{});
        ASSERT_TRUE(waitUntil([&] { return holders->teammates.allTeammates().size() == 3; }));
    });
    ASSERT_TRUE(waitFor("contactFilterError"));
    EXPECT_EQ(textOf("contactFilterError", "contactFilterErrorText"),
              "Couldn’t load the entities.");
    EXPECT_FALSE(shows("contactFilterSpinner"));
    shot("contacts_filter_error");
    load(sandboxContacts());
    ASSERT_TRUE(harness->click("contactFilterRetry"));
    ASSERT_TRUE(waitFor("contactFilterBody"));
    auto* filter = harness->root()->findChild<ContactFilterFace*>();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(listOf(filter, "typeOptions"), (QStringList{"Private", "Shared", "CRM"}));
    EXPECT_EQ(listOf(filter, "entityOptions"), (QStringList{"Lead", "Contact"}));
    EXPECT_EQ(listOf(filter, "userOptions"),
              (QStringList{"Evans, Erin", "Foster, Femi", "Green, Gus"}));
    EXPECT_FALSE(shows("contactFilterReset"));
    EXPECT_FALSE(item("contactFilterApply")->isEnabled()) << "an empty choice cannot be applied";

    ASSERT_TRUE(pick("contactFilterType", 1));  // Shared
    ASSERT_TRUE(pick("contactFilterUser", 1));  // Foster, Femi
    ASSERT_TRUE(waitFor("contactFilterUserChip_0"));
    EXPECT_TRUE(shows("contactFilterTypeChip_0"));
    EXPECT_FALSE(item("contactFilterEntity")->isEnabled())
        << "no entity filter for the product's own contacts";
    EXPECT_EQ(item("contactFilterEntity")->property("placeholder"),
              "Entity filter not allowed for type Private or Shared");
    EXPECT_TRUE(shows("contactFilterReset"));
    EXPECT_TRUE(item("contactFilterApply")->isEnabled());
    shot("contacts_filter_chips");

    ASSERT_TRUE(harness->click("contactFilterApply"));
    EXPECT_EQ(panelClosed, 1);
    const auto& applied = holders->contacts.state();
    EXPECT_EQ(applied.types, std::vector<std::string>{"Shared"});
    ASSERT_EQ(applied.users.size(), 1u);
    EXPECT_EQ(applied.users[0].id, "demo-t2");
    ASSERT_TRUE(waitUntil([&] {
        const auto sent = variablesOf("contactsWithFilter");
        return !sent.empty() && sent.back().dump().find("Shared") != std::string::npos &&
               sent.back().dump().find("demo-t2") != std::string::npos;
    })) << variablesOf("contactsWithFilter").back().dump();

    // A "Private" choice offers no creator filter either, and names why.
    ASSERT_TRUE(clickIn("contactFilterUserChip_0", "contactFilterUserChip_0Clear"));
    ASSERT_TRUE(pick("contactFilterType", 0));
    EXPECT_EQ(item("contactFilterUser")->property("placeholder"),
              "User filter not allowed for type PRIVATE");
    // CRM contacts of two entities: each chip in its entity's colour, a border of it at 55 %.
    ASSERT_TRUE(pick("contactFilterType", 2));    // CRM
    ASSERT_TRUE(pick("contactFilterEntity", 0));  // Lead
    ASSERT_TRUE(pick("contactFilterEntity", 0));  // Contact, the one left
    ASSERT_TRUE(waitFor("contactFilterEntityChip_1"));
    EXPECT_EQ(listOf(filter, "selectedEntities"), (QStringList{"Lead", "Contact"}));
    EXPECT_EQ(listOf(filter, "entityColours"), (QStringList{"#ffaa6699", "#ff9602c7"}));
    const QColor border = item("contactFilterEntityChip_0")
                              ->property("border")
                              .value<QObject*>()
                              ->property("color")
                              .value<QColor>();
    EXPECT_EQ(border.rgb(), QColor("#aa6699").rgb());
    EXPECT_NEAR(border.alphaF(), 0.55, 0.01);
    shot("contacts_filter_entity_chips");
    // Reset empties the choice and the list's filters, and the panel stays.
    ASSERT_TRUE(harness->click("contactFilterReset"));
    EXPECT_FALSE(shows("contactFilterTypeChip_0"));
    EXPECT_TRUE(waitUntil([&] { return holders->contacts.state().types.empty(); }));
    EXPECT_EQ(panelClosed, 1);
    ASSERT_TRUE(harness->click("contactFilterCancel"));
    EXPECT_EQ(panelClosed, 2);
}

// With CRM contacts restricted the panel offers only the product's own types and no entities.
TEST_F(ContactsPageWorld, TheContactFilterWithoutCrmContacts) {
    crmRestricted = true;
    load(sandboxContacts());
    open(kContactFilter);
    ASSERT_TRUE(waitFor("contactFilterBody"));
    auto* filter = harness->root()->findChild<ContactFilterFace*>();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(listOf(filter, "typeOptions"), (QStringList{"Private", "Shared"}));
    EXPECT_FALSE(shows("contactFilterEntity"));
    EXPECT_EQ(listOf(filter, "entityOptions"), QStringList{"Local"})
        << "only the product's own entity";
    shot("contacts_filter_no_crm");
}

// The colleague filter: the company's teams and the roles, chosen from the dropdowns as chips;
// Apply hands them to the colleague list, which asks the service for those teams and roles.
TEST_F(ContactsPageWorld, TheTeamFilterNarrowsTheColleagues) {
    load(sandboxContacts());
    open(kTeamFilter, [this] {
        holders->teammates.add(LoadTeammates{});
        ASSERT_TRUE(waitUntil([&] { return holders->teammates.allTeammates().size() == 3; }));
    });
    ASSERT_TRUE(waitFor("teamFilterBody"))
        << qPrintable(textOf("teamFilterPanel", "teamFilterError"));
    auto* filter = harness->root()->findChild<TeamFilterFace*>();
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(waitUntil([&] { return listOf(filter, "teamOptions").size() == 2; }));
    EXPECT_EQ(listOf(filter, "roleOptions"), (QStringList{"Admin", "Supervisor", "Agent"}));
    EXPECT_FALSE(item("teamFilterApply")->isEnabled());
    ASSERT_TRUE(pick("teamFilterTeam", 0));
    ASSERT_TRUE(pick("teamFilterRole", 1));  // Supervisor
    ASSERT_TRUE(waitFor("teamFilterRoleChip_0"));
    EXPECT_TRUE(shows("teamFilterTeamChip_0"));
    EXPECT_EQ(listOf(filter, "teamOptions").size(), 1) << "a chosen team is not offered again";
    shot("contacts_team_filter_chips");

    ASSERT_TRUE(harness->click("teamFilterApply"));
    EXPECT_EQ(panelClosed, 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto& state = holders->teammates.state();
        return state.kind == TeammateStateKind::loaded && !state.selectedRoles.empty();
    }));
    EXPECT_EQ(holders->teammates.state().selectedRoles, std::vector<std::string>{"Supervisor"});
    ASSERT_TRUE(waitUntil([&] {
        const auto sent = variablesOf("usersV2List");
        return !sent.empty() && sent.back().dump().find("teamIds") != std::string::npos;
    }));
}

// Typing into the form's fields as a person does: a click, then the keys (the field's old text
// selected first, so the keys replace it).
class ContactFormWorld : public ContactsPageWorld {
protected:
    // Scrolls the form so that the named item shows whole above the buttons.
    void reveal(const QString& name) {
        auto* scroller = item("contactFormFields");
        auto* target = item(name);
        ASSERT_TRUE(scroller && target) << qPrintable(name);
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        const double top = target->mapToItem(content, QPointF(0, 0)).y();
        const double wanted = std::max(0.0, top - scroller->height() / 2);
        scroller->setProperty("contentY", wanted);
        ASSERT_TRUE(harness->framesDrawn());
    }
    void typeInto(const QString& field, const QString& text) {
        reveal(field + "Input");
        ASSERT_TRUE(harness->click(field + "Input")) << qPrintable(field);
        QTest::keyClick(&harness->view(), Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(&harness->view(), Qt::Key_Backspace);
        else
            for (const QChar c : text)
                QTest::keyClick(&harness->view(), c.toLatin1());
    }
    QString fieldText(const char* field) {
        auto* input = item(QString(field) + "Input");
        return input ? input->property("text").toString() : QString("<none>");
    }
    // The form as the route of `request` opens it.
    void openForm(const ContactFormRequest& request) {
        harness.reset();
        holders.reset();
        routeExtra = request.toExtra();
        open(kContactForm);
        ASSERT_TRUE(waitFor("contactFormFields"));
    }
    void fillNew(const QString& first, const QString& last, const QString& number) {
        typeInto("contactFormFirstName", first);
        typeInto("contactFormLastName", last);
        typeInto("contactFormPrimary", number);
    }
    bool saveEnabled() { return item("contactFormSave")->isEnabled(); }
    // The review of `extra` taps "Merge contact" on the similar contact `id`; the merge screen
    // it pushes is then opened in its place.
    void mergeFromReview(const Json& extra, const QString& id) {
        routeExtra = extra;
        open(kReview);
        ASSERT_TRUE(waitFor("reviewMerge_" + id));
        ASSERT_TRUE(harness->click("reviewMerge_" + id));
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_EQ(pushed[0].first, "/merge-contact");
        openPushed(0, kMerge);
    }
    // The page that pushed entry `index` went to, opened in place of the one shown.
    void openPushed(size_t index, const QUrl& page) {
        harness.reset();
        holders.reset();
        routeExtra = pushed[index].second;
        open(page);
    }
};

// "Add contact" opens the form; a new contact is sent as typed, lands in the store, shows in the
// list, and the form closes. A saved contact then comes back as an exact or a partial duplicate.
TEST_F(ContactFormWorld, AddContactCreatesAContactTheListShows) {
    load(sandboxContacts());
    withForm = true;
    open();
    ASSERT_TRUE(waitFor("contactsAddButton"));
    ASSERT_TRUE(harness->click("contactsAddButton"));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, "/add-edit-contact");
    EXPECT_EQ(pushed[0].second["routeSource"], "contactsPage");

    harness.reset();
    holders.reset();
    routeExtra = pushed[0].second;
    open(kContactForm);
    ASSERT_TRUE(waitFor("contactFormFields"));
    EXPECT_EQ(item("contactFormAppBar")->property("title"), "ADD NEW CONTACT");
    EXPECT_TRUE(shows("contactFormPrivateOnly"));
    EXPECT_FALSE(saveEnabled());
    shot("contacts_form_empty");

    fillNew("Nora", "Quist", "2025550177");
    EXPECT_EQ(fieldText("contactFormPrimary"), "+1 (202) 555-0177");
    typeInto("contactFormEmail", "nora@quist");
    typeInto("contactFormCompany", "Quist & Co");
    ASSERT_TRUE(waitUntil([&] { return saveEnabled(); }));
    shot("contacts_form_filled");

    // A bad e-mail address is refused here; nothing is sent.
    ASSERT_TRUE(harness->click("contactFormSave"));
    EXPECT_EQ(toasts, std::vector<std::string>{"Please enter a valid email address"});
    EXPECT_TRUE(variablesOf("nonCrmUpsertContact").empty());
    shot("contacts_form_invalid_email");

    typeInto("contactFormEmail", "nora@quist.example");
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitUntil([&] { return backs == 1; }));
    const auto sent = variablesOf("nonCrmUpsertContact");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["input"], Json::parse(R"({"allowPartialMatchContact":false,"contacts":[{
        "countryCode":"US","firstName":"Nora","lastName":"Quist",
        "phones":[{"name":"Primary phone","number":"2025550177","e164number":"+12025550177"}],
        "type":"Private","entity":"Local","company":"Quist & Co","department":"",
        "address":{"address1":"","address2":"","city":"","zipCode":""},
        "title":"","emailAddress":"nora@quist.example"}]})"));
    const auto stored = AppStorage::instance().getContactById("local-1");
    ASSERT_TRUE(stored.has_value()) << "the saved contact is read back into the store";

    // The list shows it.
    harness.reset();
    holders.reset();
    routeExtra = nullptr;
    open();
    ASSERT_TRUE(waitFor("contactRow_local-1"));

    // The same names and number again: an exact duplicate, and the form stays as it was.
    openForm({});
    fillNew("Nora", "Quist", "2025550177");
    ASSERT_TRUE(waitUntil([&] { return saveEnabled(); }));
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitFor("contactFormExactDialog"));
    shot("contacts_form_exact_match");
    ASSERT_TRUE(harness->click("contactFormDialogOk"));
    EXPECT_FALSE(shows("contactFormDialogScrim"));
    EXPECT_EQ(fieldText("contactFormFirstName"), "Nora");
    EXPECT_EQ(backs, 1);

    // Another name with that number: similar contacts.
    typeInto("contactFormFirstName", "Nell");
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitFor("contactFormPartialDialog"));
    shot("contacts_form_partial_match");
    ASSERT_TRUE(harness->click("contactFormDialogCancel"));
    EXPECT_FALSE(shows("contactFormDialogScrim"));
    // Saved again, the review is offered with the form's contact and the similar one, once.
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitFor("contactFormReview"));
    shot("contacts_form_review_offered");
    ASSERT_TRUE(harness->click("contactFormReview"));
    ASSERT_EQ(pushed.size(), 2u) << shows("contactFormDialogScrim");
    EXPECT_EQ(pushed[1].first, "/review-contact");
    EXPECT_EQ(pushed[1].second["newContact"]["firstName"], "Nell");
    ASSERT_EQ(pushed[1].second["contactsList"].size(), 1u);
    EXPECT_EQ(pushed[1].second["contactsList"][0]["id"], "local-1");

    // A refusal of the service is told, and the form can be saved again.
    toasts.clear();
    Json refusing = sandboxContacts();
    refusing["refuseSave"] = {{"errors", Json::array({{{"code", "BAD_REQUEST"},
                                                       {"message", "Contacts are read-only"}}})}};
    load(refusing);
    typeInto("contactFormPrimary", "2025550199");
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts, std::vector<std::string>{"Contacts are read-only"});
    EXPECT_FALSE(shows("contactFormBusy"));
    EXPECT_TRUE(saveEnabled());
}

// Each phone field refuses a number that is not a whole one of its country, says why, and Save
// waits for it; an empty optional field is fine. Nothing is sent meanwhile.
TEST_F(ContactFormWorld, EachPhoneFieldRefusesAPartNumberWithItsMessage) {
    load(sandboxContacts());
    withForm = true;
    openForm({});
    fillNew("Walker", "Newcomer", "4155550199");
    ASSERT_TRUE(waitUntil([&] { return saveEnabled(); }));
    const struct {
        const char* field;
        const char* keys;
        const char* shown;
        const char* problem;
    } cases[] = {
        {"contactFormMobile", "123", "+1 (123) ", "Enter all 10 digits after +1"},
        {"contactFormMobile", "41555501", "+1 (415) 555-01", "Enter all 10 digits after +1"},
        {"contactFormMobile", "", "", ""},
        {"contactFormOther", "12", "+1 (12", "Enter all 10 digits after +1"},
        {"contactFormOther", "2025550141", "+1 (202) 555-0141", ""},
        {"contactFormPrimary", "1", "+1 (1", "Enter all 10 digits after +1"},
        {"contactFormPrimary", "41555", "+1 (415) 55", "Enter all 10 digits after +1"},
        {"contactFormPrimary", "4155550199", "+1 (415) 555-0199", ""},
    };
    for (const auto& c : cases) {
        typeInto(c.field, c.keys);
        const QString error = QString(c.field) + "Error";
        EXPECT_EQ(fieldText(c.field), c.shown) << c.field << " " << c.keys;
        EXPECT_EQ(shows(error), *c.problem != 0) << c.field << " " << c.keys;
        if (*c.problem) {
            EXPECT_EQ(item(error)->property("text").toString(), c.problem) << c.keys;
        }
        EXPECT_EQ(saveEnabled(), *c.problem == 0) << c.field << " " << c.keys;
        if (std::string(c.keys) == "123") {
            shot("contacts_form_part_mobile_refused");
            ASSERT_TRUE(harness->click("contactFormSave"));
            EXPECT_TRUE(variablesOf("nonCrmUpsertContact").empty()) << "nothing is sent";
        }
    }
}

// The details screen's Edit opens the form filled with the contact; the update carries the
// contact's id and the changed name, and the stored contact is read back.
TEST_F(ContactFormWorld, EditingAContactUpdatesIt) {
    Json fixture = sandboxContacts();
    Json own = {{"id", "demo-c6"},
                {"firstName", "Olga"},
                {"lastName", "Orr"},
                {"type", "Shared"},
                {"entity", "Local"},
                {"createdByUserId", kUserId},
                {"countryCode", "GB"},
                {"phones", Json::array({{{"name", "Primary phone"},
                                         {"number", "2079460018"},
                                         {"e164number", "+442079460018"}}})}};
    fixture["contacts"].push_back(own);
    load(fixture);
    withForm = true;
    sharingAllowed = true;
    routeExtra = {{"contact-details", own}};
    open(kDetailsScreen);
    ASSERT_TRUE(waitFor("contactDetailsEdit"));
    ASSERT_TRUE(harness->click("contactDetailsEdit"));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].second["routeSource"], "contactItem");
    EXPECT_EQ(pushed[0].second["contact"]["id"], "demo-c6");

    openForm(ContactFormRequest::fromExtra(pushed[0].second));
    EXPECT_EQ(item("contactFormAppBar")->property("title"), "EDIT CONTACT");
    EXPECT_EQ(fieldText("contactFormFirstName"), "Olga");
    EXPECT_EQ(fieldText("contactFormPrimary"), "+44 207 946 0018");
    // A shared contact cannot be made private again.
    ASSERT_TRUE(shows("contactFormSharing_1"));
    EXPECT_TRUE(item("contactFormSharing_2")->property("selected").toBool());
    ASSERT_TRUE(harness->click("contactFormSharing_1"));
    EXPECT_TRUE(item("contactFormSharing_2")->property("selected").toBool());
    // The countries are led by their flags where the emoji font draws them.
    const QStringList countries = item("contactFormCountry")->property("options").toStringList();
    const QString kingdom = kitDrawsFlags()
                                ? QString::fromUtf8("\U0001F1EC\U0001F1E7  United Kingdom")
                                : QString("United Kingdom");
    EXPECT_TRUE(countries.contains(kingdom)) << countries.join("|").toStdString();
    shot("contacts_form_edit");

    typeInto("contactFormLastName", "Orrell");
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitUntil([&] { return backs == 1; }));
    const auto updates = variablesOf("nonCrmUpdateContact");
    ASSERT_EQ(updates.size(), 1u);
    const auto& input = updates[0]["input"]["contacts"][0];
    EXPECT_EQ(input["id"], "demo-c6");
    EXPECT_EQ(input["lastName"], "Orrell");
    EXPECT_EQ(input["type"], "Shared");
    EXPECT_TRUE(variablesOf("nonCrmUpsertContact").empty());
    const auto stored = AppStorage::instance().getContactById("demo-c6");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->toContact().lastName, "Orrell");
}

// A shared contact whose numbers carry names the form does not use ("Main", "Mobile", as the
// service's older contacts have them), edited by a user who may not share: the form says the
// contact is shared, fills both numbers, and the update keeps them and the kind.
TEST_F(ContactFormWorld, EditingASharedContactKeepsItsNumbersAndKind) {
    Json fixture = sandboxContacts();
    Json shared = {
        {"id", "demo-c7"},
        {"firstName", "Aaliyah"},
        {"lastName", "Garcia"},
        {"type", "Shared"},
        {"entity", "Local"},
        {"createdByUserId", kUserId},
        {"phones",
         Json::array(
             {{{"name", "Main"}, {"number", "+14155561000"}, {"e164number", "+14155561000"}},
              {{"name", "Mobile"}, {"number", "+16285551000"}, {"e164number", "+16285551000"}}})}};
    fixture["contacts"].push_back(shared);
    load(fixture);
    withForm = true;
    sharingAllowed = false;
    openForm(ContactFormRequest::fromExtra({{"contact", shared}, {"routeSource", "contactItem"}}));
    EXPECT_EQ(item("contactFormAppBar")->property("title"), "EDIT CONTACT");
    ASSERT_TRUE(shows("contactFormPrivateOnly"));
    EXPECT_EQ(item("contactFormPrivateOnly")->property("text"), "Shared Contact");
    EXPECT_EQ(fieldText("contactFormPrimary"), "+1 (415) 556-1000");
    EXPECT_EQ(fieldText("contactFormMobile"), "+1 (628) 555-1000");
    EXPECT_EQ(fieldText("contactFormOther"), "");
    shot("contacts_form_edit_shared");

    typeInto("contactFormLastName", "Garcia Lopez");
    ASSERT_TRUE(saveEnabled());
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitUntil([&] { return backs == 1; }));
    const auto updates = variablesOf("nonCrmUpdateContact");
    ASSERT_EQ(updates.size(), 1u);
    const auto& input = updates[0]["input"]["contacts"][0];
    EXPECT_EQ(input["id"], "demo-c7");
    EXPECT_EQ(input["type"], "Shared");
    EXPECT_EQ(input["lastName"], "Garcia Lopez");
    ASSERT_EQ(input["phones"].size(), 2u) << input.dump();
    EXPECT_EQ(input["phones"][0]["name"], "Primary phone");
    EXPECT_EQ(input["phones"][0]["e164number"], "+14155561000");
    EXPECT_EQ(input["phones"][1]["name"], "Mobile phone");
    EXPECT_EQ(input["phones"][1]["e164number"], "+16285551000");
}

// The add-to-existing path: the number goes into the contact's free mobile field, which cannot
// be changed, and the update keeps the contact's primary number.
TEST_F(ContactFormWorld, ANumberIsAddedToAnExistingContact) {
    Json fixture = sandboxContacts();
    Json own = {{"id", "demo-c7"},
                {"firstName", "Pia"},
                {"lastName", "Park"},
                {"type", "Private"},
                {"entity", "Local"},
                {"createdByUserId", kUserId},
                {"phones", Json::array({{{"name", "Primary phone"},
                                         {"number", "2025550140"},
                                         {"e164number", "+12025550140"}}})}};
    fixture["contacts"].push_back(own);
    load(fixture);
    withForm = true;
    openForm({"history", Contact::fromJson(own), "+12025550141"});
    EXPECT_EQ(item("contactFormAppBar")->property("title"), "ADD EXISTING CONTACT");
    EXPECT_EQ(fieldText("contactFormMobile"), "+1 (202) 555-0141");
    EXPECT_FALSE(item("contactFormMobileInput")->isEnabled());
    EXPECT_TRUE(item("contactFormPrimaryInput")->isEnabled());
    shot("contacts_form_add_to_existing");
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitUntil([&] { return backs == 1; }));
    const auto updates = variablesOf("nonCrmUpdateContact");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["input"]["contacts"][0]["phones"], Json::parse(R"([
        {"name":"Primary phone","number":"2025550140","e164number":"+12025550140"},
        {"name":"Mobile phone","number":"2025550141","e164number":"+12025550141"}])"));
    // The number is not the contact's primary one: no conversation mapping, and the notice
    // tells the form's outcome.
    EXPECT_TRUE(mapped.empty());
    EXPECT_EQ(toasts, std::vector<std::string>{"Contact created successfully"});
}

// The add-to-existing path ending in a merge: the contact chosen for the number is merged into
// a similar one and deleted. The notice says so in words, and the number's conversation is not
// mapped to a contact that may not hold the number at all.
TEST_F(ContactFormWorld, ANumberAddedToAContactThatIsMergedAwayIsToldAsAMerge) {
    Json fixture = sandboxContacts();
    const auto own = [](const char* id, const char* first, const char* last, const char* e164) {
        return Json{{"id", id},
                    {"firstName", first},
                    {"lastName", last},
                    {"type", "Private"},
                    {"entity", "Local"},
                    {"createdByUserId", kUserId},
                    {"phones", Json::array({{{"name", "Primary phone"},
                                             {"number", std::string(e164).substr(2)},
                                             {"e164number", e164}}})}};
    };
    const Json chosen = own("own-h1", "Pia", "Park", "+12025550140");
    const Json similar = own("own-h2", "Piper", "Pike", "+12025550142");
    fixture["contacts"].push_back(chosen);
    fixture["contacts"].push_back(similar);
    load(fixture);
    withForm = true;
    Json extra = ContactFormRequest{"history", Contact::fromJson(chosen), "+12025550141"}.toExtra();
    Json edited = chosen;
    edited["phones"].push_back({{"name", "Mobile phone"}, {"e164number", "+1 (202) 555-0141"}});
    extra["newContact"] = edited;
    extra["contactsList"] = Json::array({similar});
    mergeFromReview(extra, "own-h2");
    const auto chip = [](const char* side, merge::Field field) {
        return QString("merge%1_%2").arg(side).arg(static_cast<int>(field));
    };
    ASSERT_TRUE(waitFor("mergePrincipalExisting"));
    ASSERT_TRUE(harness->click("mergePrincipalExisting"));
    ASSERT_TRUE(harness->click(chip("Right", merge::Field::firstName)));
    ASSERT_TRUE(harness->click(chip("Right", merge::Field::lastName)));
    ASSERT_TRUE(harness->click(chip("Left", merge::Field::primaryPhone)));
    ASSERT_TRUE(waitUntil([&] { return item("mergeSubmit")->isEnabled(); }));
    ASSERT_TRUE(harness->click("mergeSubmit"));
    ASSERT_TRUE(waitUntil([&] { return backs == 3; }))
        << "the merge, the review and the form: " << (toasts.empty() ? "" : toasts.back());
    const auto deletes = variablesOf("nonCrmDeleteContact");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["input"]["id"], "own-h1");
    EXPECT_EQ(toasts, std::vector<std::string>{"Contact merged successfully"});
    EXPECT_TRUE(mapped.empty()) << mapped.front();
}

// "Create new contact" from a conversation's header: the saved contact goes back to that
// conversation, once, with the name it was saved under, and the notice says it was created.
TEST_F(ContactFormWorld, ANewContactFromAConversationGoesBackToIt) {
    load(sandboxContacts());
    withForm = true;
    openForm({"smsMessage", std::nullopt, "+12025550177"});
    typeInto("contactFormFirstName", "Nora");
    typeInto("contactFormLastName", "Quist");
    ASSERT_TRUE(waitUntil([&] { return saveEnabled(); }));
    EXPECT_TRUE(conversationContacts.empty());
    ASSERT_TRUE(harness->click("contactFormSave"));
    ASSERT_TRUE(waitUntil([&] { return backs == 1; }));
    EXPECT_EQ(conversationContacts, std::vector<std::string>{"local-1|Nora Quist"});
    EXPECT_EQ(mapped, std::vector<std::string>{"+12025550177|local-1|Nora Quist"});
    EXPECT_EQ(toasts, std::vector<std::string>{"Contact created successfully"});
}

// The "SELECT CONTACT" sheet lists the user's own contacts, searches them 400 ms after the last
// edit, and Choose opens the form for the picked contact with the sheet's number. A search and
// a scroll within the same 400 ms run the search: a page of the old list never lands in the new.
TEST_F(ContactFormWorld, TheSelectContactSheetPicksAContactForTheNumber) {
    Json fixture = sandboxContacts();
    for (int i = 0; i < 3; ++i)
        fixture["contacts"].push_back(
            {{"id", "own-" + std::to_string(i)},
             {"firstName", std::string("Quinn") + char('A' + i)},
             {"lastName", i == 2 ? "" : "Ross"},
             {"type", i == 1 ? "Shared" : "Private"},
             {"entity", "Local"},
             {"createdByUserId", kUserId},
             {"phones", Json::array({{{"name", "Primary phone"},
                                      {"number", "20255502" + std::to_string(10 + i)}}})}});
    load(fixture);
    withForm = true;
    routeExtra = {{"phoneNumber", "+12025550141"}};
    open(kAddToExisting);
    ASSERT_TRUE(waitFor("addToExistingRow_own-0"));
    EXPECT_TRUE(shows("addToExistingRow_own-2"));
    EXPECT_FALSE(shows("addToExistingRow_demo-c1")) << "CRM contacts are not offered";
    EXPECT_FALSE(item("addToExistingChoose")->isEnabled());
    auto* face = harness->root()->findChild<AddToExistingFace*>();
    ASSERT_NE(face, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        face->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    shot("contacts_add_to_existing_sheet");

    ASSERT_TRUE(harness->click("addToExistingRow_own-1"));
    ASSERT_TRUE(harness->click("addToExistingRow_own-0"));
    EXPECT_TRUE(item("addToExistingChoose")->isEnabled());
    shot("contacts_add_to_existing_picked");

    // Search and paging share one wait: the later search wins over the page.
    const auto before = variablesOf("contactsWithFilter").size();
    face->search(" QuinnB ");
    face->scrolled(100, 100);
    advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("contactsWithFilter").size() == before + 1; }));
    const auto search = variablesOf("contactsWithFilter").back();
    EXPECT_EQ(search["text"], "QuinnB");
    EXPECT_EQ(search["offset"], 0);
    // The list may be empty for a moment between the two answers: wait for the searched one.
    ASSERT_TRUE(waitUntil(
        [&] { return !shows("addToExistingRow_own-0") && shows("addToExistingRow_own-1"); }));
    EXPECT_FALSE(item("addToExistingChoose")->isEnabled()) << "the pick is no longer listed";

    face->search("nobody");
    advance(500ms);
    ASSERT_TRUE(waitFor("addToExistingEmpty"));
    shot("contacts_add_to_existing_empty");

    face->search("");
    advance(500ms);
    ASSERT_TRUE(waitFor("addToExistingRow_own-2"));
    ASSERT_TRUE(harness->click("addToExistingRow_own-2"));
    ASSERT_TRUE(harness->click("addToExistingChoose"));
    EXPECT_EQ(backs, 1);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, "/add-edit-contact");
    const auto request = ContactFormRequest::fromExtra(pushed[0].second);
    EXPECT_EQ(request.routeSource, "history");
    EXPECT_EQ(request.contact->id, "own-2");
    EXPECT_EQ(request.phoneNumber, "+12025550141");
}

// A call row's number without a contact: the question leads to a new contact or to the sheet.
TEST_F(ContactFormWorld, TheSaveQuestionLeadsToANewOrAnExistingContact) {
    withForm = true;
    routeExtra = {{"phoneNumber", ""}};
    open(kSaveChoice);
    ASSERT_TRUE(waitFor("saveContactChoiceCard"));
    shot("contacts_save_contact_choice");
    ASSERT_TRUE(harness->click("saveContactCreate"));
    ASSERT_TRUE(harness->click("saveContactExisting"));
    ASSERT_TRUE(harness->click("saveContactCancel"));
    EXPECT_EQ(backs, 3);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0].first, "/add-edit-contact");
    EXPECT_EQ(pushed[0].second["routeSource"], "callItem");
    EXPECT_EQ(pushed[1].first, "/add-to-existing-contact");
    EXPECT_EQ(pushed[1].second["phoneNumber"], "");
}

// The review: a similar contact can be deleted (the screen stays while others are left) and a CRM
// one opens its record; "Ignore and Save" that the service answers with a duplicate is told as a
// failure, and one that saves closes the review and the form with the saved contact.
TEST_F(ContactFormWorld, TheReviewDeletesSimilarContactsAndSavesAnyway) {
    Json fixture = sandboxContacts();
    Json similar = {{"id", "own-r1"},
                    {"firstName", "Nora"},
                    {"lastName", "Quist"},
                    {"type", "Private"},
                    {"entity", "Local"},
                    {"createdByUserId", kUserId},
                    {"createdByUserName", "Me Myself"},
                    {"phones", Json::array({{{"name", "Primary phone"},
                                             {"number", "2025550177"},
                                             {"e164number", "+12025550177"}}})}};
    fixture["contacts"].push_back(similar);
    load(fixture);
    withForm = true;
    auto newContact = [](const char* first) {
        return Json{
            {"id", ""},
            {"firstName", first},
            {"lastName", "Quist"},
            {"type", "Private"},
            {"phones",
             Json::array({{{"name", "Primary phone"}, {"e164number", "+1 (202) 555-0177"}}})}};
    };
    Json extra = ContactFormRequest{"callItem", std::nullopt, std::nullopt}.toExtra();
    extra["newContact"] = newContact("Nora");
    extra["contactsList"] = Json::array({similar, fixture["contacts"][0]});
    routeExtra = extra;
    AppStorage::instance().saveContacts({toRContact(Contact::fromJson(similar))});
    open(kReview);
    ASSERT_TRUE(waitFor("reviewRow_own-r1"));
    ASSERT_TRUE(waitFor("reviewRow_demo-c1"));
    EXPECT_TRUE(shows("reviewDelete_own-r1"));
    EXPECT_FALSE(shows("reviewDelete_demo-c1")) << "a CRM contact is changed in its CRM";
    shot("contacts_review");

    ASSERT_TRUE(harness->click("reviewCrmEdit_demo-c1"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://crm.example.com/lead/demedit"});

    // The form's contact equals the stored one: the service saves nothing, and that is told.
    ASSERT_TRUE(harness->click("reviewIgnoreAndSave"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts[0],
              "A contact with same First Name, Last Name and phone number already exists. "
              "Cannot create duplicate contact.");
    EXPECT_EQ(backs, 0);

    ASSERT_TRUE(harness->click("reviewDelete_own-r1"));
    ASSERT_TRUE(waitFor("reviewDeleteQuestion"));
    shot("contacts_review_delete_question");
    ASSERT_TRUE(harness->click("reviewDeleteConfirm"));
    ASSERT_TRUE(waitUntil([&] { return !shows("reviewRow_own-r1"); }));
    EXPECT_TRUE(shows("reviewRow_demo-c1"));
    EXPECT_EQ(backs, 0) << "a similar contact is left";
    const auto deletes = variablesOf("nonCrmDeleteContact");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["input"]["id"], "own-r1");
    EXPECT_FALSE(AppStorage::instance().getContactById("own-r1").has_value())
        << "gone at the service, it leaves the store (and the contact list)";

    // Another name: saved with partial matches allowed; the review and the form close.
    harness.reset();
    holders.reset();
    toasts.clear();
    extra["newContact"] = newContact("Nell");
    routeExtra = extra;
    open(kReview);
    ASSERT_TRUE(waitFor("reviewRow_demo-c1"));
    ASSERT_TRUE(harness->click("reviewIgnoreAndSave"));
    ASSERT_TRUE(waitUntil([&] { return backs == 2; }));
    const auto saves = variablesOf("nonCrmUpsertContact");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1]["input"]["allowPartialMatchContact"], true);
    EXPECT_EQ(saves[1]["input"]["contacts"][0]["phones"][0],
              Json::parse(R"({"name":"Primary phone","number":"2025550177",
                              "e164number":"+12025550177"})"));
    EXPECT_EQ(toasts, std::vector<std::string>{"Contact created successfully"});
}

// Deleting the last similar contact closes the review alone; the form stays.
TEST_F(ContactFormWorld, DeletingTheLastSimilarContactClosesTheReview) {
    Json fixture = sandboxContacts();
    Json similar = fixture["contacts"][2];
    similar["createdByUserId"] = kUserId;
    fixture["contacts"][2] = similar;
    load(fixture);
    Json extra = ContactFormRequest{}.toExtra();
    extra["newContact"] = {{"id", ""}, {"firstName", "Chloe"}, {"lastName", "Chan"}};
    extra["contactsList"] = Json::array({similar});
    routeExtra = extra;
    open(kReview);
    ASSERT_TRUE(waitFor("reviewDelete_demo-c3"));
    ASSERT_TRUE(harness->click("reviewDelete_demo-c3"));
    ASSERT_TRUE(waitFor("reviewDeleteConfirm"));
    ASSERT_TRUE(harness->click("reviewDeleteConfirm"));
    ASSERT_TRUE(waitUntil([&] { return backs == 1; }));
    EXPECT_TRUE(toasts.empty());
}

// The review offers "Merge contact" for the user's own similar contact; the merge shows a row
// per field either side has, needs the first name, last name and primary phone chosen, and its
// update carries only the chosen fields, so the stored contact keeps its e-mail, company and
// mobile phone. The merge, the review and the form close.
TEST_F(ContactFormWorld, MergingTheFormsContactIntoASimilarOneKeepsItsUnchosenFields) {
    Json fixture = sandboxContacts();
    Json stored;
    for (auto& c : fixture["contacts"])
        if (c["id"] == "demo-c6") {
            c["createdByUserId"] = kUserId;
            stored = c;
        }
    ASSERT_FALSE(stored.is_null()) << "the sandbox's similar contact";
    load(fixture);
    withForm = true;
    // The form of the contacts page's Add contact, whose new contact is merged.
    Json extra = ContactFormRequest{"contactsPage", std::nullopt, std::nullopt}.toExtra();
    extra["newContact"] = {
        {"id", ""},
        {"firstName", "Gwendolyn"},
        {"lastName", "Moss"},
        {"type", "Private"},
        {"phones", Json::array({{{"name", "Primary phone"}, {"e164number", "+1 555-0106"}},
                                {{"name", "Other phone"}, {"e164number", "+1 555-0126"}}})}};
    extra["contactsList"] = Json::array({stored});
    mergeFromReview(extra, "demo-c6");
    auto* face = harness->root()->findChild<MergeContactsFace*>();
    ASSERT_NE(face, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        face->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto row = [](merge::Field field) {
        return QString("mergeRow_%1").arg(static_cast<int>(field));
    };
    ASSERT_TRUE(waitFor(row(merge::Field::firstName)));
    EXPECT_TRUE(shows(row(merge::Field::email))) << "the stored side has one";
    EXPECT_FALSE(shows("mergePrincipalEdited")) << "a new contact needs no principal";
    EXPECT_FALSE(item("mergeSubmit")->isEnabled());
    const auto chip = [&](const char* side, merge::Field field) {
        return QString("merge%1_%2").arg(side).arg(static_cast<int>(field));
    };
    ASSERT_TRUE(harness->click(chip("Left", merge::Field::firstName)));
    ASSERT_TRUE(harness->click(chip("Right", merge::Field::lastName)));
    ASSERT_TRUE(harness->click(chip("Left", merge::Field::primaryPhone)));
    ASSERT_TRUE(waitUntil([&] { return item("mergeSubmit")->isEnabled(); }))
        << face->property("canSubmit").toBool() << " rows " << face->model()->rowCount();
    ASSERT_TRUE(harness->click(chip("Left", merge::Field::otherPhone)));
    shot("contacts_merge_field_choices");

    ASSERT_TRUE(harness->click("mergeSubmit"));
    ASSERT_TRUE(waitUntil([&] { return backs == 3; }))
        << "the merge, the review and the form: " << (toasts.empty() ? "" : toasts.back());
    EXPECT_EQ(toasts, std::vector<std::string>{"Contact merged successfully"});
    const auto updates = variablesOf("nonCrmUpdateContact");
    ASSERT_EQ(updates.size(), 1u);
    const auto sent = updates[0]["input"]["contacts"][0];
    EXPECT_EQ(sent["id"], "demo-c6");
    EXPECT_EQ(sent["firstName"], "Gwendolyn");
    EXPECT_FALSE(sent.contains("emailAddress")) << sent.dump();
    EXPECT_FALSE(sent.contains("company"));
    EXPECT_TRUE(variablesOf("nonCrmDeleteContact").empty()) << "nothing to delete";
    // The phone list is one value: the stored mobile stays, the form's other phone keeps its name.
    std::vector<std::string> phones;
    for (const auto& phone : sent["phones"])
        phones.push_back(phone["name"].get<std::string>() + " " +
                         phone["e164number"].get<std::string>());
    EXPECT_EQ(phones,
              (std::vector<std::string>{"Primary phone +15550106", "Mobile phone +12025550116",
                                        "Other phone +15550126"}));
}

// The address book's named contacts are listed with the A to Z strip; sixty ticked contacts go in
// two imports of 50 and 10, the one the service refuses (no phone number) is told on the result
// card, and View Contacts lists it.
TEST_F(ContactFormWorld, ImportingSixtyAddressBookContactsTellsTheRefusedOne) {
    load(sandboxContacts());
    withForm = true;
    std::vector<platform::AddressBookContact> book;
    const char* firsts[] = {"Abel", "Bianca", "Cyrus", "Delia", "Eamon", "Fiona"};
    for (int i = 0; i < 64; ++i) {
        platform::AddressBookContact c;
        c.id = "book-" + std::to_string(i);
        c.firstName = firsts[i % 6];
        c.lastName = "Import" + std::to_string(i);
        c.displayName = c.firstName + " " + c.lastName;
        if (i != 7)
            c.phones = {{"+1 (512) 555-" + std::to_string(1000 + i), i % 2 ? "mobile" : "main"}};
        book.push_back(c);
    }
    platform::AddressBookContact company;
    company.id = "book-company";
    company.displayName = "Acme Supplies";
    book.push_back(company);
    platform::sortByDisplayName(book);
    auto fake = std::make_shared<FakeAddressBook>(book);
    std::erase_if(book, [](const platform::AddressBookContact& c) { return c.firstName.empty(); });
    fake->later = true;
    addressBook = fake;
    open(kImport);
    auto* face = harness->root()->findChild<ImportContactsFace*>();
    ASSERT_NE(face, nullptr);
    tester = std::make_unique<QAbstractItemModelTester>(
        face->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitFor("importContactRow_" + QString::fromStdString(book[0].id)));
    EXPECT_EQ(face->model()->rowCount(), 64) << "the company without a name is not listed";
    EXPECT_FALSE(item("importContactsNext")->isEnabled());
    EXPECT_EQ(face->letterOffset("B"), 11 * 60);
    EXPECT_EQ(face->letterOffset("Z"), -1);
    ASSERT_TRUE(harness->click("importContactRow_" + QString::fromStdString(book[0].id)));
    ASSERT_TRUE(waitFor("importContactTick_" + QString::fromStdString(book[0].id)));
    for (int i = 1; i < 60; ++i)
        QMetaObject::invokeMethod(face, "toggle",
                                  Q_ARG(QString, QString::fromStdString(book[i].id)));
    ASSERT_TRUE(waitUntil([&] { return item("importContactsNext")->isEnabled(); }));
    ASSERT_TRUE(harness->click("importLetter_B"));
    // The strip's jump is animated and ends on the letter's offset, or the list's end.
    auto* list = item("importContactsList");
    ASSERT_NE(list, nullptr);
    const double landing =
        std::min(double(face->letterOffset("B")),
                 std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
    ASSERT_TRUE(waitUntil([&] { return list->property("contentY").toDouble() == landing; }))
        << list->property("contentY").toDouble() << " for " << landing;
    ASSERT_TRUE(harness->framesDrawn());
    shot("contacts_import_ticks_and_letters");

    ASSERT_TRUE(harness->click("importContactsNext"));
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].first, "/import-contacts");
    EXPECT_EQ(pushed[0].second["contacts"].size(), 60u);
    EXPECT_EQ(panelClosed, 1) << "the panel closes behind the sheet";

    harness.reset();
    holders.reset();
    routeExtra = pushed[0].second;
    open(kImportSheet);
    ASSERT_TRUE(waitFor("importSheetImport"));
    EXPECT_EQ(item("importSheetTitle")->property("text"), "IMPORT 60 CONTACTS AS");
    EXPECT_FALSE(item("importTypeShared")->isEnabled()) << "the user may not share contacts";
    ASSERT_TRUE(harness->click("importSheetImport"));
    ASSERT_TRUE(waitFor("importResultCard", 30s));
    EXPECT_FALSE(shows("importProgress")) << "the progress ends with the import";
    EXPECT_EQ(textOf("importResultCard", "importResultTitle"), "Error");
    EXPECT_EQ(textOf("importResultCard", "importResultText"),
              "Could not import 1 contact(s) as mandatory fields were missing.");
    EXPECT_EQ(toasts, std::vector<std::string>{"Contact imported successfully"});
    const auto imports = variablesOf("nonCrmBulkImportContact");
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[0]["input"]["contacts"].size(), 50u);
    EXPECT_EQ(imports[1]["input"]["contacts"].size(), 10u);
    EXPECT_EQ(imports[0]["input"]["contacts"][0]["type"], "Private");
    EXPECT_EQ(backs, 0) << "the card stays until it is closed";
    shot("contacts_import_result_card");

    ASSERT_TRUE(harness->click("importResultView"));
    EXPECT_EQ(backs, 1);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].first, "/import-failed-contacts");
    openPushed(1, kImportFailed);
    ASSERT_TRUE(waitFor("importFailedRow_0"));
    shot("contacts_import_failed_contacts");
}

// The desktop's own address book whose address-book service has gone (its bus has no service
// files to start it again): the import says the address book cannot be read, shows the empty
// list, and stays up.
TEST_F(ContactFormWorld, AnAddressBookWhoseServiceHasGoneIsToldAndNothingBreaks) {
    QTemporaryDir dir;
    QString pids;
    for (const QByteArray& line :
         runWorldScript("addressbook", {"start", dir.path(), "3"}).split('\n')) {
        if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
            // Before the first use of the session bus in this process, which keeps it.
            qputenv("DBUS_SESSION_BUS_ADDRESS", line.mid(line.indexOf('=') + 1));
        if (line.startsWith("ADDRESSBOOK_PIDS="))
            pids = QString::fromLatin1(line.mid(line.indexOf('=') + 1)).remove('"');
    }
    // The bus, the source registry, the address-book factory: the factory goes.
    const QStringList started = pids.split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(started.size(), 3) << pids.toStdString();
    QProcess::execute("kill", {started[2]});
    // Gone from the process table, or a zombie nobody has reaped yet: its bus name is released.
    const QString stat = "/proc/" + started[2] + "/stat";
    ASSERT_TRUE(waitUntil([&] {
        QFile file(stat);
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = file.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.mid(close + 2, 1) == "Z";
    }));

    load(sandboxContacts());
    withForm = true;
    open(kImport);
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }, 60s));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].starts_with("The address book cannot be read")) << toasts[0];
    EXPECT_TRUE(shows("importContactsEmpty"));
    EXPECT_EQ(item("importContactsEmpty")->property("text"), "The address book cannot be read.");
    EXPECT_FALSE(item("importContactsNext")->isEnabled());
    shot("contacts_import_address_book_gone");
    // Closed and opened again: the second read fails the same way.
    harness.reset();
    holders.reset();
    toasts.clear();
    open(kImport);
    ASSERT_TRUE(waitUntil([&] { return !toasts.empty(); }, 60s));
    EXPECT_TRUE(toasts[0].starts_with("The address book cannot be read")) << toasts[0];
    harness.reset();
    holders.reset();

    outliveSessionBus();
    runWorldScript("addressbook", {"stop", dir.path()});
}

}  // namespace
}  // namespace vennari::test
