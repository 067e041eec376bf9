// The product's own contacts through the real binary against the sandbox's GraphQL endpoint and
// its demo contacts: a contact is created on the form that "Add contact" opens (the service gets
// the form's input, and the list shows the saved contact), edited from its details, and edited
// again with a number that a stored contact has, so that the service answers with a similar
// contact; the review merges the two, the stored one remains with the fields left unchosen, and
// the edited one is deleted. From a call without a number, a number is added to one of the
// user's own contacts picked on the "SELECT CONTACT" sheet.

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

class SignedInWithOwnContacts : public SignedInApplication {
protected:
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        // The sandbox's contacts: demo-c6 (Gwen Moss, +1 202-555-0106) is the user's own.
        ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                          "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                              "/scripts/world/sandbox/fixtures/contacts.json",
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("contacts"));
    }
    // The inputs of every `operation` the service received, oldest first.
    std::vector<QJsonObject> inputsOf(const QString& operation) {
        std::vector<QJsonObject> inputs;
        for (const QJsonObject& body :
             sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), operation))
            inputs.push_back(body["variables"].toObject()["input"].toObject());
        return inputs;
    }
    // Waits until the service has received `count` of `operation`; the inputs then.
    std::vector<QJsonObject> awaitInputs(const QString& operation, size_t count) {
        std::vector<QJsonObject> inputs;
        test::waitUntil(
            [&] {
                inputs = inputsOf(operation);
                return inputs.size() >= count;
            },
            20s);
        return inputs;
    }
    bool type(const QString& field, const QString& text) {
        return ui("type " + field + "Input " + text, "typed " + field + "Input");
    }
    bool reveal(const QString& name) { return ui("reveal " + name, "revealed " + name); }
    // The item is shown (an item without a text of its own, or with this one).
    bool present(const QString& name, const QString& text = {}) { return shows(name, text, 20s); }
    static QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }
    static QJsonArray list(const char* text) { return QJsonDocument::fromJson(text).array(); }
};

