// What the contact and colleague rows and the details screen show: the texts, initials and
// which actions each kind of contact or colleague gets.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/features/contacts/presentation/contact_card.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/filter_choices.h"

namespace vennari::contacts {
namespace {

using teammates::Teammate;
using teammates::TeammatePresenceStatus;

// Leaves e164number unset, so a test that needs the E.164 form sets it on the returned value.
NonCrmPhonesTypes phone(std::string number, std::string name = "Main") {
    NonCrmPhonesTypes p;
    p.name = std::move(name);
    p.number = std::move(number);
    return p;
}

// Baseline that the tests copy and then change one field at a time. The same number sits in both
// phoneNumbers and phones because the row logic consults the two lists separately, so a test can
// empty one and leave the other filled. The lower-case first name lets the initials check prove
// upper-casing.
Contact contact() {
    Contact c;
    c.id = "c-1";
    c.firstName = "ann";
    c.lastName = "Lee";
    c.type = "CRM";
    c.entity = "Lead";
    c.phoneNumbers = {"+15550101"};
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{phone("+15550101")};
    return c;
}

TEST(ContactRows, NamesInitialsAndTheSecondLine) {
    // Value-initialised rights are enough here, since only texts and the tint are read and none of
    // the action flags.
    const Row row = contactRow(contact(), {});
    EXPECT_EQ(row["key"], "c-1");
    EXPECT_EQ(row["accessibleName"], "Contact list item c-1");
    EXPECT_EQ(row["name"], "ann Lee");
    // The initials are upper-cased while the name keeps its stored case: "ann Lee" gives "AL" but
    // is still shown as "ann Lee".
    EXPECT_EQ(row["initials"], "AL");
    EXPECT_EQ(row["detail"], "CRM | Lead");
    EXPECT_TRUE(row["tint"].toString().startsWith("#ff"));

    // No first name, type or entity is set. The accented capital takes more than one byte in
    // UTF-8, so initials cut by byte instead of by character would break it.
    Contact bare;
    bare.id = "c-2";
    bare.lastName = "Émile";
    const Row only = contactRow(bare, {});
    EXPECT_EQ(only["name"], "Émile") << "no leading blank without a first name";
    EXPECT_EQ(only["initials"], "É");
    // The details and the call's contact sheet draw the same avatar as the row.
    EXPECT_EQ(contactInitials(bare), "É");
    // The contact is built afresh here, so the tint has to follow from the contact's data alone. A
    // random or per-object colour would make the avatar differ between screens.
    EXPECT_EQ(contactTint(contact()), row["tint"]);
    EXPECT_EQ(only["detail"], "") << "no bar between two empty halves";
    EXPECT_EQ(initialsOf("", ""), "");
    // Each half is trimmed first and a blank half is dropped along with the bar: "Local " and "
    // Sam" give "Local | Sam", while two single blanks give an empty text.
    for (const auto& [left, right, joined] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"CRM", "Lead", "CRM | Lead"},
             {"CRM", "", "CRM"},
             {"", "Lead", "Lead"},
             {" ", " ", ""},
             {"Local ", " Sam", "Local | Sam"}})
        EXPECT_EQ(joinedWithBar(left, right), joined) << left << "/" << right;
    // In UTF-16 the emoji is a surrogate pair, so taking just the first code unit would leave half
    // a character. The "x" after it is ignored and "b" is upper-cased.
    EXPECT_EQ(initialsOf("😀x", "b"), "😀B") << "a character outside the basic plane stays whole";
}

