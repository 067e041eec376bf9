// Colleagues: the data layer's sync bookkeeping and its live-presence rule (a live event newer
// than a page survives it, an older one gives way), the list state holder's paging, search,
// filters and presence cross-check, one colleague's details, and the teams.
#include <gtest/gtest.h>

#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/generated/records/teams.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/contacts/bloc/picker_blocs.h"
#include "app/features/contacts/bloc/teammate_bloc.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/domain/live_presence.h"
#include "app/services/domain/presence_service.h"
#include "tests/app/features/contacts/contacts_fakes.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;
using teammates::Teammate;
using teammates::TeammatePresenceStatus;

// Builds the service's record of colleague number i: user(1) has id "t1" and first name "Mate1".
// The presence is the service's own lower-case word, which the tests compare with the live events'
// label.
graphql::UserV2 user(int i, const char* presence = "available") {
    graphql::UserV2 u{};
    u.typeName = "UserV2";
    u.id = "t" + std::to_string(i);
    u.firstName = "Mate" + std::to_string(i);
    u.presence = presence;
    return u;
}

// Plays the paged colleague service. It notes each request's offset, search and filters but does
// not apply the search or filters, so the tests check what was asked and how the answer was kept,
// not which names match.
class FakeTeammates final : public TeammateService {
public:
    // Reported as it stands, whatever the length of users, so a page can claim more colleagues
    // than the fake holds.
    int total = 0;
    std::vector<graphql::UserV2> users;
    struct Call {
        int64_t offset;
        std::optional<std::string> search;
        std::optional<std::vector<std::string>> teamIds, roles;
    };
    std::vector<Call> calls;
    // Works for one request: the next fetchTeammates clears it and throws, so a retry after the
    // failure is answered normally.
    bool failNext = false;
    std::vector<Team> teams;

    QCoro::Task<UsersPage> fetchTeammates(int64_t limit, std::optional<std::string> search,
                                          int64_t offset,
                                          std::optional<std::vector<std::string>> teamIds,
                                          std::optional<std::vector<std::string>> roles) override {
        // Noted before the failure check, so a request that fails is in calls too.
        calls.push_back({offset, search, teamIds, roles});
        if (failNext) {
            failNext = false;
            // This function is a coroutine, so the exception is kept in the task and comes out
            // where the caller awaits it.
            throw std::runtime_error("users: internal error");
        }
        UsersPage page;
        page.totalCount = total;
        // Two bounds cut the slice. With 250 users and a limit of 100, offset 200 gives indexes
        // 200 to 249, so 50 users; an offset at or past the end gives an empty page.
        for (int64_t i = offset; i < offset + limit && i < static_cast<int64_t>(users.size()); ++i)
            page.users.push_back(users[static_cast<size_t>(i)]);
        co_return page;
    }
    // Answers on a later loop turn, as a request would.
    QCoro::Task<std::vector<Team>> fetchTeams() override {
        // This suspension keeps the first LoadTeams in progress while the teams test adds its
        // second one.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto answer = teams;  // a member would be moved out by co_return
        co_return answer;
    }
};

class FakePresence final : public PresenceService {
public:
    // One entry per request, in the order of arrival, so a test can see how a long list of ids was
    // split.
    std::vector<std::vector<std::string>> batches;
    std::map<std::string, graphql::UserPresenceStatusEnum> answer;
    QCoro::Task<std::vector<graphql::UserPresenceStatus>> queryUserPresencesStatusPart(
        std::vector<std::string> ids) override {
        batches.push_back(ids);
        std::vector<graphql::UserPresenceStatus> out;
        // An id without an entry in answer is left out of the reply, which differs from an entry
        // that says Unknown.
        for (const auto& id : ids)
            if (auto it = answer.find(id); it != answer.end()) {
                graphql::UserPresenceStatus s{};
                // The record's own id differs from the user's ("rec-t3" against "t3"), so matching
                // an answer by the wrong field would find no colleague.
                s.id = "rec-" + id;
                s.userId = id;
                s.status = it->second;
                out.push_back(s);
            }
        co_return out;
    }
};