TEST_F(SignedInWithOwnContacts, CreatesEditsAndMergesAContactIntoASimilarOne) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_CONTACTS", 30s)) << out.constData();
    ASSERT_TRUE(present("contactRow_demo-c6")) << out.right(3000).constData();

    // A new contact, as typed on the form.
    ASSERT_TRUE(tap("contactsAddButton"));
    ASSERT_TRUE(present("contactFormFirstNameInput")) << out.right(3000).constData();
    ASSERT_TRUE(type("contactFormFirstName", "Nora"));
    ASSERT_TRUE(type("contactFormLastName", "Quist"));
    ASSERT_TRUE(type("contactFormPrimary", "2025550177"));
    EXPECT_TRUE(shows("contactFormPrimaryInput", "+1 (202) 555-0177"));
    ASSERT_TRUE(type("contactFormEmail", "nora@quist.example"));
    ASSERT_TRUE(type("contactFormCompany", "Quist & Co"));
    EXPECT_TRUE(grab("signed_in_contact_form_filled"));
    ASSERT_TRUE(tap("contactFormSave"));
    const auto created = awaitInputs("nonCrmUpsertContact", 1);
    ASSERT_EQ(created.size(), 1u) << out.right(3000).constData();
    EXPECT_EQ(created[0], json(R"({"allowPartialMatchContact":false,"contacts":[{
        "countryCode":"US","firstName":"Nora","lastName":"Quist",
        "phones":[{"name":"Primary phone","number":"2025550177","e164number":"+12025550177"}],
        "type":"Private","entity":"Local","company":"Quist & Co","department":"",
        "address":{"address1":"","address2":"","city":"","zipCode":""},
        "title":"","emailAddress":"nora@quist.example"}]})"))
        << QJsonDocument(created[0]).toJson().constData();
    // The form closes on the list, which shows the saved contact.
    ASSERT_TRUE(present("contactRow_local-1")) << out.right(3000).constData();
    EXPECT_TRUE(grab("signed_in_contact_created"));

    // Its details' Edit: the form holds the contact as saved; the update carries its id, what
    // was typed and everything it kept.
    ASSERT_TRUE(tap("contactRow_local-1"));
    ASSERT_TRUE(shows("contactDetailsName", "Nora Quist", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("contactDetailsEdit"));
    ASSERT_TRUE(shows("contactFormEmailInput", "nora@quist.example", 20s))
        << out.right(3000).constData();
    EXPECT_TRUE(shows("contactFormPrimaryInput", "+1 (202) 555-0177"));
    ASSERT_TRUE(type("contactFormDepartment", "Sales"));
    ASSERT_TRUE(tap("contactFormSave"));
    const auto edited = awaitInputs("nonCrmUpdateContact", 1);
    ASSERT_EQ(edited.size(), 1u) << out.right(3000).constData();
    EXPECT_EQ(edited[0]["allowPartialMatchContact"], false);
    const QJsonObject update = edited[0]["contacts"].toArray()[0].toObject();
    EXPECT_EQ(update["id"], "local-1");
    EXPECT_EQ(update["department"], "Sales");
    EXPECT_EQ(update["emailAddress"], "nora@quist.example");
    EXPECT_EQ(update["company"], "Quist & Co");
    EXPECT_EQ(update["createdByUserId"], "user-1");
    EXPECT_EQ(update["phones"], list(R"([{"name":"Primary phone","number":"2025550177",
        "e164number":"+12025550177"}])"));
    // Back on the details, which tell the save.
    EXPECT_TRUE(shows("toastMessage", "Contact saved successfully", 20s));
    ASSERT_TRUE(present("contactDetailsEdit", "Edit contact")) << out.right(3000).constData();

    // Gwen Moss's number added as the mobile one: the service finds her similar, and the form
    // offers the review.
    ASSERT_TRUE(tap("contactDetailsEdit"));
    ASSERT_TRUE(shows("contactFormDepartmentInput", "Sales", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(type("contactFormMobile", "2025550106"));
    ASSERT_TRUE(tap("contactFormSave"));
    ASSERT_TRUE(present("contactFormPartialDialog")) << out.right(3000).constData();
    EXPECT_EQ(awaitInputs("nonCrmUpdateContact", 2).size(), 2u);
    EXPECT_TRUE(grab("signed_in_contact_similar"));
    ASSERT_TRUE(tap("contactFormReview"));
    ASSERT_TRUE(present("reviewRow_demo-c6")) << out.right(3000).constData();
    EXPECT_TRUE(grab("signed_in_contact_review"));

    // The merge: Gwen's contact remains with the form's first name and primary phone; what is
    // left unchosen is not sent, so she keeps it; the edited contact is deleted.
    ASSERT_TRUE(tap("reviewMerge_demo-c6"));
    ASSERT_TRUE(tap("mergePrincipalExisting", 20s)) << out.right(3000).constData();
    const auto choose = [&](const char* chip) { return reveal(chip) && tap(chip); };
    ASSERT_TRUE(choose("mergeLeft_1"));   // first name: Nora
    ASSERT_TRUE(choose("mergeRight_2"));  // last name: Moss
    ASSERT_TRUE(choose("mergeLeft_3"));   // primary phone: +1 (202) 555-0177
    EXPECT_TRUE(reveal("mergeLeft_1"));
    EXPECT_TRUE(grab("signed_in_contact_merge"));
    ASSERT_TRUE(tap("mergeSubmit"));
    const auto deletes = awaitInputs("nonCrmDeleteContact", 1);
    ASSERT_EQ(deletes.size(), 1u) << out.right(3000).constData();
    EXPECT_EQ(deletes[0]["id"], "local-1");
    const auto merged = inputsOf("nonCrmUpdateContact");
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[2]["allowPartialMatchContact"], true);
    const QJsonObject kept = merged[2]["contacts"].toArray()[0].toObject();
    EXPECT_EQ(kept["id"], "demo-c6");
    EXPECT_EQ(kept["firstName"], "Nora");
    EXPECT_EQ(kept["lastName"], "Moss");
    EXPECT_EQ(kept["type"], "Shared");
    for (const char* unchosen : {"title", "emailAddress", "company", "department"})
        EXPECT_FALSE(kept.contains(unchosen)) << unchosen;
    QStringList phones;
    for (const auto& phone : kept["phones"].toArray())
        phones << phone.toObject()["name"].toString() + " " +
                      phone.toObject()["e164number"].toString();
    EXPECT_EQ(phones, (QStringList{"Primary phone +12025550177", "Mobile phone +12025550116"}));

    // The merge, the review and the form close on the details that opened the form, which now
    // show the contact that remains (the edited one is gone); the list no longer holds the
    // edited contact, and the one that remains shows its merged name with the company and
    // address it kept.
    EXPECT_TRUE(shows("toastMessage", "Contact merged successfully", 20s));
    EXPECT_TRUE(shows("contactDetailsName", "Ms. Nora Moss", 20s)) << out.right(3000).constData();
    // The toast lies over the page's top and takes the presses inside it, as a banner does.
    EXPECT_TRUE(ui("text toastMessage", "none toastMessage", 20s));
    ASSERT_TRUE(tap("contactDetailsBack", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(present("contactRow_demo-c6")) << out.right(3000).constData();
    EXPECT_TRUE(ui("text contactRow_local-1", "none contactRow_local-1", 20s));
    EXPECT_TRUE(grab("signed_in_contact_merged_list"));
    ASSERT_TRUE(tap("contactRow_demo-c6"));
    EXPECT_TRUE(shows("contactDetailsName", "Ms. Nora Moss", 20s)) << out.right(3000).constData();
    EXPECT_TRUE(test::UiDriver(app, out).holds("contactDetailsCompany", "Moss Design"));
    EXPECT_TRUE(test::UiDriver(app, out).holds("contactDetailsAddress", "4 Quay Street"));
    EXPECT_TRUE(grab("signed_in_contact_merged_details"));
}

// A call the service filed without a number (neither side's is known) offers to save its
// contact; the user adds a number to a contact of their own: the "SELECT CONTACT" sheet lists
// them, the form opens on the picked contact, and the number typed into its free field goes out
// in the update with everything the contact had.
TEST_F(SignedInWithOwnContacts, ANumberIsAddedToAnExistingContactFromTheCallHistory) {
    const QJsonObject call{
        {"id", "ucd-no-number"},
        {"call_id", "call-no-number"},
        {"vennari_user_id", "user-1"},
        {"user_name", "Alex Agent"},
        {"direction", "inbound"},
        {"call_type", "external"},
        {"duration", 61},
        {"is_missed_call", false},
        {"is_recorded", false},
        {"created_on", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                      QString::fromUtf8(QJsonDocument(QJsonObject{{"callLogs", QJsonArray{call}}})
                                            .toJson(QJsonDocument::Compact)),
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("callLogs"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_CALLS", 30s)) << out.constData();
    ASSERT_TRUE(tap("callRowSummary_call-no-number", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("assignAction_call-no-number"));
    ASSERT_TRUE(tap("saveContactExisting", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(present("addToExistingRow_demo-c6")) << out.right(3000).constData();
    EXPECT_TRUE(present("addToExistingRow_demo-c3"));
    EXPECT_TRUE(ui("text addToExistingRow_demo-c1", "none addToExistingRow_demo-c1"))
        << "CRM contacts are not offered";
    ASSERT_TRUE(tap("addToExistingRow_demo-c6"));
    EXPECT_TRUE(grab("signed_in_contact_add_to_existing_sheet"));
    ASSERT_TRUE(tap("addToExistingChoose"));

    // Gwen Moss's primary and mobile numbers fill the form; her other phone is free.
    ASSERT_TRUE(shows("contactFormMobileInput", "+1 (202) 555-0116", 20s))
        << out.right(3000).constData();
    EXPECT_TRUE(shows("contactFormPrimaryInput", "+1 (202) 555-0106"));
    ASSERT_TRUE(type("contactFormOther", "2025550199"));
    EXPECT_TRUE(shows("contactFormOtherInput", "+1 (202) 555-0199"));
    EXPECT_TRUE(grab("signed_in_contact_add_to_existing_form"));
    ASSERT_TRUE(tap("contactFormSave"));
    const auto updates = awaitInputs("nonCrmUpdateContact", 1);
    ASSERT_EQ(updates.size(), 1u) << out.right(3000).constData();
    const QJsonObject sent = updates[0]["contacts"].toArray()[0].toObject();
    EXPECT_EQ(sent["id"], "demo-c6");
    EXPECT_EQ(sent["phones"], list(R"([
        {"name":"Primary phone","number":"2025550106","e164number":"+12025550106"},
        {"name":"Mobile phone","number":"2025550116","e164number":"+12025550116"},
        {"name":"Other phone","number":"2025550199","e164number":"+12025550199"}])"));
    EXPECT_EQ(sent["emailAddress"], "gwen@moss.test");
    EXPECT_EQ(sent["company"], "Moss Design");
    EXPECT_EQ(sent["type"], "Shared");
    EXPECT_EQ(sent["address"], json(R"({"address1":"4 Quay Street","address2":"","city":"Bristol",
        "zipCode":"BS1 4DJ"})"));
    // The form closes on the call history and tells the outcome.
    EXPECT_TRUE(shows("toastMessage", "Contact created successfully", 20s));
    EXPECT_TRUE(present("callRowSummary_call-no-number")) << out.right(3000).constData();
}

// The user's contacts in the sandbox's generated demo data as well (well over one page), signed
// in three times in a row in one run of the application: each session's list holds every
// contact the user may see, and so does the ADD TO CALL panel's contact tab during a call.
// Before the list opens, each session opens the contact of a call row, which stores that one
// contact (as the sandbox's desk-phone call does in scripts/run): the list is still synchronised,
// not taken from a store that holds only that contact.
TEST_F(SignedInWithOwnContacts, EverySignInListsEveryContact) {
    QFile demo(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/generated/demo.json");
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QJsonObject generated = QJsonDocument::fromJson(demo.readAll()).object();
    QFile own(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
              "/scripts/world/sandbox/fixtures/contacts.json");
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    QJsonArray contacts = QJsonDocument::fromJson(own.readAll()).object()["contacts"].toArray();
    for (const auto& c : generated["contacts"].toArray())
        contacts.append(c);
    const QJsonArray calls{
        QJsonObject{{"id", "ucd-c4"},
                    {"call_id", "call-c4"},
                    {"vennari_user_id", "user-1"},
                    {"user_name", "Alex Agent"},
                    {"contact_id", "demo-c4"},
                    {"contact_name", "Dara Diaz"},
                    {"contact_number", "+15550104"},
                    {"direction", "outbound"},
                    {"call_type", "external"},
                    {"duration", 12},
                    {"is_missed_call", false},
                    {"is_recorded", false},
                    {"created_on", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}}};
    ASSERT_TRUE(postData({{"contacts", contacts}, {"callLogs", calls}}).contains("contacts"));
    // Without access to the CRM's contacts the user sees the product's own ones.
    int expected = 0;
    for (const auto& c : contacts) {
        const QString type = c.toObject()["type"].toString();
        expected += type == "Private" || type == "Shared";
    }
    ASSERT_GT(expected, 100);

    start();
    for (int session = 1; session <= 3; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        if (session == 1) {
            signIn();
        } else {
            // Lines of this sign-out and sign-in only: those of the last one say the same.
            QByteArray since;
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    since += app.readAll();
                    return test::holdsEvent(since, "sign-in shown");
                },
                30s))
                << since.constData();
            ASSERT_TRUE(test::signInAsTheDemoUser(app, since, test::e2ePort(port::kDevTools)))
                << since.constData();
            out += since;
        }
        if (HasFatalFailure())
            return;
        // The call's contact, looked up by its id (and so stored), before the list has opened.
        ASSERT_TRUE(tap("tab_CALLS", 30s)) << out.right(3000).constData();
        ASSERT_TRUE(tap("callRowSummary_call-c4", 20s)) << out.right(3000).constData();
        ASSERT_TRUE(tap("contactAction_call-c4")) << out.right(3000).constData();
        ASSERT_TRUE(shows("contactDetailsName", "Dara Diaz", 20s)) << out.right(3000).constData();
        ASSERT_TRUE(tap("contactDetailsBack")) << out.right(3000).constData();
        // The first page of the list (more come as it scrolls).
        const QString page = QString::number(std::min(expected, 50));
        if (session == 3) {
            // In a call before the contacts page has opened: ADD TO CALL lists them as well.
            ASSERT_TRUE(tap("tab_KEYPAD")) << out.right(3000).constData();
            callTheFarEnd();
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(tap("actionAddToCall", 20s)) << out.right(3000).constData();
            ASSERT_TRUE(tap("transferTab_1", 20s)) << out.right(3000).constData();
            EXPECT_TRUE(ui("count contactsList", "count contactsList " + page, 60s))
                << out.right(4000).constData();
            EXPECT_TRUE(grab("signed_in_contacts_add_to_call"));
            // The panel goes with a tap on the page above it; the call ends.
            ASSERT_TRUE(tap("slideUpBarrier", 10s)) << out.right(3000).constData();
            ASSERT_TRUE(tap("hangupButton", 20s)) << out.right(3000).constData();
        }
        ASSERT_TRUE(tap("tab_CONTACTS", 30s)) << out.right(3000).constData();
        const QString counted = "count contactListView " + page;
        EXPECT_TRUE(ui("count contactListView", counted, 60s))
            << "session " << session << ": " << out.right(4000).constData();
        EXPECT_TRUE(grab("signed_in_contacts_session_" + QString::number(session)));
        // Out through the side menu's sign-out (the keypad's), back to the sign-in page. What
        // was written so far is let go: the next sign-in waits for lines of its own.
        if (session < 3) {
            ASSERT_TRUE(tap("tab_KEYPAD")) << out.right(3000).constData();
            // The menu and the question slide in: a tap before their item is there is lost,
            // so it goes again.
            ASSERT_TRUE(tap("sideMenuButton", 20s)) << out.right(3000).constData();
            ASSERT_TRUE(test::waitUntil([&] { return tap("menuLogOut", 1s); }, 20s))
                << out.right(3000).constData();
            ASSERT_TRUE(test::waitUntil([&] { return tap("logoutDialogConfirm", 1s); }, 20s))
                << out.right(3000).constData();
        }
    }
}

// The far end logs every SIP message it receives, so that a call can be read where it arrived.
class SignedInWithATracedFarEnd : public SignedInApplication {
protected:
    void adjustPeers(QProcessEnvironment& env) override { env.insert("BARESIP_SIP_TRACE", "1"); }
};

// A call row of a stored contact carries only the contact's id and name: its Open contact shows
// the contact the service holds under that id, numbers, company, address and creator, and the
// details' Call reaches the far end, whose number it is, through kamailio.
TEST_F(SignedInWithATracedFarEnd, ACallRowOpensItsStoredContactWholeAndCallsIt) {
    QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
             "/scripts/world/sandbox/fixtures/contacts.json");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray contacts = data["contacts"].toArray();
    contacts.append(
        QJsonObject{{"id", "demo-far"},
                    {"firstName", "Fara"},
                    {"lastName", "End"},
                    {"type", "Shared"},
                    {"entity", "Local"},
                    {"createdByUserId", "user-7"},
                    {"createdByUserName", "Sam Supervisor"},
                    {"companyName", "Far End Works"},
                    {"address", QJsonObject{{"address1", "2 Dock Road"}, {"city", "Leeds"}}},
                    {"phones", QJsonArray{QJsonObject{{"name", "Main"}, {"number", kFarEnd}}}}});
    data["contacts"] = contacts;
    data["callLogs"] = QJsonArray{
        QJsonObject{{"id", "ucd-far"},
                    {"call_id", "call-far"},
                    {"vennari_user_id", "user-1"},
                    {"user_name", "Alex Agent"},
                    {"contact_id", "demo-far"},
                    {"contact_name", "Fara End"},
                    {"contact_number", kFarEnd},
                    {"direction", "outbound"},
                    {"call_type", "external"},
                    {"duration", 42},
                    {"is_missed_call", false},
                    {"is_recorded", false},
                    {"created_on", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}}};
    ASSERT_TRUE(postData(data).contains("callLogs"));

    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();
    ASSERT_TRUE(tap("tab_CALLS", 30s)) << out.constData();
    ASSERT_TRUE(tap("callRowSummary_call-far", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("contactAction_call-far")) << out.right(3000).constData();
    ASSERT_TRUE(shows("contactDetailsCompany", "Company | Far End Works", 20s))
        << out.right(3000).constData();
    EXPECT_TRUE(shows("contactDetailsTitle", "VIEW CONTACT"));
    EXPECT_TRUE(shows("contactDetailsName", "Fara End"));
    EXPECT_TRUE(shows("contactDetailsCreator", "Created by Sam Supervisor"));
    EXPECT_TRUE(test::UiDriver(app, out).holds("contactDetailsAddress", "2 Dock Road"));
    EXPECT_TRUE(test::UiDriver(app, out).holds("contactDetailsAddress", "Leeds"));
    EXPECT_TRUE(shows("contactDetailsNumber_0", ""));
    // Fetched by its id at the service.
    const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
    bool fetched = false;
    for (const auto& value : QJsonDocument::fromJson(requests).array()) {
        const QJsonObject body =
            QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
        fetched = fetched || (body["query"].toString().contains("contact(id:") &&
                              body["variables"].toObject()["id"] == "demo-far");
    }
    EXPECT_TRUE(fetched) << requests.right(3000).constData();
    EXPECT_TRUE(grab("signed_in_contact_from_call_row"));

    // The assistant's segment opens the assistant's panel for the contact and its number.
    const qsizetype asked = out.size();
    ASSERT_TRUE(tap("contactDetailsAssistant"));
    ASSERT_TRUE(reportedMatching(asked, "assistant asked for contact=demo-far phone=2000 cdr=.*")
                    .hasMatch())
        << out.mid(asked).constData();
    ASSERT_TRUE(reportedSince(asked, "assistant opened", 15s)) << out.mid(asked).constData();
    EXPECT_TRUE(shows("contextStripName", "Fara End", 15s)) << out.mid(asked).constData();
    EXPECT_FALSE(ui("text assistantDisabledGotIt", "text assistantDisabledGotIt Got it", 1s));
    EXPECT_TRUE(grabAtRest("signed_in_contact_details_assistant"));
    ASSERT_TRUE(tap("insightsClose"));
    ASSERT_TRUE(reportedSince(asked, "assistant closed", 10s)) << out.mid(asked).constData();

    const qsizetype before = out.size();
    const qsizetype heard = peerLog("farend").size();
    ASSERT_TRUE(tap("contactDetailsCall"));
    EXPECT_TRUE(reportedSince(before, "calling sips:2000")) << out.mid(before).constData();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return peerLog("farend").mid(heard).contains(
                QRegularExpression("^INVITE sip", QRegularExpression::MultilineOption));
        },
        15s))
        << peerLog("farend").mid(heard).toStdString();
    EXPECT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// An account whose assistant is off: the contact details' assistant segment shows the notice
// over the window and opens no panel; "Got it" leaves the details as they were.
class SignedInWithoutTheAssistant : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) {
            settings["kestraCall"] = QJsonObject{{"enabled", false}};
        });
    }
};