// Which segments a row offers, by the contact's numbers and the user's rights.
TEST(ContactRows, ActionsFollowTheNumbersAndTheRights) {
    // The table below fills this struct by position, so reordering members silently changes what
    // the four adjacent bool values mean.
    struct Case {
        const char* name;
        std::optional<std::vector<std::optional<NonCrmPhonesTypes>>> phones;
        std::vector<std::string> phoneNumbers;
        ContactRights rights;
        bool call, message, insights, muted;
        const char* label;
    };
    const std::vector<std::optional<NonCrmPhonesTypes>> one{phone("+15550101")};
    // Rights: SMS allowed, assistant on, and whether a call, a conversation and the
    // assistant's panel can be opened at all.
    const ContactRights all{true, true, true, true, true};
    // The enabled wording needs the assistant to be on and a non-empty typed-phone list. It does
    // not depend on the panel: "no assistant panel" turns the action off yet keeps this label.
    const char* on = "Zaderarid Insights for ann Lee";
    const char* off = "Zaderarid Insights (not enabled) for ann Lee";
    // A present but empty list is not the same as std::nullopt. The empty one blocks the call even
    // though phoneNumbers has an entry; the absent one leaves the call available. Message and
    // insights are off in both cases, because they need a typed phone.
    const auto emptied = std::vector<std::optional<NonCrmPhonesTypes>>{};
    // A call needs an entry in phoneNumbers, a typed list that is not present-but-empty, and a way
    // to place calls. Message and insights look at the typed list instead, which is why "no
    // number" loses the call and keeps the other two. Muted is true just where the assistant is
    // off and the insights action is still enabled, so muted must not be read as disabled.
    const Case cases[] = {
        {"everything", one, {"+15550101"}, all, true, true, true, false, on},
        {"no sms",
         one,
         {"+15550101"},
         {false, true, true, true, true},
         true,
         false,
         true,
         false,
         on},
        {"assistant off: muted, still pressable",
         one,
         {"+15550101"},
         {true, false, true, true, true},
         true,
         true,
         true,
         true,
         off},
        {"typed phones emptied", emptied, {"+15550101"}, all, false, false, false, false, off},
        {"no typed phones at all",
         std::nullopt,
         {"+15550101"},
         all,
         true,
         false,
         false,
         false,
         off},
        {"no number", one, {}, all, false, true, true, false, on},
        {"no way to place a call",
         one,
         {"+15550101"},
         {true, true, false, true, true},
         false,
         true,
         true,
         false,
         on},
        {"no conversation screen",
         one,
         {"+15550101"},
         {true, true, true, false, true},
         true,
         false,
         true,
         false,
         on},
        {"no assistant panel",
         one,
         {"+15550101"},
         {true, true, true, true, false},
         true,
         true,
         false,
         false,
         on},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh baseline, so nothing carries over from the previous one.
        // The case name is streamed into every check to identify the failing entry.
        Contact subject = contact();
        subject.phones = c.phones;
        subject.phoneNumbers = c.phoneNumbers;
        const Row row = contactRow(subject, c.rights);
        EXPECT_EQ(row["callEnabled"], c.call) << c.name;
        EXPECT_EQ(row["messageEnabled"], c.message) << c.name;
        EXPECT_EQ(row["insightsEnabled"], c.insights) << c.name;
        EXPECT_EQ(row["insightsShown"], c.rights.canInsights) << c.name;
        EXPECT_EQ(row["insightsMuted"], c.muted) << c.name;
        EXPECT_EQ(row["insightsLabel"], c.label) << c.name;
    }
}