// Builds a presence event as the live feed carries it, with the same word in both status fields.
// The word is lower case; "busy" is later read back as the label "Busy".
graphql::PublishPresenceResult liveEvent(const std::string& userId, const char* status) {
    graphql::PublishPresenceResult e;
    e.userId = userId;
    e.statusType = status;
    e.status = status;
    return e;
}

// Sets real user and presence state holders over a test store, with fake services and hand-fed
// streams around them. Tests move time by changing now, which the lambdas read through the fixture
// at each call.
class Teammates : public ::testing::Test {
protected:
    test::StoreFixture fixture;
    std::shared_ptr<FakeTeammates> service = std::make_shared<FakeTeammates>();
    std::shared_ptr<FakePresence> presenceService = std::make_shared<FakePresence>();
    // The streams are handed over by address or reference, so they are declared before the state
    // holders and outlive them.
    BroadcastStream<bool> connectivity;
    BroadcastStream<graphql::MutationUserResult> ddi;
    BroadcastStream<graphql::PublishPresenceResult> feed;
    std::unique_ptr<UserBloc> userBloc;
    std::unique_ptr<PresenceBloc> presence;
    // A fixed starting point that moves only when a test adds to it. Event times and request times
    // can therefore be exactly equal, which the tie case of the presence rule needs.
    SysClock::time_point now = SysClock::time_point(std::chrono::hours(500000));

    void SetUp() override {
        // The remembered live presences are shared by the whole process, not held by the fixture.
        // Left over from another test, a newer "Busy" for t1 would win over this test's page.
        LivePresence::clearForTesting();
        ServiceClient::isLoggedIn = true;
        UserBloc::Dependencies d;
        d.storage = &fixture.store();
        // A separate service from presenceService, so what UserBloc might ask is not counted in
        // the batches the list test checks.
        d.presenceService = std::make_shared<PresenceService>();
        d.isOnline = [] { return true; };
        d.connectivity = &connectivity;
        d.ddiUpdates = &ddi;
        d.initializeSubscriptions = []() -> QCoro::Task<> { co_return; };
        d.saveBackupCredentials = [](user::Credentials) -> QCoro::Task<> { co_return; };
        d.identifyUser = [](const User&) {};
        d.track = [](const std::string&) {};
        userBloc = std::make_unique<UserBloc>(std::move(d));
        presence = std::make_unique<PresenceBloc>(*userBloc, fixture.store(), feed);
        // Live events get the same clock as the repository's requests, or "newer than the page"
        // could not be tested.
        presence->now = [this] { return now; };
    }
    void TearDown() override {
        // PresenceBloc was built on a reference to the user bloc, so it must go first. The shared
        // presences are cleared last, once nothing here can add to them.
        presence.reset();
        userBloc.reset();
        ServiceClient::isLoggedIn = false;
        LivePresence::clearForTesting();
    }
    // Appends colleagues t0 to t(count-1) and sets the reported total separately: serve(100, 250)
    // holds one full page of a list said to have 250.
    void serve(int count, int total) {
        service->total = total;
        for (int i = 0; i < count; ++i)
            service->users.push_back(user(i));
    }
    // The state holder gets a plain pointer to the fixture's PresenceBloc, so it must be destroyed
    // before TearDown; as a local of the test body, it is.
    std::unique_ptr<TeammateBloc> makeBloc() {
        TeammateBlocDeps d;
        d.storage = &fixture.store();
        d.presence = presence.get();
        d.service = service;
        d.presenceService = presenceService;
        d.now = [this] { return now; };
        return std::make_unique<TeammateBloc>(std::move(d));
    }
    // Reads the saved record itself, so a test sees what was written and not what a state holder
    // shows.
    std::optional<teammates::RTeammate> stored(const std::string& id) {
        return fixture.store().teammatesDatabase()->find<teammates::RTeammate>(id);
    }
};

