// The contact list state holder over a recording fake of the contact service, a real local store
// and fake time: the local-then-remote search with its debounce and its stale answers, the
// periodic fetch's gates and window, filters, paging, deletes and the plan's filter on what is
// shown.
#include <gtest/gtest.h>

#include "app/app_storage/generated/records/contacts.h"
#include "app/features/contacts/bloc/contact_bloc.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/contacts/contacts_fakes.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The fixture owns all that the holder points to. Those members are declared before the holder and
// so outlive it. Tests set the world through the plain members, then call make.
class ContactBlocTest : public ::testing::Test {
protected:
    test::StoreFixture fixture;
    // The clock starts at 10:30:00.250 on 1 May 2024. The odd 250 ms show up in the periodic
    // fetch's window, which proves that it keeps milliseconds.
    FakeClock clock{WallTime(std::chrono::sys_days(std::chrono::year{2024} / 5 / 1)) + 10h + 30min +
                    250ms};
    std::shared_ptr<test::FakeContactService> service =
        std::make_shared<test::FakeContactService>();
    test::FakeUser user;
    // The holder reads these flags through functions whenever it needs them, so a test can change
    // them after make.
    bool online = true, active = true, signedIn = true;
    BroadcastStream<bool> connectivity;
    std::unique_ptr<ContactBloc> bloc;
    // Collects the lists in the order they are pushed; the last one is what a list view would be
    // showing.
    std::vector<std::vector<Contact>> pushes;
    Subscription pushed;

    void SetUp() override {
        // The flag is static and outlasts the fixture, so TearDown has to set it back for the
        // tests that follow.
        ServiceClient::isLoggedIn = true;
        User u;
        u.id = "me";
        u.role = "AGENT";
        user.user = u;
    }
    void TearDown() override {
        // The subscription is dropped before the holder, whose stream it listens to.
        pushed = Subscription();
        bloc.reset();
        ServiceClient::isLoggedIn = false;
    }
    // Builds the holder from the fixture's present state, so whatever must be in place at
    // construction has to be set before this call. A further call replaces the holder over the
    // same store and clock.
    void make() {
        ContactBlocDeps d;
        d.storage = &fixture.store();
        d.clock = &clock;
        d.user = &user;
        // The factory reads the service member when it is called, so a test can put in a new fake
        // and call make again.
        d.serviceFactory = [this] { return std::shared_ptr<ContactService>(service); };
        d.online = [this] { return online; };
        d.isAppActive = [this] { return active; };
        d.signedIn = [this] { return signedIn; };
        d.connectivity = &connectivity;
        bloc = std::make_unique<ContactBloc>(std::move(d));
        pushed = bloc->contactStream().listen(
            [this](const std::vector<Contact>& list) { pushes.push_back(list); });
    }
    // Writes straight to the local store, past the holder. Ids and first names are the prefix and
    // a number, so a search for the prefix finds all of them.
    void store(int count, const std::string& prefix, const std::string& type = "CRM") {
        std::vector<RContact> records;
        for (int i = 0; i < count; ++i) {
            Contact c;
            c.id = prefix + std::to_string(i);
            c.firstName = prefix + std::to_string(i);
            c.lastName = "Stored";
            c.type = type;
            c.phoneNumbers = {"+1200" + std::to_string(i)};
            records.push_back(toRContact(c));
        }
        fixture.store().saveContacts(records);
    }
    // The r between prefix and number keeps these ids apart from the stored ones: bobr0 against
    // bob0. Both names still begin with the prefix, so local and remote hits of one search add up
    // instead of merging.
    void serve(int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i)
            service->rows.push_back(test::contactRow(prefix + "r" + std::to_string(i),
                                                     prefix + "r" + std::to_string(i), "Remote"));
    }
    // Requests that ask only for the total are left out, as are those without a search text: what
    // remains are searches sent to the service.
    size_t requestsWithText() const {
        size_t n = 0;
        for (const auto& r : service->requests)
            n += r.text && !r.text->empty() && !r.totalOnly;
        return n;
    }
    static std::vector<std::string> ids(const std::vector<Contact>& list) {
        std::vector<std::string> out;
        for (const auto& c : list)
            out.push_back(c.id);
        return out;
    }
};

