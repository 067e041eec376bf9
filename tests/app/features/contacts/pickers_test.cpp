// The add-to-existing-contact picker (filters of every request, paging, and the failures and
// empty answers that must end its spinner) and the default contact of a number (the chosen
// contact goes on the call that was named, the store keeps what the number's list does not
// carry, and every outcome leaves the loading state).
#include <gtest/gtest.h>

#include "app/app_storage/generated/records/contacts.h"
#include "app/features/contacts/bloc/picker_blocs.h"
#include "app/features/contacts/bloc/share_contacts_bloc.h"
#include "tests/app/features/contacts/contacts_fakes.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// Shared setup for the picker tests: a store, a fake service whose rows and failures a test can
// set, and a signed-in agent with the id "me".
class Picker : public ::testing::Test {
protected:
    test::StoreFixture fixture;
    std::shared_ptr<test::FakeContactService> service =
        std::make_shared<test::FakeContactService>();
    test::FakeUser user;
    void SetUp() override {
        // The flag is static and so shared by the whole process, which is why TearDown puts it
        // back to false; otherwise later tests would start signed in.
        ServiceClient::isLoggedIn = true;
        User u;
        u.id = "me";
        u.role = "AGENT";
        user.user = u;
    }
    void TearDown() override { ServiceClient::isLoggedIn = false; }
    std::unique_ptr<NonCrmContactBloc> make() {
        // The bloc gets a function that supplies the service, and that function captures the
        // fixture. A bloc made here must not outlive the test.
        return std::make_unique<NonCrmContactBloc>(
            fixture.store(), user, [this] { return std::shared_ptr<ContactService>(service); });
    }
    // True once the spinner has ended, well or badly. Waiting for either kind lets a wrong outcome
    // fail at the check of the kind instead of as a timeout.
    static bool settled(const NonCrmContactBloc& b) {
        return b.state().kind == NonCrmContactStateKind::loaded ||
               b.state().kind == NonCrmContactStateKind::error;
    }
};

// 120 rows give two full pages and a rest: 50, then 100, then 120 contacts. The rest of 20 also
// shows that a short page is added like a full one.
TEST_F(Picker, PagesOfFiftyWithTheUsersFilters) {
    for (int i = 0; i < 120; ++i)
        service->rows.push_back(test::contactRow("p" + std::to_string(i), "P", "Q", "Private"));
    auto bloc = make();
    bloc->add(NonCRMContactLoading{});
    ASSERT_TRUE(test::waitUntil([&] { return settled(*bloc); }));
    EXPECT_EQ(bloc->state().contacts.size(), 50u);
    for (size_t expected : {100u, 120u}) {
        // The next page is requested only after the one before has arrived, because the expected
        // offsets of 50 and 100 are the numbers of contacts already loaded.
        bloc->add(NonCRMContactLoadMore{""});
        ASSERT_TRUE(test::waitUntil([&] { return bloc->state().contacts.size() == expected; }));
    }
    // Remembers the count before asking for a page past the end. That request changes nothing in
    // the state, so the number of requests is the only thing left to wait for.
    const size_t requests = service->requests.size();
    const auto before = bloc->state();
    bloc->add(NonCRMContactLoadMore{""});
    ASSERT_TRUE(test::waitUntil([&] { return service->requests.size() == requests + 1; }));
    // The page past the end leaves the whole state equal, so neither the contacts nor the kind may
    // change.
    EXPECT_EQ(bloc->state(), before);
    // Runs over the later pages and the one past the end too, since filters set on the first
    // request alone would let other users' contacts in when scrolling.
    for (const auto& r : service->requests) {
        EXPECT_EQ(r.filters->types, (std::vector<std::string>{"Private", "Shared"}));
        EXPECT_EQ(r.filters->createdByUserIds, (std::vector<std::string>{"me"}));
        EXPECT_TRUE(r.filters->teamIdList.empty());
        EXPECT_EQ(r.limit, 50);
    }
    EXPECT_EQ(service->requests[1].offset, 50);
    EXPECT_EQ(service->requests[2].offset, 100);
}