TEST_F(Teammates, SyncStoresThePageAndKeepsItsBookkeeping) {
    serve(100, 250);
    auto repo = makeTeammateRepository(fixture.store(), service, [this] { return now; });
    const auto before = fixture.store().getSyncStatus();
    auto page = test::runTask(repo->syncTeammates(std::nullopt));
    EXPECT_EQ(page.teammates.size(), 100u);
    EXPECT_EQ(page.totalCount, 250);
    EXPECT_EQ(fixture.store().getTeammates().size(), 100);
    const auto synced = fixture.store().getSyncStatus();
    EXPECT_EQ(synced.isTeammateSyncedOnce, true);
    ASSERT_TRUE(synced.teammateLastSyncTimestamp);
    // A failure records "not synced" and keeps the time; an empty page changes nothing.
    service->failNext = true;
    // The inner coroutine catches the failure and returns its text as a plain value. The
    // repository is passed as an argument so that the coroutine's frame holds its own shared
    // pointer.
    const auto failure =
        test::runTask([](std::shared_ptr<TeammateRepositoryImpl> r) -> QCoro::Task<std::string> {
            try {
                co_await r->syncTeammates("x");
            } catch (const std::exception& error) {
                co_return error.what();
            }
            co_return "";
        }(repo));
    EXPECT_EQ(failure, "users: internal error");
    EXPECT_EQ(fixture.store().getSyncStatus().isTeammateSyncedOnce, false);
    EXPECT_EQ(fixture.store().getSyncStatus().teammateLastSyncTimestamp,
              synced.teammateLastSyncTimestamp);
    service->users.clear();
    // Taken after the failure, so the status compared below still says "not synced": an empty
    // answer does not count as a successful sync.
    const auto afterFailure = fixture.store().getSyncStatus();
    page = test::runTask(repo->syncTeammates("nobody"));
    EXPECT_TRUE(page.teammates.empty());
    // The fake still reports a total of 250 here; for a page without users the repository returns
    // 0 instead.
    EXPECT_EQ(page.totalCount, 0);
    EXPECT_EQ(fixture.store().getSyncStatus(), afterFailure);
    EXPECT_EQ(service->calls.back().search, "nobody");
    (void)before;
}