TEST_F(SignedInWithoutTheAssistant, TheContactDetailsAssistantSegmentShowsTheNoticeAndNoPanel) {
    QFile in(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
             "/scripts/world/sandbox/fixtures/contacts.json");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(postData(QJsonDocument::fromJson(in.readAll()).object()).contains("contacts"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_CONTACTS", 30s)) << out.constData();
    ASSERT_TRUE(shows("contactRow_demo-c6", "", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("contactRow_demo-c6"));
    ASSERT_TRUE(shows("contactDetailsName", "Ms. Gwen Moss", 20s)) << out.right(3000).constData();

    const qsizetype asked = out.size();
    ASSERT_TRUE(tap("contactDetailsAssistant"));
    ASSERT_TRUE(shows("assistantDisabledGotIt", "Got it", 10s)) << out.mid(asked).constData();
    EXPECT_TRUE(grabAtRest("signed_in_contact_details_assistant_disabled"));
    // The notice drawn and answered for: a request for the panel would have been handled by now.
    EXPECT_FALSE(
        test::matchEvent(out, QRegularExpression("assistant asked for .*"), asked).hasMatch())
        << out.mid(asked).constData();
    ASSERT_TRUE(tap("assistantDisabledGotIt"));
    EXPECT_TRUE(ui("text assistantDisabledGotIt", "none assistantDisabledGotIt", 10s));
    EXPECT_TRUE(shows("contactDetailsName", "Ms. Gwen Moss"));
    EXPECT_FALSE(
        test::matchEvent(out, QRegularExpression("assistant asked for .*"), asked).hasMatch())
        << out.mid(asked).constData();
    EXPECT_FALSE(test::holdsEvent(out, "assistant opened", asked)) << out.mid(asked).constData();
}

}  // namespace
}  // namespace vennari