TEST_F(ContactBlocTest, LoadShowsTheStoreInNameOrderBeforeAnyAnswer) {
    std::vector<RContact> records;
    // Case is ignored, so anna and Anna tie and the last name decides: Adams before Zed. The blank
    // before bob is ignored too; compared as it stands it would come first, since a space sorts
    // before letters.
    for (const auto& [id, first, last] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"1", "anna", "Zed"}, {"2", "Anna", "Adams"}, {"3", " bob", "B"}})
        records.push_back(
            toRContact(Contact{.id = id, .firstName = first, .lastName = last, .type = "CRM"}));
    fixture.store().saveContacts(records);
    make();
    bloc->add(LoadEvent{});
    // There is no wait: the stored list has to be pushed before add returns.
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(ids(pushes.back()), (std::vector<std::string>{"2", "1", "3"}));
}

TEST_F(ContactBlocTest, SearchAsksTheServiceOnlyForFewLocalHitsAfterTheQuietPeriod) {
    store(20, "anna");
    store(3, "bob");
    serve(5, "bob");
    make();
    bloc->add(LoadEvent{});
    // Twenty local hits: shown, nothing asked.
    bloc->add(SearchEvent{"anna"});
    // Two seconds is well past the quiet period of 1,200 ms, so a search that was merely waiting
    // would have gone out by now.
    clock.advance(2s);
    EXPECT_EQ(requestsWithText(), 0u);
    EXPECT_EQ(pushes.back().size(), 20u);
    EXPECT_FALSE(bloc->isLoading());
    // Three local hits: shown at once, the service's five follow 1,200 ms after the last key.
    bloc->add(SearchEvent{"bo"});
    // The 500 ms are shorter than the quiet period, so the next key must start it again. The
    // request is then due 1,700 ms after bo was typed.
    clock.advance(500ms);
    bloc->add(SearchEvent{"bob"});
    EXPECT_EQ(pushes.back().size(), 3u);
    // The spinner already runs during the quiet period, beside the three local hits, so the list
    // does not pass for complete.
    EXPECT_TRUE(bloc->isLoading());
    // One millisecond short of the quiet period, and 1,699 ms after the first key: a timer left
    // over from bo would have fired by now.
    clock.advance(1199ms);
    EXPECT_EQ(requestsWithText(), 0u);
    clock.advance(1ms);
    // The fake clock only starts the request; the answer comes in real time and has to be waited
    // for.
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }));
    // One request in all: bo was overtaken by bob and is never sent.
    EXPECT_EQ(requestsWithText(), 1u);
    EXPECT_EQ(service->requests.back().text, "bob");
    // Three stored and five remote contacts make eight.
    EXPECT_EQ(pushes.back().size(), 8u);
    // The offset counts the service's rows only. With the three local hits in it, the next page
    // would start at 8 and skip three rows.
    EXPECT_EQ(bloc->searchQueryPageOffset(), 5);
}

TEST_F(ContactBlocTest, ALateAnswerOfAnOldSearchIsDropped) {
    store(1, "anna");
    store(1, "bob");
    serve(2, "anna");
    serve(2, "bob");
    make();
    bloc->add(LoadEvent{});
    service->hold = true;
    bloc->add(SearchEvent{"anna"});
    clock.advance(1200ms);
    // The first request must be held before the second search starts, so that the front of the
    // queue is known to be the old one.
    ASSERT_TRUE(test::waitUntil([&] { return service->held.size() == 1; }));
    bloc->add(SearchEvent{"bob"});
    clock.advance(1200ms);
    ASSERT_TRUE(test::waitUntil([&] { return service->held.size() == 2; }));
    service->hold = false;
    // The newer search answers first, then the old one.
    auto later = service->held.front();
    // The old answer is taken out of the queue, so release lets only the newer one through.
    service->held.pop_front();
    service->release();
    // The newer answer ends the spinner even though the old one is still to come.
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }));
    const auto shownForBob = pushes.back();
    later();
    // Without this wait and the drained loop after it, the comparison below could pass merely
    // because the old answer had not been handled yet.
    ASSERT_TRUE(test::waitUntil([&] { return service->answered == service->requests.size(); }))
        << "the old search's answer never came";
    test::drainLoop();
    EXPECT_EQ(pushes.back(), shownForBob);
    // rfind with position 0 tests for a prefix and gives 0 when the id begins with anna. That
    // covers both the stored anna0 and the remote annar0.
    for (const auto& c : pushes.back())
        EXPECT_NE(c.id.rfind("anna", 0), 0u) << c.id;
}