TEST_F(Teammates, APageNeverOverwritesANewerLivePresence) {
    // The server's record says "available" for every teammate of the page.
    serve(3, 3);
    auto repo = makeTeammateRepository(fixture.store(), service, [this] { return now; });
    struct Case {
        const char* label;
        std::chrono::seconds liveAgainstRequest;  // < 0: the live event came before the request
        const char* presence;
        std::optional<std::string> status;
    };
    // A tie goes to the live event: 0s ends as 1s does. When the live word wins, its upper-case
    // status is stored beside it; when the page's word stands, the status is empty.
    const Case cases[] = {
        {"Busy", 1s, "Busy", "BUSY"},
        {"Busy", 0s, "Busy", "BUSY"},
        {"None", 2s, "None", "NONE"},
        {"Available", 1s, "available", std::nullopt},  // the same word, any case: the server's
        {"Busy", -1s, "available", std::nullopt},      // the page is newer than the event
    };
    for (const auto& c : cases) {
        // The last case is dated before the earlier ones, so each case starts with nothing
        // remembered and is judged on its own event alone.
        LivePresence::clearForTesting();
        LivePresence::remember("t1", c.label, now + c.liveAgainstRequest);
        // The second argument is the time the page was requested, which the event's time is
        // measured against. The cases save over the same record, so the fourth also shows that
        // "None" and its status from the third are replaced.
        repo->saveTeammates(
            TeammatePage{{TeammateModel::fromUser(user(1)).toEntity()}, 1}.teammates, now);
        const auto r = stored("t1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->presence, c.presence) << c.label << " " << c.liveAgainstRequest.count();
        EXPECT_EQ(r->presenceStatus, c.status) << c.label << " " << c.liveAgainstRequest.count();
    }
    // Through the feed: an event that arrives while a page is on its way survives the page.
    LivePresence::clearForTesting();
    service->users = {user(1)};
    feed.add(liveEvent("t1", "busy"));  // at `now`, the page below is requested at `now` too
    // The feed delivers on a later turn; syncing before the event is remembered would test a page
    // with no live event to respect.
    ASSERT_TRUE(test::waitUntil([&] { return LivePresence::labelFor("t1") == "Busy"; }));
    test::runTask(repo->syncTeammates(std::nullopt));
    EXPECT_EQ(stored("t1")->presence, "Busy");
    now += 5s;  // a later page, requested after the event, is the service's newer word
    test::runTask(repo->syncTeammates(std::nullopt));
    EXPECT_EQ(stored("t1")->presence, "available");
}

TEST_F(Teammates, ListPagesByHundredAndCrossChecksPresenceInFifties) {
    serve(250, 250);
    // The page says "available" for everyone and the cross-check says busy, so a BUSY in the list
    // can only have come from the cross-check.
    for (int i = 0; i < 250; ++i)
        presenceService->answer["t" + std::to_string(i)] =
            i == 7 ? graphql::UserPresenceStatusEnum::Unknown
                   : graphql::UserPresenceStatusEnum::busy;
    auto bloc = makeBloc();
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == TeammateStateKind::loaded; }));
    EXPECT_EQ(bloc->state().teammates.size(), 100u);
    EXPECT_TRUE(bloc->state().hasMore);
    ASSERT_TRUE(test::waitUntil([&] { return presenceService->batches.size() == 2; }));
    EXPECT_EQ(presenceService->batches[0].size(), 50u);
    EXPECT_EQ(presenceService->batches[1].size(), 50u);
    // The cross-check reached PresenceBloc and flows back onto the shown list (t7 was Unknown).
    ASSERT_TRUE(test::waitUntil([&] {
        return presence->statusOf("t3") == UserPresenceStatusEnum::BUSY;
    })) << static_cast<int>(presence->statusOf("t3"))
        << " " << presence->state().statuses.size();
    ASSERT_TRUE(test::waitUntil(
        [&] { return bloc->state().teammates[3].presenceStatus == TeammatePresenceStatus::BUSY; }));
    // An Unknown answer does not replace what the page said: t7 stays available while its
    // neighbours turn busy.
    EXPECT_EQ(bloc->state().teammates[7].presenceStatus, TeammatePresenceStatus::AVAILABLE);
    // The state that each further page sets (presence updates may follow it).
    std::vector<TeammateState> pages;
    // A state is kept when its list length differs from the last one kept, so presence refreshes
    // of the same 200 rows add nothing.
    auto sub = bloc->listen([&](const TeammateState& st) {
        if (pages.empty() || st.teammates.size() != pages.back().teammates.size())
            pages.push_back(st);
    });
    for (size_t shown : {200u, 250u}) {
        // The count starts afresh for each page. After the last one it reaches five, so the
        // cross-check covers the whole list of 250 again, not just the 50 new rows.
        presenceService->batches.clear();
        bloc->add(LoadMoreTeammates{});
        ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == shown; }));
        ASSERT_TRUE(test::waitUntil([&] { return !presenceService->batches.empty(); }));
    }
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].hasMore);
    EXPECT_FALSE(pages[1].hasMore);
    // 250 ids: 50, 50, 50, 50, 50.
    ASSERT_TRUE(test::waitUntil([&] { return presenceService->batches.size() == 5; }));
    EXPECT_EQ(presenceService->batches.back().size(), 50u);
    // The offset is the number of colleagues already loaded: calls[0] was the first page, then
    // 100, then 200.
    EXPECT_EQ(service->calls[1].offset, 100);
    EXPECT_EQ(service->calls[2].offset, 200);
}