// What a row's Call places and where its Message goes.
TEST(ContactRows, CallAndMessageTargets) {
    // The result is optional, and the assertion stops the test before an empty one is
    // dereferenced.
    const auto party = contactCallParty(contact());
    ASSERT_TRUE(party);
    EXPECT_EQ((*party)["number"], "+15550101");
    EXPECT_EQ((*party)["id"], "c-1");
    EXPECT_EQ((*party)["participantType"], "CONTACT");

    // The typed phone is still there, so this shows that an entry in phoneNumbers is required and
    // that a typed phone does not stand in for it.
    Contact noNumber = contact();
    noNumber.phoneNumbers.clear();
    EXPECT_FALSE(contactCallParty(noNumber));
    Contact emptied = contact();
    emptied.phones = std::vector<std::optional<NonCrmPhonesTypes>>{};
    EXPECT_FALSE(contactCallParty(emptied)) << "an emptied typed-phone list blocks the call";

    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(contactConversation(contact()), (ConversationTarget{"+15550101", "c-1", "ann Lee"}));
    // The first typed phone has only an E.164 number and the second has a plain one. The result is
    // +15550199, so the fallback happens within the first phone and the second is not searched.
    Contact e164Only = contact();
    NonCrmPhonesTypes typed;
    typed.e164number = "+15550199";
    e164Only.phones = std::vector<std::optional<NonCrmPhonesTypes>>{typed, phone("+15550101")};
    EXPECT_EQ(contactConversation(e164Only)->number, "+15550199")
        << "the first phone's number, else its E.164 form";
    // One typed phone without any number still yields a target, with an empty number. That differs
    // from an empty or absent typed list, where there is no target at all.
    e164Only.phones = std::vector<std::optional<NonCrmPhonesTypes>>{NonCrmPhonesTypes{}};
    EXPECT_EQ(contactConversation(e164Only), (ConversationTarget{"", "c-1", "ann Lee"}))
        << "no number: a new conversation addressed to the contact";
    EXPECT_FALSE(contactConversation(emptied));
    Contact untyped = contact();
    untyped.phones.reset();
    EXPECT_FALSE(contactConversation(untyped));
}

// Baseline for the colleague tests, with every field the row shows filled in. The role is in its
// upper-case stored form; optional fields are reset per test to reach the partial cases.
Teammate teammate() {
    Teammate t;
    t.id = "t-1";
    t.firstName = "Erin";
    t.lastName = "Evans";
    t.role = "SUPERVISOR";
    t.extension = "201";
    t.presenceStatus = TeammatePresenceStatus::BUSY;
    return t;
}

TEST(ColleagueRows, PresenceRoleAndTheCallPill) {
    // The actions show when three things hold: the second argument, the user's own id, differs
    // from the teammate's, the third argument is true, and an extension is present. The checks
    // further down break these one at a time.
    const Row row = colleagueRow(teammate(), "me", true);
    EXPECT_EQ(row["initials"], "EE");
    EXPECT_EQ(row["name"], "Erin Evans");
    // The role is recased from "SUPERVISOR" for display and joined to the extension with a bullet.
    EXPECT_EQ(row["detail"], "Supervisor • Ext: 201");
    EXPECT_EQ(row["hasDetail"], true);
    EXPECT_EQ(row["presence"], "busy");
    EXPECT_EQ(row["presenceText"], "Busy");
    EXPECT_EQ(row["showActions"], true);

    struct Presence {
        TeammatePresenceStatus status;
        const char* code;
        const char* text;
    };
    // NONE shares both code and text with OFFLINE, so an unknown presence looks the same as being
    // offline.
    for (const auto& p : {Presence{TeammatePresenceStatus::AVAILABLE, "available", "Available"},
                          Presence{TeammatePresenceStatus::OFFLINE, "offline", "Offline"},
                          Presence{TeammatePresenceStatus::NONE, "offline", "Offline"}}) {
        EXPECT_EQ(presenceCode(p.status), p.code);
        EXPECT_EQ(presenceText(p.status), p.text);
    }

    EXPECT_EQ(colleagueRow(teammate(), "t-1", true)["showActions"], false) << "the user's own row";
    EXPECT_EQ(colleagueRow(teammate(), "", true)["showActions"], true) << "no stored user";
    EXPECT_EQ(colleagueRow(teammate(), "me", false)["showActions"], false);
    Teammate noExtension = teammate();
    noExtension.extension.reset();
    EXPECT_EQ(colleagueRow(noExtension, "me", true)["showActions"], false);
    // Showing the pill and having something to dial are separate checks: the pill asks whether an
    // extension is present, while the call and voicemail parties also need it to be non-empty.
    Teammate emptyExtension = teammate();
    emptyExtension.extension = "";
    EXPECT_EQ(colleagueRow(emptyExtension, "me", true)["showActions"], true)
        << "present but empty still shows the pill";

    // The extension is still "201" here, yet hasDetail is false, so an extension without a role
    // does not make a second line.
    Teammate firstOnly = teammate();
    firstOnly.lastName.reset();
    firstOnly.role.reset();
    const Row partial = colleagueRow(firstOnly, "me", true);
    EXPECT_EQ(partial["initials"], "") << "both names are needed for the list's initials";
    EXPECT_EQ(partial["hasDetail"], false);
    EXPECT_EQ(roleText("AGENT"), "Agent");
    // An empty role must be handled before its first letter is treated apart from the rest.
    EXPECT_EQ(roleText(""), "");
}