TEST_F(ContactBlocTest, PeriodicFetchRunsOnlyWhenAllowedAndAsksForTheLastFifteenMinutes) {
    make();
    // Only the periodic fetch sends a date window, so this tells its requests from those of the
    // first synchronisation.
    const auto periodic = [&] {
        size_t n = 0;
        for (const auto& r : service->requests)
            n += r.filters && r.filters->dateWindow;
        return n;
    };
    // 900 seconds is one full period. Before StartSyncEvent it must pass without a fetch, though
    // all three flags are open.
    clock.advance(900s);  // before the first synchronisation
    EXPECT_EQ(periodic(), 0u);
    bloc->add(StartSyncEvent{});
    struct Gate {
        bool online, active, signedIn;
        size_t expected;
    };
    // The first three rows close one gate at a time, to show that any one of them is enough to
    // stop the fetch. The last opens all three.
    for (const Gate g : {Gate{false, true, true, 0}, Gate{true, false, true, 0},
                         Gate{true, true, false, 0}, Gate{true, true, true, 1}}) {
        online = g.online;
        active = g.active;
        signedIn = g.signedIn;
        // The difference is taken, not the total, so earlier fetches do not count towards a row.
        const size_t before = periodic();
        clock.advance(900s);
        ASSERT_TRUE(test::waitUntil([&] { return periodic() - before >= g.expected; }));
        EXPECT_EQ(periodic() - before, g.expected) << g.online << g.active << g.signedIn;
    }
    // Five periods of 15 minutes have passed since 10:30: one before the synchronisation and four
    // for the gates. The fetch thus ran at 11:45 and asks from 11:30. The window has four entries,
    // the same start and end given twice.
    const auto& window = *service->requests.back().filters->dateWindow;
    EXPECT_EQ(window[0], "2024-05-01T11:30:00.250Z");
    EXPECT_EQ(window[1], "2024-05-01T11:45:00.250Z");
    EXPECT_EQ(window[2], window[0]);
    EXPECT_EQ(window[3], window[1]);
    // Connectivity coming back fetches at once; a repeated "online" does not.
    const size_t before = periodic();
    // The clock stands still here and the last row left the gates open, so a fetch can only come
    // from the change to online. The second true is no change.
    connectivity.add(false);
    connectivity.add(true);
    connectivity.add(true);
    ASSERT_TRUE(test::waitUntil([&] { return periodic() == before + 1; }));
    EXPECT_EQ(periodic(), before + 1);
}

// The list's spinner covers the first synchronisation, which ends, answered or failed, with a
// word on the loading stream; a list view would otherwise show "no contacts" meanwhile.
TEST_F(ContactBlocTest, TheFirstSynchronisationIsReportedWhileItRunsAndWhenItEnds) {
    // The failing run first: the answered one leaves its contacts in the store.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failing" : "answered");
        service = std::make_shared<test::FakeContactService>();
        serve(3, "s");
        // The numbers are places in the order of requests, counted from 0, so the first four
        // requests fail.
        if (fails)
            service->fail = {0, 1, 2, 3};
        // Held answers keep the synchronisation open long enough to be seen running.
        service->hold = true;
        make();
        size_t words = 0;
        // The value sent is ignored. A word only says that something changed; the state itself is
        // read from isFirstSyncRunning.
        auto loading = bloc->loadingStream().listen([&](const bool&) { ++words; });
        bloc->add(LoadEvent{});
        bloc->add(StartSyncEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return !service->held.empty(); }));
        EXPECT_TRUE(bloc->isFirstSyncRunning());
        EXPECT_GE(words, 1u);
        const size_t before = words;
        // Release is called on every turn because the synchronisation may send a further request
        // once one is answered, and that one is held as well.
        ASSERT_TRUE(test::waitUntil([&] {
            service->release();
            return !bloc->isFirstSyncRunning();
        }));
        EXPECT_GT(words, before);
        EXPECT_EQ(bloc->shownContacts().size(), fails ? 0u : 3u);
        loading = Subscription();
        pushed = Subscription();
        bloc->close();
        bloc.reset();
        // The clock is shared by both runs, so timers the first holder left behind are run out
        // before the second is made.
        clock.runOutTimers();
    }
}