TEST_F(Teammates, LivePresenceEventsReachTheListInOrder) {
    serve(3, 3);
    auto bloc = makeBloc();
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == TeammateStateKind::loaded; }));
    std::vector<TeammatePresenceStatus> seen;
    auto sub = bloc->listen([&](const TeammateState& s) {
        if (s.kind != TeammateStateKind::loaded)
            return;
        // Index 1 is t1, as the fake serves colleagues in order. Repeats of one status are folded,
        // so the list holds changes, not emissions.
        if (seen.empty() || seen.back() != s.teammates[1].presenceStatus)
            seen.push_back(s.teammates[1].presenceStatus);
    });
    // A second passes before each event, so each is strictly newer than the one before it.
    for (const char* status : {"busy", "offline", "available", "busy"}) {
        now += 1s;
        feed.add(liveEvent("t1", status));
    }
    // Busy is both the first and the last status, so seeing it at the end is not enough: the wait
    // also asks for four entries.
    ASSERT_TRUE(test::waitUntil([&] {
        return !seen.empty() && seen.back() == TeammatePresenceStatus::BUSY && seen.size() >= 4;
    }));
    EXPECT_EQ(seen, (std::vector<TeammatePresenceStatus>{
                        TeammatePresenceStatus::BUSY, TeammatePresenceStatus::OFFLINE,
                        TeammatePresenceStatus::AVAILABLE, TeammatePresenceStatus::BUSY}));
    EXPECT_EQ(bloc->state().teammates[1].presence, "Busy");
}

TEST_F(Teammates, SearchFiltersAndTheirFailures) {
    serve(120, 120);
    auto bloc = makeBloc();
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == TeammateStateKind::loaded; }));
    bloc->add(OnSearchTeammates{"Mate1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().searchQuery == "Mate1"; }));
    EXPECT_TRUE(bloc->isSearchActive());
    EXPECT_EQ(bloc->allTeammates().size(), 100u);  // a search never joins the accumulated list
    // Clearing the search is checked without a wait: the accumulated 100 come back within add,
    // without a new request.
    bloc->add(OnSearchTeammates{""});
    EXPECT_EQ(bloc->state().teammates.size(), 100u);
    EXPECT_EQ(bloc->state().searchQuery, "");
    bloc->add(UpdateTeamFilters{{Team{"a", "A"}, Team{"b", "B"}}, {"Admin"}});
    // The kind alone could still be "loaded" from the earlier list, so the wait also asks for
    // active filters.
    ASSERT_TRUE(test::waitUntil([&] {
        return bloc->state().kind == TeammateStateKind::loaded && bloc->hasActiveFilters();
    }));
    // Teams are sent by id, not by name, in the order they were given.
    EXPECT_EQ(service->calls.back().teamIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(service->calls.back().roles, (std::vector<std::string>{"Admin"}));
    EXPECT_TRUE(bloc->state().hasMore);
    // A failing filtered fetch does not leave the list loading.
    service->failNext = true;
    bloc->add(UpdateTeamFilters{{Team{"c", "C"}}, {}});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == TeammateStateKind::error; }));
    // From the error the tab's retry loads again (the accumulated list, at once).
    bloc->add(LoadTeammates{});
    EXPECT_EQ(bloc->state().kind, TeammateStateKind::loaded);
    // The retry drops the filter for team "c" as well, so the list shown is the unfiltered one.
    EXPECT_FALSE(bloc->hasActiveFilters());
}

// A list narrowed by a team pages through its own matches; the accumulated colleagues stay the
// unfiltered ones, so a reset shows them and pages on from them.
TEST_F(Teammates, AFilteredListPagesThroughItsOwnMatches) {
    serve(400, 400);
    auto bloc = makeBloc();
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == TeammateStateKind::loaded; }));
    // Two unfiltered pages come first so that the two lists' offsets differ: the filtered list's
    // second page starts at 100, while the accumulated list would continue at 200.
    bloc->add(LoadMoreTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 200u; }));
    bloc->add(UpdateTeamFilters{{Team{"a", "A"}}, {}});
    ASSERT_TRUE(test::waitUntil([&] {
        return bloc->state().kind == TeammateStateKind::loaded && bloc->hasActiveFilters();
    }));
    ASSERT_EQ(bloc->state().teammates.size(), 100u);
    bloc->add(LoadMoreTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 200u; }));
    EXPECT_EQ(service->calls.back().offset, 100) << "the filtered list's second page";
    EXPECT_EQ(service->calls.back().teamIds, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(bloc->state().hasMore);
    EXPECT_EQ(bloc->allTeammates().size(), 200u) << "matches stay out of the accumulated list";

    // The reset needs no wait: the 200 accumulated colleagues are shown at once, and the next page
    // is asked for at offset 200 without a team.
    bloc->add(LoadTeammates{});
    EXPECT_FALSE(bloc->hasActiveFilters());
    EXPECT_EQ(bloc->state().teammates.size(), 200u);
    bloc->add(LoadMoreTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().teammates.size() == 300u; }));
    EXPECT_EQ(service->calls.back().offset, 200);
    // No filter may be sent as an absent list or as an empty one; both pass.
    EXPECT_TRUE(service->calls.back().teamIds.value_or(std::vector<std::string>{}).empty());
}