TEST_F(Picker, EveryFirstPageEndsItsSpinner) {
    struct Case {
        const char* label;
        int rows;
        bool fails;
        bool signedIn;
        NonCrmContactStateKind kind;
        size_t shown;
    };
    // The row count is what the service holds, not what is shown: the failing and the signed-out
    // case both have three rows and show none. Being signed out ends as an empty list and not as
    // an error.
    const Case cases[] = {
        {"a page", 3, false, true, NonCrmContactStateKind::loaded, 3},
        {"nothing found", 0, false, true, NonCrmContactStateKind::loaded, 0},
        {"the request fails", 3, true, true, NonCrmContactStateKind::error, 0},
        {"signed out", 3, false, false, NonCrmContactStateKind::loaded, 0},
    };
    for (const auto& c : cases) {
        // Opening the picker and searching are separate events, and both have to end the spinner
        // in each case.
        for (bool search : {false, true}) {
            // The fake is shared by the rounds of this loop, so its rows and recorded requests are
            // emptied before the next one.
            service->rows.clear();
            service->requests.clear();
            for (int i = 0; i < c.rows; ++i)
                service->rows.push_back(
                    test::contactRow("p" + std::to_string(i), "Pat", "Q", "Shared"));
            // The set {0} makes this round's request fail, an empty set lets it be answered.
            service->fail = c.fails ? std::set<size_t>{0} : std::set<size_t>{};
            // Set before the bloc is made, so the round runs signed in or out from its start.
            ServiceClient::isLoggedIn = c.signedIn;
            auto bloc = make();
            if (search)
                bloc->add(NonCRMContactSearchEvent{"Pat"});
            else
                bloc->add(NonCRMContactLoading{});
            ASSERT_TRUE(test::waitUntil([&] { return settled(*bloc); })) << c.label;
            EXPECT_EQ(bloc->state().kind, c.kind) << c.label << search;
            EXPECT_EQ(bloc->state().contacts.size(), c.shown) << c.label << search;
        }
    }
}