// A sign-out empties the store while the holder lives on for the next session: that session
// runs its own first synchronisation, and a page the old one still had coming is dropped.
TEST_F(ContactBlocTest, EachSessionAfterASignOutRunsItsOwnFirstSynchronisation) {
    // Takes the function the holder registers for app events, so that the test can send them
    // itself.
    std::function<void(const AppEvent&)> appEvents;
    // The store is emptied before the event is sent, so the holder finds no contacts when it
    // reacts to the sign-out.
    const auto signOut = [&] {
        fixture.store().contactsDatabase()->write(
            [&] { fixture.store().contactsDatabase()->removeAll<RContact>(); });
        appEvents(AppLoggedOutCompleteEvent{});
    };
    serve(3, "s");
    // Built by hand because make does not set listenAppEvents. The pushed lists are not recorded
    // here, so the test reads shownContacts instead.
    ContactBlocDeps d;
    d.storage = &fixture.store();
    d.clock = &clock;
    d.user = &user;
    d.serviceFactory = [this] { return std::shared_ptr<ContactService>(service); };
    d.signedIn = [this] { return signedIn; };
    d.listenAppEvents = [&](std::function<void(const AppEvent&)> f) {
        appEvents = std::move(f);
        return Subscription();
    };
    bloc = std::make_unique<ContactBloc>(std::move(d));

    // The cases run in order on one holder, and each begins where the sign-out before it left off.
    // The fourth shows that a synchronisation cut short in the third does not block the next.
    struct Case {
        const char* what;
        bool signOutWhileFetching;  // the sign-out comes before the page
        size_t shown;
    } cases[] = {{"first session", false, 3},
                 {"the second, its page came", false, 3},
                 {"the third, signed out before its page", true, 0},
                 {"the fourth", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests are counted from here, so a session that relied on the synchronisation of the
        // one before would fail the wait below.
        const size_t asked = service->requests.size();
        service->hold = c.signOutWhileFetching;
        bloc->add(LoadEvent{});
        bloc->add(StartSyncEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return service->requests.size() > asked; }))
            << "every session asks for its contacts";
        if (c.signOutWhileFetching) {
            ASSERT_TRUE(test::waitUntil([&] { return !service->held.empty(); }));
            // The sign-out falls between the request and its answer, so the page released next
            // belongs to a session that has ended.
            signOut();
            service->release();
            service->hold = false;
            ASSERT_TRUE(
                test::waitUntil([&] { return service->answered == service->requests.size(); }));
            test::drainLoop();
            EXPECT_EQ(bloc->shownContacts().size(), c.shown);
            // The interrupted synchronisation must not be left marked as running, or the next
            // session's spinner would stand for a fetch that is over.
            EXPECT_FALSE(bloc->isFirstSyncRunning());
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return !bloc->isFirstSyncRunning(); }));
        EXPECT_EQ(bloc->shownContacts().size(), c.shown);
        signOut();
        EXPECT_TRUE(bloc->shownContacts().empty()) << "the old session's list goes";
        // The started mark has to go as well, so that the next StartSyncEvent is not taken for a
        // repeat.
        EXPECT_FALSE(bloc->isSyncStarted());
    }
}

// Other pages store a contact they look up by its id (a call's contact), often before the list
// has opened: the store then holds one contact that no synchronisation brought. Whether the first
// synchronisation of a sign-in runs is told by its own mark, not by what the store holds; without
// it the list showed that one contact, or nothing when the plan hides it, for the whole session.
TEST_F(ContactBlocTest, AContactLookedUpBeforeTheFirstSynchronisationDoesNotStandForIt) {
    struct Case {
        const char* what;
        bool syncedBefore;  // a previous run of this sign-in synchronised
        bool crmAccess;
        bool asks;                       // the service is asked for the list
        std::vector<std::string> shown;  // the synchronisation replaces what the store held
    } cases[] = {
        {"a call's CRM contact, hidden by the plan", false, false, true, {"sr0", "sr1", "sr2"}},
        {"a call's contact the plan shows", false, true, true, {"sr0", "sr1", "sr2"}},
        {"synchronised before: the store is the list", true, true, false, {"call0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the contacts and setting the mark are separate steps, because the mark is kept
        // apart from the contacts. Both are needed to make a case independent of the one before.
        fixture.store().contactsDatabase()->write(
            [&] { fixture.store().contactsDatabase()->removeAll<RContact>(); });
        setContactsSyncedOnce(fixture.store(), c.syncedBefore);
        service = std::make_shared<test::FakeContactService>();
        // These rows are of type Shared, which is shown with and without the CRM right, so the
        // expected list depends on the synchronisation alone. In the first case the stored call0
        // is CRM and hidden.
        for (int i = 0; i < 3; ++i)
            service->rows.push_back(test::contactRow("sr" + std::to_string(i),
                                                     "s" + std::to_string(i), "Remote", "Shared"));
        store(1, "call", "CRM");
        user.crmAccess = c.crmAccess;
        make();
        // As the list opens: its face asks for the synchronisation, its page reads the store.
        bloc->add(StartSyncEvent{});
        bloc->add(LoadEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return !bloc->isFirstSyncRunning(); }));
        // A request for the total alone does not bring the list, so it does not count as asking
        // for it.
        size_t listRequests = 0;
        for (const auto& r : service->requests)
            listRequests += !r.totalOnly;
        EXPECT_EQ(listRequests > 0, c.asks);
        EXPECT_EQ(ids(bloc->shownContacts()), c.shown);
        // The mark is set after the synchronisation in the first two cases and left standing in
        // the third.
        EXPECT_TRUE(contactsSyncedOnce(fixture.store()));
        pushed = Subscription();
        bloc.reset();
        clock.runOutTimers();
    }
}