TEST_F(Teammates, FirstLoadFailureIsAnErrorAndFiltersBeforeLoadAreIgnored) {
    auto bloc = makeBloc();
    // With no list loaded there is nothing to narrow, so the event leaves the state at initial.
    bloc->add(UpdateTeamFilters{{Team{"a", "A"}}, {}});
    EXPECT_EQ(bloc->state().kind, TeammateStateKind::initial);
    service->failNext = true;
    bloc->add(LoadTeammates{});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == TeammateStateKind::error; }));
    EXPECT_NE(bloc->state().message.find("internal error"), std::string::npos);
}

TEST_F(Teammates, DetailsFollowAFresherRecordOfTheSameColleague) {
    TeammateDetailBloc details;
    const Teammate shown = TeammateModel::fromUser(user(1)).toEntity();
    details.add(TeammateDetailLoadedEvent{shown});
    EXPECT_EQ(details.state().teammate, shown);
    const Teammate other = TeammateModel::fromUser(user(2)).toEntity();
    // refreshFrom only returns an event when the list holds a changed record of the shown
    // colleague; an identical one gives none. It does not change the state itself, so the caller
    // adds the event.
    EXPECT_FALSE(details.refreshFrom({shown, other}));
    EXPECT_FALSE(details.refreshFrom({other}));  // absent from the list: the shown one stays
    const Teammate busy = shown.copyWith("Busy", TeammatePresenceStatus::BUSY);
    // The changed record stands second in the list, so it has to be found by its id and not by its
    // place.
    const auto event = details.refreshFrom({other, busy});
    ASSERT_TRUE(event);
    details.add(*event);
    EXPECT_EQ(details.state().teammate->presenceStatus, TeammatePresenceStatus::BUSY);
}

TEST_F(Teammates, TeamsShowTheStoreThenTheSynchronisedList) {
    fixture.store().saveTeams({teams::RTeam{"old", "Old name"}, teams::RTeam{"gone", "Gone"}});
    // Against the stored teams, this answer renames "old", adds "n" and lacks "gone", one case
    // each for the merge.
    service->teams = {{"old", "New name"}, {"n", "North"}};
    TeamBloc bloc(fixture.store(), service);
    std::vector<TeamState> states;
    auto sub = bloc.listen([&](const TeamState& s) { states.push_back(s); });
    bloc.add(LoadTeams{});
    bloc.add(LoadTeams{});  // dropped while the first runs
    // Loading, the stored teams, then the synchronised ones.
    ASSERT_TRUE(test::waitUntil([&] { return states.size() == 3; }));
    EXPECT_EQ(states[0].kind, TeamStateKind::loading);
    EXPECT_EQ(states[1].teams.size(), 2u);
    // Keyed by id, so the comparison does not depend on the order of the teams.
    std::map<std::string, std::string> names;
    for (const auto& t : states[2].teams)
        names[t.id] = t.name;
    // The sync updates and adds by id but removes nothing: "gone" stays though the service no
    // longer lists it.
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {"gone", "Gone"}, {"n", "North"}, {"old", "New name"}}));
    EXPECT_EQ(fixture.store().getSyncStatus().isTeamSyncedOnce, true);
}

}  // namespace
}  // namespace vennari