// The pill's call dials the extension; its voicemail call dials "*" and the extension.
TEST(ColleagueRows, CallAndVoicemailParties) {
    const auto call = colleagueCallParty(teammate());
    ASSERT_TRUE(call);
    EXPECT_EQ((*call)["number"], "201");
    EXPECT_EQ((*call)["participantType"], "TEAMMATE");
    // The prefixed extension goes into both number fields, so "201" becomes "*201" in each, while
    // the id stays that of the teammate.
    const auto box = colleagueVoicemailParty(teammate());
    ASSERT_TRUE(box);
    EXPECT_EQ((*box)["number"], "*201");
    EXPECT_EQ((*box)["e164phoneOrExtension"], "*201");
    EXPECT_EQ((*box)["displayName"], "Erin Evans (Voicemail)");
    EXPECT_EQ((*box)["id"], "t-1");

    // The two blanks are expected: "Erin", a blank, the empty last name, then " (Voicemail)".
    // teammateName drops the blank for the same teammate, so the two texts are not
    // interchangeable.
    Teammate firstOnly = teammate();
    firstOnly.lastName.reset();
    EXPECT_EQ((*colleagueVoicemailParty(firstOnly))["displayName"], "Erin  (Voicemail)");
    // An absent and an empty extension are treated alike here, as neither leaves anything to dial.
    for (const std::optional<std::string>& extension :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        Teammate none = teammate();
        none.extension = extension;
        EXPECT_FALSE(colleagueCallParty(none));
        EXPECT_FALSE(colleagueVoicemailParty(none));
    }
}

TEST(ColleagueRows, DetailsInitialsNameAndNumbers) {
    Teammate firstOnly = teammate();
    firstOnly.lastName.reset();
    EXPECT_EQ(detailInitials(firstOnly), "E") << "unlike the list, one name is enough";
    EXPECT_EQ(teammateName(firstOnly), "Erin");
    // The extension alone produces no number row; the rows come from phoneNumbers, which the
    // baseline leaves unset.
    EXPECT_TRUE(teammateNumberRows(firstOnly).empty());
    teammates::PhoneNumber n;
    n.number = "+14155550142";
    // The same number three times shows that the label depends on position, with the first as main
    // and the rest as additional, and that a key cannot be built from the number alone.
    firstOnly.phoneNumbers = std::vector<teammates::PhoneNumber>{n, n, n};
    const auto rows = teammateNumberRows(firstOnly);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["label"], "Main number");
    EXPECT_EQ(rows[1]["label"], "Additional number");
    EXPECT_EQ(rows[2]["label"], "Additional number");
    EXPECT_NE(rows[1]["key"], rows[2]["key"]);
}

TEST(ColleagueRows, EmptyMessageQuotesTheSearch) {
    EXPECT_EQ(noColleaguesText(""), "No colleagues found");
    EXPECT_EQ(noColleaguesText("zed"), "No colleagues found matching \"zed\"");
}