TEST_F(Picker, AdministratorsSeeEveryonesContactsAndSupervisorsTheirTeams) {
    // The role lifts the restriction to the user's own contacts: the agent's requests carried "me"
    // as creator, this one must carry no creator. The supervised teams are passed on as they
    // stand.
    User admin;
    admin.id = "boss";
    admin.role = "ADMIN";
    admin.supervisedTeamIds = std::vector<std::string>{"t1", "t2"};
    user.user = admin;
    auto bloc = make();
    bloc->add(NonCRMContactSearchEvent{"x"});
    ASSERT_TRUE(test::waitUntil([&] { return settled(*bloc); }));
    // A reference into the recorded requests, valid as long as no further request is added to the
    // vector.
    const auto& f = *service->requests.back().filters;
    EXPECT_TRUE(f.createdByUserIds.empty());
    EXPECT_EQ(f.teamIdList, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(service->requests.back().text, "x");
}

// --- The default contact ---

graphql::Contact numberContact(const std::string& id, const std::string& entity, bool isDefault) {
    // The names follow from the id, so "new" gives "Fnew" and "Lnew". The external id and last
    // sync date are left unset, which the store test needs: a list entry without them must not
    // wipe the stored ones.
    graphql::Contact c{};
    c.typeName = "Contact";
    c.id = id;
    c.firstName = "F" + id;
    c.lastName = "L" + id;
    c.entity = entity;
    c.defaultContact = isDefault;
    c.phoneNumbers = {"+15550100"};
    return c;
}

// Plays the server side of the default contact and remembers the choice: after an accepted change,
// the next request for the number's contacts returns the new flags.
class FakeDefaults final : public DefaultContactService {
public:
    std::vector<graphql::Contact> contacts;
    bool accept = true;
    std::vector<std::pair<std::string, std::string>> chosen;
    QCoro::Task<std::vector<graphql::Contact>> getContactsByPhoneNumber(
        std::string, graphql::FetchPolicy) override {
        auto answer = contacts;  // a member would be moved out by co_return
        co_return answer;
    }
    QCoro::Task<bool> setDefaultContact(std::string id, std::string number) override {
        chosen.emplace_back(id, number);
        // A refusal leaves the list as it was. An accepted choice sets the flag on the chosen id
        // and clears it on the others, so a former default does not remain beside the new one.
        if (accept)
            for (auto& c : contacts)
                c.defaultContact = c.id == id;
        co_return accept;
    }
};

// The live calls, keyed by call id, with the contact now shown on each. A null contact stands for
// a call that has none yet.
class FakeCalls final : public LiveCallContacts {
public:
    std::map<std::string, std::optional<std::string>> contactOfCall;  // cdr id -> contact id
    bool hasActiveCalls() const override { return !contactOfCall.empty(); }
    bool putContactOnCall(const std::string& cdrCallId, const Contact& contact) override {
        // Looked up with find, because operator[] would add an unknown call to the map and make it
        // appear active.
        auto it = contactOfCall.find(cdrCallId);
        if (it == contactOfCall.end())
            return false;
        it->second = contact.id;
        return true;
    }
};

// Wires the default contact bloc to a real store from the fixture and to fakes for the services
// and calls. The dependencies refer back to the fixture's members, so a bloc must be gone before
// the fixture is.
class DefaultContact : public ::testing::Test {
protected:
    test::StoreFixture fixture;
    std::shared_ptr<FakeDefaults> service = std::make_shared<FakeDefaults>();
    FakeCalls calls;
    std::vector<std::string> mapped;
    // With false, the mapping service answers that nothing was saved, which leads to the failure
    // in the last test of this group.
    std::unique_ptr<DefaultContactBloc> make(bool mappingSaves = true) {
        DefaultContactDeps d;
        d.contacts = makeContactRepository(fixture.store(), {});
        d.service = service;
        // Returns just the id and a first name. A title or external id found in the store later
        // can therefore not have come from this fetch.
        d.fetchContactById = [](std::string id) -> QCoro::Task<std::optional<Contact>> {
            co_return Contact{.id = id, .firstName = "Chosen"};
        };
        d.refreshLookup = [](const std::string&, std::vector<graphql::Contact>) {};
        // A plain pointer without ownership; the fixture keeps the calls alive for the length of
        // the test.
        d.calls = &calls;
        // Reads the same store that the repository above works on, so the bloc sees contacts a
        // test saved beforehand.
        d.storedContact = [this](const std::string& id) {
            auto r = fixture.store().getContactById(id);
            return r ? std::optional<Contact>(r->toContact()) : std::nullopt;
        };
        d.mapping = std::make_shared<RecordingMapping>(mapped, mappingSaves);
        return std::make_unique<DefaultContactBloc>(std::move(d));
    }
    // The class can be declared below its use in make(), since bodies of member functions are
    // compiled as if they stood after the class.
    class RecordingMapping final : public ContactMappingService {
    public:
        RecordingMapping(std::vector<std::string>& log, bool saves) : _log(log), _saves(saves) {}
        QCoro::Task<bool> saveContactMappingWithCallId(std::string callId, std::string contactId,
                                                       std::string, std::string) override {
            // Noted before the answer, so an attempt that is then reported as not saved is in the
            // log too.
            _log.push_back(callId + ":" + contactId);
            co_return _saves;
        }

    private:
        std::vector<std::string>& _log;
        bool _saves;
    };
};

TEST(DefaultContactLists, DedupeAndCrmSelection) {
    // Five entries fold into four: the second "a" joins the first, which keeps its place and takes
    // over the default flag. The two entries with an empty id both stay, since an empty id does
    // not identify a contact.
    const auto folded =
        dedupeContactsById({numberContact("a", "Lead", false), numberContact("b", "Lead", false),
                            numberContact("a", "Lead", true), numberContact("", "Lead", false),
                            numberContact("", "Lead", false)});
    ASSERT_EQ(folded.size(), 4u);
    EXPECT_EQ(folded[0].id, "a");
    EXPECT_EQ(folded[0].defaultContact, true);
    // The entity is compared without surrounding spaces and without regard to case: " Local ",
    // "PRIVATE" and "shared" are left out. An entity outside those three stays, and so does an
    // empty one.
    const auto crm = crmSyncSelectableContacts(
        {numberContact("1", " Local ", false), numberContact("2", "PRIVATE", false),
         numberContact("3", "shared", false), numberContact("4", "Salesforce", false),
         numberContact("5", "", false)});
    ASSERT_EQ(crm.size(), 2u);
    EXPECT_EQ(crm[0].id, "4");
    EXPECT_EQ(crm[1].id, "5");
}

TEST_F(DefaultContact, TheChosenContactGoesOnTheNamedCallOnly) {
    service->contacts = {numberContact("old", "Lead", true), numberContact("new", "Lead", false)};
    // Two calls are live and the named one is not the key passed first, so code that simply took
    // some active call would be caught by the check on "first-call".
    calls.contactOfCall = {{"first-call", "x"}, {"named-call", "y"}};
    auto bloc = make();
    bloc->add(LoadContactsByPhoneNumber{"+15550100"});
    ASSERT_TRUE(
        test::waitUntil([&] { return bloc->state().kind == DefaultContactStateKind::loaded; }));
    std::vector<DefaultContactState> states;
    // Attached after the list has loaded, so the first recorded state belongs to the choice and
    // the index 1 below is the list read afterwards.
    auto sub = bloc->listen([&](const DefaultContactState& st) { states.push_back(st); });
    bloc->add(OnSelectDefaultContactEvent{"new", "+15550100", "named-call", "F", "L"});
    ASSERT_TRUE(
        test::waitUntil([&] { return bloc->state().kind == DefaultContactStateKind::success; }));
    EXPECT_EQ(mapped, (std::vector<std::string>{"named-call:new"}));
    // Loading, the number's new list (the chosen one now the default), then the mapping.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[1].kind, DefaultContactStateKind::loaded);
    ASSERT_EQ(states[1].contacts.size(), 2u);
    // The chosen contact is still second: the new list changes the flag and not the order.
    EXPECT_EQ(states[1].contacts[1].defaultContact, true);
    EXPECT_EQ(calls.contactOfCall["named-call"], "new");
    EXPECT_EQ(calls.contactOfCall["first-call"], "x");
}

TEST_F(DefaultContact, TheStoreKeepsTheExternalIdAndLastSyncDate) {
    // Saved before the bloc runs, with an external id, a sync date and a title that the number's
    // list entry for "new" lacks. They can survive only if the stored contact is merged with that
    // entry instead of being replaced.
    Contact storedNew;
    storedNew.id = "new";
    storedNew.firstName = "Fnew";
    storedNew.externalContactId = "ext-9";
    storedNew.lastSyncDate = DateTime(std::chrono::sys_days(std::chrono::year{2024} / 3 / 1));
    storedNew.title = "Buyer";
    fixture.store().saveContacts({toRContact(storedNew)});
    // The opposite direction: "old" is not in the store beforehand, so its external id and sync
    // date can reach it only from the list.
    auto listedOld = numberContact("old", "Lead", true);
    listedOld.externalContactId = "ext-1";
    listedOld.lastSyncDate = graphql::DateTime{
        graphql::Instant(std::chrono::sys_days(std::chrono::year{2024} / 4 / 1)), true};
    service->contacts = {listedOld, numberContact("new", "Lead", false)};
    auto bloc = make();
    bloc->add(LoadContactsByPhoneNumber{"+15550100"});
    ASSERT_TRUE(
        test::waitUntil([&] { return bloc->state().kind == DefaultContactStateKind::loaded; }));
    // No call is named here, so the choice has to succeed without a mapping; the empty log at the
    // end confirms it.
    bloc->add(OnSelectDefaultContactEvent{"new", "+15550100", std::nullopt, "F", "L"});
    ASSERT_TRUE(
        test::waitUntil([&] { return bloc->state().kind == DefaultContactStateKind::success; }));
    // Combines both sources: the default flag is the new one, while the external id, date and
    // title are those saved at the start.
    const auto chosen = fixture.store().getContactById("new")->toContact();
    EXPECT_EQ(chosen.defaultContact, true);
    EXPECT_EQ(chosen.externalContactId, "ext-9");
    EXPECT_EQ(chosen.lastSyncDate, storedNew.lastSyncDate);
    EXPECT_EQ(chosen.title, "Buyer");
    const auto prior = fixture.store().getContactById("old")->toContact();
    // The former default must be stored as false too, or the store would hold two defaults for one
    // number.
    EXPECT_EQ(prior.defaultContact, false);
    EXPECT_EQ(prior.externalContactId, "ext-1");
    EXPECT_TRUE(prior.lastSyncDate);
    EXPECT_TRUE(mapped.empty());
}

TEST_F(DefaultContact, EveryOutcomeLeavesLoading) {
    struct Case {
        const char* label;
        bool accept;
        bool mappingSaves;
        bool withCall;
        DefaultContactStateKind kind;
        std::string message;
    };
    // The first two cases break at different steps, the choice itself and the mapping after it,
    // and each has its own message. In the third the event still names "cdr", but the call is not
    // live, and that is not an error.
    const Case cases[] = {
        {"refused", false, true, true, DefaultContactStateKind::error,
         "Failed to set default contact"},
        {"mapping not saved", true, false, true, DefaultContactStateKind::error,
         "Failed to save contact mapping"},
        {"no live call", true, true, false, DefaultContactStateKind::success, ""},
    };
    for (const auto& c : cases) {
        service->accept = c.accept;
        service->contacts = {numberContact("a", "Lead", false)};
        calls.contactOfCall.clear();
        // The call exists but has no contact yet, so the cases with a call also cover the first
        // assignment of one.
        if (c.withCall)
            calls.contactOfCall["cdr"] = std::nullopt;
        auto bloc = make(c.mappingSaves);
        // Sent without loading the number's contacts first, so the choice must work from the
        // initial state too.
        bloc->add(OnSelectDefaultContactEvent{"a", "+15550100", "cdr", "F", "L"});
        ASSERT_TRUE(test::waitUntil([&] {
            const auto k = bloc->state().kind;
            return k == DefaultContactStateKind::error || k == DefaultContactStateKind::success;
        })) << c.label;
        EXPECT_EQ(bloc->state().kind, c.kind) << c.label;
        EXPECT_EQ(bloc->state().message, c.message) << c.label;
    }
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

// What a share's answer tells: the first list that holds something decides; a share that only
// failed for some contacts names them and still ends.
TEST(ShareOutcomes, TheAnswersFirstNonEmptyListDecides) {
    Contact ann;
    ann.firstName = "Ann";
    ann.lastName = "Lee";
    // Two entries with three messages between them, to show that the messages of different
    // contacts are joined in order into "a\nb\nc".
    ValidationErrors twoMessages{0, std::vector<std::string>{"a", "b"}, std::nullopt};
    ValidationErrors oneMessage{1, std::vector<std::string>{"c"}, std::nullopt};
    struct Case {
        const char* name;
        NonCrmValues values;
        ShareOutcome expected;
    };
    // An empty list does not decide: the exact duplicates win although successIds is present. A
    // duplicate group counts even without contacts in it. Failed contacts outweigh saved ones:
    // with "x" saved and Ann failed, the text names Ann and leaves out the service's reason, yet
    // the share counts as done.
    const std::vector<Case> cases = {
        {"shared",
         {.successIds = std::vector<std::string>{"x"}},
         {true, "Contacts shared successfully"}},
        {"exact duplicates",
         {.successIds = std::vector<std::string>{},
          .exactDuplicateContacts = std::vector<DuplicateContacts>{{}}},
         {false, "exactDuplicateContacts"}},
        {"partial duplicates",
         {.partialDuplicateContacts = std::vector<DuplicateContacts>{{}}},
         {false, "partialDuplicateContacts"}},
        {"validation errors",
         {.validationErrors = std::vector<ValidationErrors>{twoMessages, oneMessage}},
         {false, "a\nb\nc"}},
        {"only failed",
         {.failedIds = std::vector<FailedIds>{{ann, "Contact not found"}}},
         {true, "These contacts were not shared: Ann Lee"}},
        {"some failed",
         {.successIds = std::vector<std::string>{"x"},
          .failedIds = std::vector<FailedIds>{{ann, "Contact not found"}}},
         {true, "These contacts were not shared: Ann Lee"}},
        {"nothing", {}, {false, "The contacts could not be shared"}},
    };
    for (const auto& c : cases) {
        // The outcome is a plain function of the answer, so the order of the lists can be checked
        // without a bloc, a service or waiting.
        const auto outcome = shareOutcome(c.values);
        EXPECT_EQ(outcome.done, c.expected.done) << c.name;
        EXPECT_EQ(outcome.message, c.expected.message) << c.name;
    }
}

}  // namespace
}  // namespace vennari