// A plan change empties the store while the list is shown: the list is synchronised again at
// once for the new plan (it stayed empty until the next sign-in).
TEST_F(ContactBlocTest, APlanChangeSynchronisesTheEmptiedStoreAgain) {
    std::function<void(const AppEvent&)> appEvents;
    serve(3, "s");
    ContactBlocDeps d;
    d.storage = &fixture.store();
    d.clock = &clock;
    d.user = &user;
    d.serviceFactory = [this] { return std::shared_ptr<ContactService>(service); };
    d.signedIn = [this] { return signedIn; };
    d.listenAppEvents = [&](std::function<void(const AppEvent&)> f) {
        appEvents = std::move(f);
        return Subscription();
    };
    bloc = std::make_unique<ContactBloc>(std::move(d));
    bloc->add(StartSyncEvent{});
    bloc->add(LoadEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isFirstSyncRunning(); }));
    ASSERT_EQ(bloc->shownContacts().size(), 3u);
    // The old list already holds three contacts, so the size alone could not show that anything
    // happened. The growing number of requests tells the new synchronisation from the old.
    const size_t asked = service->requests.size();
    appEvents(AppProductTypeChangedEvent{"Pro"});
    ASSERT_TRUE(test::waitUntil([&] {
        return service->requests.size() > asked && bloc->isSyncStarted() &&
               !bloc->isFirstSyncRunning() && bloc->shownContacts().size() == 3u;
    }));
    // Three and not six: the second synchronisation leaves no copies beside the first one's
    // contacts.
    EXPECT_EQ(fixture.store().getContacts().size(), 3u);
    EXPECT_TRUE(contactsSyncedOnce(fixture.store()));
}

TEST_F(ContactBlocTest, FiltersFetchTheirPageAndAFailureEndsTheSpinner) {
    serve(3, "f");
    make();
    bloc->add(LoadEvent{});
    bloc->add(UpdateContactFilters{{"CRM"}, {"Lead"}, {Team{"u7", "Seven"}}});
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }));
    EXPECT_TRUE(bloc->hasActiveFilters());
    // The offset is the number of rows received, three, which is where the next filtered page
    // starts.
    EXPECT_EQ(bloc->filterPageOffset(), 3);
    const auto& f = *service->requests.back().filters;
    // The chosen team's id goes into both lists, as creator and as team.
    EXPECT_EQ(f.createdByUserIds, (std::vector<std::string>{"u7"}));
    EXPECT_EQ(f.teamIdList, (std::vector<std::string>{"u7"}));
    EXPECT_EQ(f.types, (std::vector<std::string>{"CRM"}));
    EXPECT_EQ(f.entities, (std::vector<std::string>{"Lead"}));
    // The next filtered request fails: the list ends its spinner on the empty view.
    service->fail = {service->requests.size()};
    bloc->add(UpdateContactFilters{{"Shared"}, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] { return !bloc->isLoading(); }));
    // The three rows of the previous filter must not stay on show under the new one.
    EXPECT_TRUE(pushes.back().empty());
}