TEST(ContactDetails, NameWithTitleEntityCompanyAndAddress) {
    struct Name {
        std::optional<std::string> title, first, last;
        const char* shown;
    };
    // A title gets a full stop unless it already ends in one, and an empty title counts as none.
    // With a title, a missing first name leaves two blanks ("Dr.  Lee"); without a title, a
    // missing last name leaves no trailing blank.
    for (const auto& n :
         {Name{"Dr.", "Ann", "Lee", "Dr. Ann Lee"}, Name{"Dr", "Ann", "Lee", "Dr. Ann Lee"},
          Name{"Dr", std::nullopt, "Lee", "Dr.  Lee"},
          Name{std::nullopt, "Ann", std::nullopt, "Ann"}, Name{"", "Ann", "Lee", "Ann Lee"}}) {
        Contact c;
        c.title = n.title;
        c.firstName = n.first;
        c.lastName = n.last;
        EXPECT_EQ(titledName(c), n.shown);
    }

    // The same contact is changed step by step from here on, so each check relies on the fields
    // set before it. For a CRM contact the line is the entity alone.
    Contact c = contact();
    EXPECT_EQ(entityLine(c), "Lead");
    c.type = "Private";
    c.entity = "Local";
    c.createdByUserName = "Sam Roe";
    EXPECT_EQ(entityLine(c), "Local | Sam Roe");
    c.createdByUserName = "";
    EXPECT_EQ(entityLine(c), "Local") << "no dangling bar without the creator's name";
    // The creator's name is still empty at this point, so the "(Shared)" suffix depends on the
    // type and not on the creator.
    c.type = "Shared";
    EXPECT_EQ(entityLine(c), "Local (Shared)");
    // Without an entity the suffix goes too, so "(Shared)" does not stand alone.
    c.entity = "";
    EXPECT_EQ(entityLine(c), "");

    EXPECT_EQ(companyLine(c), "") << "no company, no line";
    // A blank company name counts as missing, so the "Company" label is not shown with nothing
    // behind it.
    c.companyName = " ";
    EXPECT_EQ(companyLine(c), "");
    c.companyName = "Acme";
    EXPECT_EQ(companyLine(c), "Company | Acme");

    EXPECT_EQ(addressText(c), "-");
    // Empty and unset parts are skipped, so the empty second line leaves no blank line between the
    // street and the city.
    NonCrmAddressType address;
    address.address1 = "1 Main St";
    address.address2 = "";
    address.city = "Springfield";
    c.address = address;
    EXPECT_EQ(addressText(c), "1 Main St\nSpringfield");

    EXPECT_TRUE(emailsOf(c).empty());
    c.emailAddress = "ann@example.com";
    EXPECT_EQ(emailsOf(c), std::vector<std::string>{"ann@example.com"});
    c.emails = {"a@example.com", "b@example.com"};
    EXPECT_EQ(emailsOf(c), (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(emailList(c), (QStringList{"a@example.com", "b@example.com"}));
}

TEST(ContactDetails, OneNumberRowPerTypedPhone) {
    Contact c = contact();
    NonCrmPhonesTypes e164 = phone("5550102", "Mobile");
    e164.e164number = "+15550102";
    // Three entries give two rows, because the empty optional in the middle is skipped. The entry
    // with an empty name keeps its row and gets an empty label.
    c.phones =
        std::vector<std::optional<NonCrmPhonesTypes>>{phone("+15550101", ""), std::nullopt, e164};
    const auto rows = phoneRows(c);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["label"], "");
    EXPECT_EQ(rows[1]["label"], "Mobile");
    EXPECT_NE(rows[1]["number"].toString().indexOf("555"), -1)
        << "the E.164 form is the one formatted";
    EXPECT_NE(rows[0]["key"], rows[1]["key"]);
    // phoneNumbers still holds "+15550101", but it does not feed these rows.
    c.phones.reset();
    EXPECT_TRUE(phoneRows(c).empty()) << "only typed phones have rows";
}

// The card of the details screen and the call's contact sheet: empty until it has a contact,
// then that contact's texts, its number rows, and a row's number by its key (a long press copies
// it); a new contact replaces the rows.
TEST(ContactDetails, TheCardShowsOneContactAndFindsItsNumbersByKey) {
    ContactCard card;
    EXPECT_FALSE(card.loaded());
    EXPECT_FALSE(card.hasNumbers());
    EXPECT_TRUE(card.name().isEmpty() && card.initials().isEmpty() && card.address().isEmpty());
    // Looking up a key on an empty card gives an empty result, so callers can ask before a contact
    // has been shown.
    EXPECT_FALSE(card.number("0"));

    Contact c = contact();
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{phone("+15550101"),
                                                             phone("+15550102", "Mobile")};
    card.show(c);
    ASSERT_TRUE(card.loaded());
    EXPECT_EQ(card.name(), QString::fromStdString(titledName(c)));
    EXPECT_EQ(card.entityLine(), "Lead");
    EXPECT_EQ(card.address(), "-");
    EXPECT_EQ(card.numbers()->rowCount(), 2);
    // These rows come from a separate call, so the keys must be the same each time for the same
    // contact. If they varied, a key taken from the list would not find its number in the card.
    const auto rows = phoneRows(c);
    for (const auto& row : rows)
        EXPECT_EQ(card.number(row["key"].toString()), row["number"].toString());
    EXPECT_FALSE(card.number("no-such-row"));

    // The contact keeps its id and loses its phones, so the card must rebuild its rows even when
    // the id is unchanged. The saved key from the earlier rows must no longer resolve.
    c.phones.reset();
    card.show(c);
    EXPECT_FALSE(card.hasNumbers()) << "the rows follow the shown contact";
    EXPECT_FALSE(card.number(rows[0]["key"].toString()));
}

// The creators the contact filter offers, and how a type choice prunes the other choices.
// Edit and Delete of the details screen: CRM contacts change in their CRM; the product's own by
// their creator, an administrator or (edit only) a supervisor of the contact's team.
TEST(ContactDetails, WhoMayEditAndDelete) {
    struct Case {
        const char* name;
        const char* type;
        const char* createdBy;
        const char* team;
        // Filled by position as the user's id, the teams the user supervises and the administrator
        // flag. The expected rights are edit first, then delete.
        ContactChanger user;
        ContactChangeRights expected;
    };
    const ContactChanger agent{"u-1", {}, false};
    const ContactChanger supervisor{"u-1", {"t-9"}, false};
    const ContactChanger admin{"u-1", {}, true};
    const ContactChanger nobody{"", {}, false};
    // Being the creator gives both rights on a Private contact but only edit on a Shared one. A
    // supervisor's edit right needs the contact's team among the supervised ones, here "t-9", and
    // does not extend to delete. In the last case both ids are empty, and that match must not
    // count as ownership.
    const Case cases[] = {
        {"crm, anyone", "CRM", "u-2", "", agent, {true, true}},
        {"own private", "Private", "u-1", "", agent, {true, true}},
        {"own shared", "Shared", "u-1", "", agent, {true, false}},
        {"another's private", "Private", "u-2", "t-1", agent, {false, false}},
        {"another's shared, team supervised", "Shared", "u-2", "t-9", supervisor, {true, false}},
        {"another's private, team supervised", "Private", "u-2", "t-9", supervisor, {true, false}},
        {"another's shared, admin", "Shared", "u-2", "", admin, {true, true}},
        {"no stored user, no creator", "Private", "", "", nobody, {false, false}},
    };
    for (const auto& c : cases) {
        Contact subject = contact();
        subject.type = c.type;
        subject.entity = "Local";
        subject.createdByUserId = c.createdBy;
        // An empty string in the table leaves teamId unset, so those cases cover a contact without
        // a team and not one whose team id is empty.
        if (*c.team)
            subject.teamId = c.team;
        EXPECT_EQ(contactChangeRights(subject, c.user), c.expected) << c.name;
    }
}

TEST(FilterChoices, CreatorsAndTheTypeRules) {
    const auto mate = [](const char* id, std::optional<std::string> first,
                         std::optional<std::string> last) {
        Teammate t;
        t.id = id;
        t.firstName = std::move(first);
        t.lastName = std::move(last);
        return t;
    };
    // Sorting uses the name parts and not the shown text: "Unknown" would otherwise come after
    // "lee, Al". Ids 3 and 4 both lack a last name, and the missing first name goes before "Zed".
    // Ids 2 and 1 tie on the last name once case is ignored, so "Al" goes before "bo".
    const auto options =
        creatorOptions({mate("1", "bo", "Lee"), mate("2", "Al", "lee"),
                        mate("3", std::nullopt, std::nullopt), mate("4", "Zed", std::nullopt)});
    std::vector<std::string> shown;
    for (const auto& o : options)
        shown.push_back(o.id + ":" + o.name);
    EXPECT_EQ(shown, (std::vector<std::string>{"3:Unknown", "4:Zed", "2:lee, Al", "1:Lee, bo"}))
        << "last name, then first, regardless of case; a missing last name sorts first";

    // Common starting point, copied before each type choice because chooseType changes the object
    // in place.
    ContactFilterChoice choice;
    choice.crmAccess = true;
    choice.entities = {"Lead", "Local"};
    choice.users = {Team{"u", "Lee, Al"}};
    auto crm = choice;
    crm.chooseType("CRM");
    EXPECT_EQ(crm.entities, std::vector<std::string>{"Lead"}) << "\"Local\" goes with CRM";
    EXPECT_TRUE(crm.users.empty());
    EXPECT_TRUE(crm.entityAllowed());
    EXPECT_FALSE(crm.userAllowed());
    EXPECT_EQ(crm.userDisabledText(), "User filter not allowed for type CRM");
    // "Lead" is left out because it is already chosen and "Local" because the type is CRM, which
    // leaves "Contact".
    EXPECT_EQ(crm.entityOptions({"Lead", "Contact", "Local"}), std::vector<std::string>{"Contact"});
    // Private clears the entities altogether, where CRM removed just "Local", and it keeps the
    // chosen creator that CRM dropped.
    auto own = choice;
    own.chooseType("Private");
    EXPECT_TRUE(own.entities.empty());
    EXPECT_EQ(own.users.size(), 1u) << "chosen creators stay, though no more can be added";
    EXPECT_FALSE(own.entityAllowed());
    EXPECT_EQ(own.userDisabledText(), "User filter not allowed for type PRIVATE");
    auto shared = choice;
    shared.chooseType("Shared");
    EXPECT_TRUE(shared.userAllowed());
    // This creator was already in the starting choice, so the count stays at one. The same chosen
    // entry is also withheld from userOptions, which offers just "v".
    shared.addUser(Team{"u", "Lee, Al"});
    EXPECT_EQ(shared.users.size(), 1u) << "a creator is chosen once";
    EXPECT_EQ(shared.userOptions({Team{"u", "Lee, Al"}, Team{"v", "Zed"}}),
              std::vector<Team>{(Team{"v", "Zed"})});
    shared.removeUser("u");
    EXPECT_TRUE(shared.users.empty());
    // crmAccess keeps its default here, so picking the CRM type is not enough to open the entity
    // choice.
    ContactFilterChoice noAccess;
    noAccess.chooseType("CRM");
    EXPECT_FALSE(noAccess.entityAllowed()) << "CRM entities need access to CRM contacts";

    // Teams follow the same pattern as creators: adding one twice keeps one entry, and chosen
    // teams and roles disappear from the options while the rest keep their order.
    TeamFilterChoice teams;
    teams.addTeam(Team{"t1", "Support"});
    teams.addTeam(Team{"t1", "Support"});
    teams.addRole("Admin");
    EXPECT_EQ(teams.teams.size(), 1u);
    EXPECT_EQ(teams.teamOptions({Team{"t1", "Support"}, Team{"t2", "Sales"}}),
              std::vector<Team>{(Team{"t2", "Sales"})});
    EXPECT_EQ(teams.roleOptions(), (std::vector<std::string>{"Supervisor", "Agent"}));
    teams.removeTeam("t1");
    EXPECT_TRUE(teams.teams.empty());
}

}  // namespace
}  // namespace vennari::contacts