// The limit is the smaller of 50 and the total less what is stored, and the offset is the stored
// count. With 100 stored, a total of 130 asks for 30, 400 asks for 50 instead of 300, and 100 asks
// for nothing.
TEST_F(ContactBlocTest, PlainPagingAsksForWhatIsMissingUpToFifty) {
    struct Case {
        int stored;
        int64_t total;
        std::optional<std::pair<int64_t, int64_t>> asked;  // offset, limit
    };
    const Case cases[] = {{100, 130, std::pair<int64_t, int64_t>{100, 30}},
                          {100, 400, std::pair<int64_t, int64_t>{100, 50}},
                          {100, 100, std::nullopt}};
    for (const auto& c : cases) {
        fixture.store().contactsDatabase()->write(
            [&] { fixture.store().contactsDatabase()->removeAll<RContact>(); });
        store(c.stored, "p");
        service->requests.clear();
        service->totalOverride = c.total;
        make();
        bloc->add(LoadEvent{});
        bloc->add(LoadMoreEvent{});
        // Where a page is expected it is the third request, hence 3 against 2. The result of the
        // wait is not checked; the comparison below decides.
        test::waitUntil([&] { return service->requests.size() >= (c.asked ? 3u : 2u); }, 1s);
        std::optional<std::pair<int64_t, int64_t>> asked;
        // Requests for the total are passed over, and of the others the last one counts.
        for (const auto& r : service->requests)
            if (!r.totalOnly)
                asked = std::pair{r.offset, r.limit};
        EXPECT_EQ(asked, c.asked) << c.total;
    }
}

TEST_F(ContactBlocTest, DeleteReportsTheServiceDetailsAndAlwaysLeavesProgress) {
    store(2, "d");
    make();
    std::vector<ContactState> states;
    const Subscription seen =
        bloc->listen([&](const ContactState& state) { states.push_back(state); });
    bloc->add(LoadEvent{});
    struct Case {
        bool success;
        std::string message;
        ContactStateKind kind;
        std::string details;
    };
    // Details inside the message are taken out of its JSON; a message without them is shown whole;
    // with no error at all a fixed text stands in; a success has none.
    const Case cases[] = {
        {false, "Refused: {\"details\": \"Contact is in use\"}", ContactStateKind::deleteFailed,
         "Contact is in use"},
        {false, "plain failure", ContactStateKind::deleteFailed, "plain failure"},
        {false, "", ContactStateKind::deleteFailed, "Failed to delete contact"},
        {true, "", ContactStateKind::deleteSuccess, ""},
    };
    for (const auto& c : cases) {
        bloc->add(LoadEvent{});
        service->deleteAnswer = {};
        service->deleteAnswer.success = c.success;
        // An empty message attaches no error, so the third case is a refusal without any reason
        // given.
        if (!c.message.empty()) {
            graphql::ResultError e{};
            e.message = c.message;
            service->deleteAnswer.errors = std::vector<graphql::ResultError>{e};
        }
        // Cleared after the load, so that the first state seen is the delete's own.
        states.clear();
        bloc->add(DeleteContactEvent{Contact{.id = "d0"}});
        // A delete passes through three states: in progress, the outcome, then the initial state
        // again. The outcome lasts only for a moment, which is why the test collects states as
        // they come.
        ASSERT_TRUE(test::waitUntil([&] { return states.size() >= 3; })) << c.message;
        EXPECT_EQ(states[0].kind, ContactStateKind::deleteInProgress);
        EXPECT_EQ(states[1].kind, c.kind) << c.message;
        EXPECT_EQ(states[1].details, c.details);
        EXPECT_EQ(bloc->state(), ContactState{}) << "the outcome told, the list goes on";
    }
    EXPECT_FALSE(fixture.store().getContactById("d0"));
    EXPECT_EQ(ids(pushes.back()), (std::vector<std::string>{"d1"}));
    // After a delete, filters apply; a delete under filters keeps them.
    bloc->add(UpdateContactFilters{{"Private"}, {}, {}});
    EXPECT_TRUE(bloc->hasActiveFilters());
    // The service still gives the last case's answer, a success. The delete must return to the
    // initial state without dropping the chosen types.
    bloc->add(DeleteContactEvent{Contact{.id = "d1"}});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == ContactStateKind::initial; }));
    EXPECT_EQ(bloc->state().types, std::vector<std::string>{"Private"});
}

TEST_F(ContactBlocTest, WhatIsShownFollowsTheCrmRight) {
    store(2, "crm", "CRM");
    store(1, "own", "Private");
    store(1, "team", "Shared");
    struct Case {
        bool crmAccess;
        std::vector<std::string> shown;
    };
    // The store stays the same and holds all four contacts in both cases. The right only decides
    // what is shown, so the CRM contacts are hidden, not removed.
    for (const auto& c :
         {Case{true, {"crm0", "crm1", "own0", "team0"}}, Case{false, {"own0", "team0"}}}) {
        user.crmAccess = c.crmAccess;
        make();
        bloc->add(LoadEvent{});
        EXPECT_EQ(ids(pushes.back()), c.shown) << c.crmAccess;
    }
}

}  // namespace
}  // namespace vennari
