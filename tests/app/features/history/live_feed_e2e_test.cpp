// The live feed holder against the sandbox endpoint and the live-call stream: the exact
// variables of its page requests, paging that appends the next page, the filters, the
// one-second tick that re-emits the rows in their order, live-call events inserting, updating and
// removing rows, the queue agent's name landing in its own row, monitor/whisper/barge answers, and
// the CRM link that opens only as a web link.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/state/delay.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/graphql/simdjson.h"
#include "app/services/client.h"
#include "tests/app/features/history/history_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using Kind = LiveFeedState::Kind;

// One row of the endpoint's "liveCalls" fixture. All its ids come from i, so record(7, "PENDING")
// has the row id "rec-7" and the call id "live-7"; the checks on order go by the call id. The
// caller's name carries the number too, which the search test counts on.
Json record(int i, const std::string& status, const std::string& user = "u-2") {
    return Json{{"id", "rec-" + std::to_string(i)},
                {"callId", "live-" + std::to_string(i)},
                {"userCallDataId", "ucd-" + std::to_string(i)},
                {"userId", user},
                {"status", status},
                {"direction", "INBOUND"},
                {"callType", "external"},
                {"duration", 10},
                {"createdAt", "2026-12-16T10:00:00.000Z"},
                {"answeredAt", "2026-12-16T10:00:03.000Z"},
                {"callerName", "Caller " + std::to_string(i)},
                {"callerPhoneNumber", "+14155552000"},
                {"calleePhoneNumber", "+14155550100"},
                {"user", {{"id", user}, {"firstName", "Agent"}, {"role", "AGENT"}}}};
}

// Ringing rows come first, numbered from 0, and talking rows follow from 1000, so the two groups
// share no ids while there are at most 1000 ringing ones. The expected orders, such as "live-0"
// first and "live-149" last, rest on this sequence.
Json liveFixture(int pending, int inProgress) {
    Json rows = Json::array();
    for (int i = 0; i < pending; ++i)
        rows.push_back(record(i, "PENDING"));
    // Odd rows belong to the signed-in user and even ones to "u-3". With four talking calls, 1001
    // and 1003 are the user's own, which is where the two rows of the My Calls case come from.
    for (int i = 0; i < inProgress; ++i)
        rows.push_back(record(1000 + i, "IN_PROGRESS", i % 2 ? "u-1" : "u-3"));
    return rows;
}

// Builds the raw JSON of one live-call event. The access rule starts as ALLOW_ALL so that another
// user's call reaches the list unless a test tightens it. The user's id stands both at the top and
// in the metadata, and "Agent " plus that id is the name a listed row shows, for example "Agent
// u-6".
Json event(const std::string& type, const std::string& callId, const std::string& user,
           std::optional<int> response = std::nullopt) {
    Json e{{"eventType", type},
           {"userId", user},
           {"callType", "External"},
           {"direction", "inbound"},
           {"vennariMetadata",
            {{"vennari_user_id", user},
             {"first_last_name", "Agent " + user},
             {"call_and_sms_logs_access", {{"accessType", "ALLOW_ALL"}}}}},
           {"callData",
            {{"callId", callId},
             {"callScope", "external"},
             {"numberFrom", "+14155553000"},
             {"numberTo", "+14155550100"},
             {"createdOn", "2026-12-16 10:00:00.000000"},
             {"answeredOn", "2026-12-16 10:00:05.000000"}}}};
    // Without a response the key is left out altogether, not sent as null.
    if (response)
        e["response"] = *response;
    return e;
}

class LiveFeedWorld : public HistoryWorld {
protected:
    // The holder is closed and destroyed before the base class takes its world down, because it
    // was built on that world's context. The pointer is still null if a test ended before start().
    void TearDown() override {
        if (bloc)
            bloc->close();
        bloc.reset();
        HistoryWorld::TearDown();
    }
    // Builds a holder from the current filter and ports, so a test sets its ports first. Assigning
    // the pointer builds the new holder before the old one is destroyed, which is why a test that
    // starts again closes the old one beforehand. The recorded states are not cleared here; a test
    // that starts twice and reads them does that itself.
    void start(std::shared_ptr<LiveFeedFetchUseCase> useCase = nullptr) {
        bloc = std::make_unique<LiveFeedBloc>(context, filter, useCase, ports);
        states = bloc->listen([this](const LiveFeedState& s) { seen.push_back(s); });
    }
    // Looks for a state of this kind from a given index on. Tests note seen.size() before an
    // action and pass it here, otherwise a loaded state left by an earlier step would end the wait
    // at once.
    bool saw(Kind kind, size_t from = 0) const {
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].kind == kind)
                return true;
        return false;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& f : bloc->state().liveFeeds)
            out.push_back(f.callId);
        return out;
    }

    // Declared before the holder that is built on it, so it is destroyed after it.
    LiveFeedFilterBloc filter;
    LiveFeedPorts ports;
    std::unique_ptr<LiveFeedBloc> bloc;
    std::vector<LiveFeedState> seen;
    // Declared last so that it goes first: its callback appends to the recorded states, which must
    // still exist while it is subscribed.
    Subscription states;
};

TEST_F(LiveFeedWorld, FetchThenLoadMoreAppendsTheNextPage) {
    load({{"liveCalls", liveFixture(150, 0)}});
    start();
    bloc->add(FetchLiveFeedEvent{});
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::loaded); }, 10s));
    ASSERT_EQ(seen.front().kind, Kind::loading);
    EXPECT_EQ(bloc->state().liveFeeds.size(), 100u);
    // One fetch makes exactly one request. The text below is compared whole, so an extra, missing
    // or reordered key fails the check as well as a wrong value.
    ASSERT_EQ(variablesOf("liveCalls").size(), 1u);
    EXPECT_EQ(variablesOf("liveCalls")[0].dump(),
              R"({"input":{"status":["pending","in_progress"],"limit":100,"offset":1}})");

    bloc->add(LiveFeedLoadMoreEvent{});
    ASSERT_TRUE(waitUntil([&] { return bloc->state().liveFeeds.size() == 150; }, 10s));
    // The offset counts pages from 1, not rows. Of 150 rows page 1 brings 100 and page 2 the other
    // 50, so the second request says 2 and not 100.
    EXPECT_EQ(variablesOf("liveCalls")[1]["input"]["offset"], 2);
    EXPECT_EQ(bloc->state().liveFeeds.front().callId, "live-0");
    EXPECT_EQ(bloc->state().liveFeeds.back().callId, "live-149");
    EXPECT_EQ(bloc->state().kind, Kind::loaded);

    // An empty page changes nothing and is asked for again.
    for (int expected : {3, 3}) {
        // Two pages hold all 150 rows, so page 3 is empty. The page number moves on only when rows
        // came, hence 3 is expected both times. Counting the requests beforehand makes the wait
        // end on this round's request.
        const size_t before = variablesOf("liveCalls").size();
        bloc->add(LiveFeedLoadMoreEvent{});
        ASSERT_TRUE(waitUntil([&] { return variablesOf("liveCalls").size() == before + 1; }));
        EXPECT_EQ(variablesOf("liveCalls").back()["input"]["offset"], expected);
    }
    // The loop above waited only for the requests to arrive, so their answers may still be under
    // way. Without this barrier an unchanged row count would prove nothing.
    settle();
    EXPECT_EQ(bloc->state().liveFeeds.size(), 150u);
}

TEST_F(LiveFeedWorld, FiltersChooseWaitingOngoingAndOwnCalls) {
    load({{"liveCalls", liveFixture(3, 4)}});
    start();
    // Each pick tells the filter holder first and the feed second, so the choice already stands
    // when the feed starts its reload.
    struct Case {
        std::function<void()> pick;
        size_t rows;
        std::string userIds;
    };
    const std::vector<Case> cases{
        {[&] {
             filter.add(OnWaitingLiveFeedFilterEvent{});
             bloc->add(WaitingFilterLiveFeedEvent{});
         },
         3, "null"},
        {[&] {
             filter.add(OnGoingLiveFeedFilterEvent{});
             bloc->add(OnGoingFilterLiveFeedEvent{});
         },
         4, "null"},
        {[&] {
             filter.add(OnMyCallsLiveFeedFilterEvent{});
             bloc->add(MyCallsFilterLiveFeedEvent{});
         },
         2, R"(["u-1"])"},
    };
    for (const auto& c : cases) {
        // Both marks are taken before the pick: one finds the first request it causes, the other
        // keeps the loaded state of the previous case from ending the wait.
        const size_t before = variablesOf("liveCalls").size();
        const size_t from = seen.size();
        c.pick();
        ASSERT_TRUE(waitUntil([&] { return saw(Kind::loaded, from); }, 10s));
        EXPECT_EQ(bloc->state().liveFeeds.size(), c.rows);
        const Json sent = variablesOf("liveCalls")[before]["input"];
        // A missing key and an explicit null both read as "null" here: either way the request is
        // not narrowed to certain users. Only My Calls sends a list, holding the signed-in user
        // alone.
        EXPECT_EQ(sent.contains("userIds") ? sent["userIds"].dump() : "null", c.userIds);
    }
    // Nothing on the service: a reset state.
    load({{"liveCalls", Json::array()}});
    // An empty first page is announced as a reset and not as loaded, so the wait below looks for
    // that kind, counted from this point.
    const size_t from = seen.size();
    bloc->add(AllFilterLiveFeedEvent{});
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::reset, from); }, 10s));
}

// A use case whose first page answers two seconds late on the fake clock and every later one at
// once: two ringing and two talking calls each time.
class LateFirstPageUseCase : public LiveFeedFetchUseCase {
public:
    // The fetch is overridden and answers by itself, so the base class is given null.
    explicit LateFirstPageUseCase(Clock& clock) : LiveFeedFetchUseCase(nullptr), _clock(clock) {}
    QCoro::Task<std::vector<LiveFeed>> fetchLiveFeed(int, std::optional<std::string>,
                                                     std::optional<std::string>) override {
        // The count goes up before the coroutine suspends. The second call, made while the first
        // still waits, therefore sees 2 and answers at once, which puts the answers in the reverse
        // order of the requests.
        if (++asked == 1)
            co_await delay(_clock, std::chrono::seconds(2));
        std::vector<LiveFeed> page;
        // The page ignores the arguments and always mixes ringing and talking calls. A list of
        // talking calls only can thus come about only if the holder sorts out the rest itself. The
        // ids run from "late-0" to "late-3" and are the same in each answer.
        for (const char* status : {"PENDING", "PENDING", "IN_PROGRESS", "IN_PROGRESS"}) {
            LiveFeed entry;
            entry.callId = "late-" + std::to_string(page.size());
            entry.direction = "INBOUND";
            entry.callIdDirection = entry.callId + "inbound";
            entry.status = status;
            entry.userId = "u-2";
            page.push_back(entry);
        }
        co_return page;
    }
    int asked = 0;
    Clock& _clock;
};

TEST_F(LiveFeedWorld, AFirstPageAnsweredAfterTheUserChoseAnotherFilterIsDropped) {
    auto useCase = std::make_shared<LateFirstPageUseCase>(clock);
    start(useCase);
    // The check for an empty list matters: all_of is true for no elements, so a list that was
    // wrongly emptied would pass.
    const auto allTalking = [&](const std::vector<LiveFeed>& list) {
        return !list.empty() && std::all_of(list.begin(), list.end(),
                                            [](const LiveFeed& f) { return f.isInProgress(); });
    };
    // Waiting is chosen, then Ongoing before Waiting's page has come.
    filter.add(OnWaitingLiveFeedFilterEvent{});
    bloc->add(WaitingFilterLiveFeedEvent{});
    filter.add(OnGoingLiveFeedFilterEvent{});
    bloc->add(OnGoingFilterLiveFeedEvent{});
    // The fake clock has not moved yet, so Waiting's page is still held back and the loaded state
    // can only come from Ongoing's.
    ASSERT_TRUE(waitUntil([&] { return useCase->asked == 2 && saw(Kind::loaded); }));
    ASSERT_TRUE(allTalking(bloc->state().liveFeeds));

    // Waiting's page comes late: the Ongoing list stays, also on the next tick.
    const size_t from = seen.size();
    // Three seconds go past the two-second delay, so the late answer arrives and there is still
    // time for a tick, which would show the wrong rows if the answer had been stored.
    advance(3s);
    for (size_t i = from; i < seen.size(); ++i)
        EXPECT_TRUE(allTalking(seen[i].liveFeeds)) << "state " << i;
    // The holder's own list is checked besides the emitted states. The tick looked for next shows
    // that states were emitted at all, so the loop above had something to check.
    EXPECT_TRUE(allTalking(bloc->liveFeeds()));
    EXPECT_TRUE(saw(Kind::timerUpdate, from));
}

TEST_F(LiveFeedWorld, SearchSendsItsTextAndLoadMoreKeepsIt) {
    load({{"liveCalls", liveFixture(120, 2)}});
    start();
    // Only the filter holder is told, not the feed, so no page is asked for yet and the search
    // below makes the first request. That request still names both statuses: the Waiting choice is
    // applied to the rows that come back.
    filter.add(OnWaitingLiveFeedFilterEvent{});
    bloc->add(OnSearchLiveFeedEvent{"caller 1"});
    // Nothing has let the event loop run since the event was added, so the loading state must be
    // set within add() itself.
    EXPECT_EQ(bloc->state().kind, Kind::loading);
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::loaded); }, 10s));
    EXPECT_EQ(
        variablesOf("liveCalls")[0].dump(),
        R"({"input":{"search":"caller 1","status":["pending","in_progress"],"limit":100,"offset":1}})");
    // "Caller 1", "Caller 10".."19", "Caller 100".."119" ring; the two talking calls are left
    // out under Waiting.
    EXPECT_EQ(bloc->state().liveFeeds.size(), 31u);
    for (const auto& f : bloc->state().liveFeeds)
        EXPECT_TRUE(f.isPending()) << f.callId;

    bloc->add(LiveFeedLoadMoreEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("liveCalls").size() == 2; }, 10s));
    // Loading more has to carry the search text along, or page 2 would bring rows that do not
    // match what the user typed.
    EXPECT_EQ(variablesOf("liveCalls")[1]["input"]["search"], "caller 1");
    EXPECT_EQ(variablesOf("liveCalls")[1]["input"]["offset"], 2);

    const size_t from = seen.size();
    bloc->add(OnSearchLiveFeedEvent{"nobody"});
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::reset, from); }, 10s));
    EXPECT_TRUE(bloc->liveFeeds().empty());
}

TEST_F(LiveFeedWorld, TicksEverySecondWithTheRowsInTheirOrder) {
    load({{"liveCalls", liveFixture(3, 2)}});
    start();
    // The holder runs but has fetched nothing, so three seconds pass without a state. Ticks depend
    // on there being entries to show a duration for.
    advance(3s);
    EXPECT_TRUE(seen.empty()) << "no entries, no ticks";
    bloc->add(FetchLiveFeedEvent{});
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::loaded); }, 10s));
    const std::vector<std::string> order = ids();
    std::vector<DateTime> ticks;
    for (int second = 0; second < 3; ++second) {
        const size_t from = seen.size();
        // The second is taken in a single step, not in the default steps of 100 milliseconds, so
        // each round of the loop stands for one tick.
        advance(1s, 1s);
        ASSERT_TRUE(waitUntil([&] { return seen.size() > from; }));
        ASSERT_EQ(seen.back().kind, Kind::timerUpdate);
        // The tick's time is an optional, read only after the kind has been checked to be a timer
        // update.
        ticks.push_back(*seen.back().tickTime);
        EXPECT_EQ(ids(), order);
    }
    EXPECT_LT(ticks[0], ticks[1]);
    EXPECT_LT(ticks[1], ticks[2]);
    // Signed out: the ticks stop even though entries remain.
    ServiceClient::isLoggedIn = false;
    const size_t from = seen.size();
    advance(3s, 1s);
    EXPECT_EQ(seen.size(), from);
}

TEST_F(LiveFeedWorld, LiveEventsInsertUpdateAndRemoveRows) {
    load({{"liveCalls", liveFixture(2, 0)}});
    start();
    bloc->add(FetchLiveFeedEvent{});
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::loaded); }, 10s));

    // Under Ongoing a ringing call is not added; under All it is, at the top.
    filter.add(OnGoingLiveFeedFilterEvent{});
    liveCalls.add(liveCall(event("call_initiated", "ring-1", "u-9")));
    // Queued work gets a chance to run before the test concludes that the ringing call was not
    // added.
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(), (std::vector<std::string>{"live-0", "live-1"}));
    filter.add(OnAllLiveFeedFilterEvent{});
    liveCalls.add(liveCall(event("call_initiated", "ring-2", "u-9")));
    // From here on the state is read straight after the event, with no wait: an event on the
    // stream is handled within the add() call.
    EXPECT_EQ(bloc->state().kind, Kind::waiting);
    EXPECT_EQ(ids(), (std::vector<std::string>{"ring-2", "live-0", "live-1"}));

    // Answered: the row is replaced where it stands.
    liveCalls.add(liveCall(event("call_resolved", "ring-2", "u-9", 200)));
    EXPECT_EQ(bloc->state().kind, Kind::inProgress);
    EXPECT_EQ(ids(), (std::vector<std::string>{"ring-2", "live-0", "live-1"}));
    // A row changed by a live event carries the event's type as its status, whereas a fetched row
    // has a word such as "IN_PROGRESS". Code that reads the status has to know both forms.
    EXPECT_EQ(bloc->state().liveFeeds.front().status, "call_resolved");
    // A dialler's answer changes nothing.
    Json dialler = event("call_resolved", "ring-3", "u-9", 200);
    // The answer is 200 and the call is not listed, just like the queue call of a later test,
    // which does enter the list. The initiator is what keeps this one out.
    dialler["initiator"] = "Dialer";
    liveCalls.add(liveCall(dialler));
    EXPECT_EQ(ids().size(), 3u);
    // Answered call not listed, response other than 200: nothing.
    liveCalls.add(liveCall(event("call_resolved", "ring-4", "u-9", 486)));
    EXPECT_EQ(ids().size(), 3u);

    liveCalls.add(liveCall(event("call_ended", "ring-2", "u-9")));
    EXPECT_EQ(bloc->state().kind, Kind::removed);
    EXPECT_EQ(ids(), (std::vector<std::string>{"live-0", "live-1"}));
}

TEST_F(LiveFeedWorld, VisibilityFollowsTheAccessRuleAndTheRole) {
    // The role is set before the holder starts. As a supervisor the user sees another agent's call
    // under the DEFAULT rule only when named among that agent's team supervisors.
    storedUser = StoredUserFacts{kUserId, "SUPERVISOR"};
    start();
    struct Case {
        std::string access;
        std::string user;
        Json supervisors;
        bool visible;
    };
    const std::vector<Case> cases{
        {"ALLOW_ALL", "u-7", Json::array(), true},
        {"SELF", "u-7", Json::array(), false},
        {"DEFAULT", "u-7", Json::array({{{"supervisorId", "u-5"}}}), false},
        {"DEFAULT", "u-7", Json::array({{{"supervisorId", "u-1"}}}), true},
        {"SELF", "u-1", Json::array(), true},  // the user's own call enters whatever the rule
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a call id of its own, "vis-0", "vis-1" and so on, so a visible call adds
        // a row instead of replacing an earlier one.
        Json e = event("call_initiated", "vis-" + std::to_string(n++), c.user);
        e["vennariMetadata"]["call_and_sms_logs_access"]["accessType"] = c.access;
        e["vennariMetadata"]["teams"] = c.supervisors;
        // Rows stay from case to case, so the size is compared with the one just before the event.
        // Over the five cases it goes 1, 1, 1, 2, 3.
        const size_t before = bloc->liveFeeds().size();
        liveCalls.add(liveCall(e));
        EXPECT_EQ(bloc->liveFeeds().size(), before + (c.visible ? 1 : 0)) << c.access << c.user;
    }
}

// A use case whose user look-up answers on the fake clock, so that the list can change while
// the agent's name is on its way.
class SlowUserUseCase : public LiveFeedFetchUseCase {
public:
    SlowUserUseCase(Clock& clock) : LiveFeedFetchUseCase(nullptr), _clock(clock) {}
    QCoro::Task<std::vector<LiveFeed>> fetchLiveFeed(int, std::optional<std::string>,
                                                     std::optional<std::string>) override {
        // The fetched page is always empty, so the rows in this test come from live events alone.
        co_return std::vector<LiveFeed>{};
    }
    QCoro::Task<std::optional<graphql::User>> fetchUser(std::string userId) override {
        // The wait is on the fake clock: the name stays away until the test moves time on by two
        // seconds, and events can be slipped in before that.
        co_await delay(_clock, std::chrono::seconds(2));
        Json user{{"__typename", "User"},
                  {"id", userId},
                  {"firstName", "Quinn"},
                  {"lastName", "Agent"},
                  {"email", "q@x.test"},
                  {"role", "AGENT"},
                  {"extension", "204"},
                  {"phoneNumbers", Json::array()},
                  {"createdAt", "2026-01-01T00:00:00.000Z"},
                  {"credentials", Json::array()}};
        co_return graphql::User::fromJson(user);
    }
    Clock& _clock;
};

TEST_F(LiveFeedWorld, TheQueueAgentsNameGoesIntoItsOwnRow) {
    start(std::make_shared<SlowUserUseCase>(clock));
    Json answered = event("call_resolved", "queue-call", "u-4", 200);
    answered["callType"] = "Queue";
    answered["callData"]["interactionId"] = "int-77";
    answered["callData"]["queueName"] = "Support";
    liveCalls.add(liveCall(answered));
    ASSERT_EQ(ids(), std::vector<std::string>{"queue-call"});
    // Until the look-up answers, the row shows this placeholder as its name.
    EXPECT_EQ(bloc->liveFeeds().front().callerName, "Queue Member");

    // Two more calls ring before the name arrives: the queue row is no longer first.
    liveCalls.add(liveCall(event("call_initiated", "other-1", "u-5")));
    liveCalls.add(liveCall(event("call_initiated", "other-2", "u-6")));
    ASSERT_EQ(ids(), (std::vector<std::string>{"other-2", "other-1", "queue-call"}));
    advance(2s);
    // The answer must be put in by the call it belongs to. The queue row was at index 0 when the
    // look-up began and is at index 2 now, so a remembered position would rename "other-2".
    ASSERT_TRUE(waitUntil([&] { return bloc->liveFeeds()[2].callerName == "Quinn Agent"; }));
    // The agent has no phone numbers in the answer above, and the row's number becomes the
    // extension.
    EXPECT_EQ(bloc->liveFeeds()[2].callerPhoneNumber, "204");
    EXPECT_EQ(bloc->liveFeeds()[2].userRole, "AGENT");
    EXPECT_EQ(bloc->liveFeeds()[0].callerName, "Agent u-6");
    // The name comes with an in-progress state (the one-second tick may follow it at once).
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const LiveFeedState& s) {
        return s.kind == Kind::inProgress && s.liveFeeds.size() == 3 &&
               s.liveFeeds[2].callerName == "Quinn Agent";
    }));

    // A row that went while its name was on its way is not brought back.
    Json again = answered;
    // A new call id and a new interaction id make this a second queue call with its own row, not
    // an update of the first.
    again["callData"]["callId"] = "queue-2";
    again["callData"]["interactionId"] = "int-78";
    liveCalls.add(liveCall(again));
    liveCalls.add(liveCall(event("call_ended", "queue-2", "u-4")));
    // The look-up was begun before the call ended and answers now, when its row is gone. The
    // barrier after it gives a wrongly restored row time to appear.
    advance(2s);
    settle();
    EXPECT_EQ(ids(), (std::vector<std::string>{"other-2", "other-1", "queue-call"}));
}

TEST_F(LiveFeedWorld, MonitorWhisperBargeAnswers) {
    load({{"liveCalls", liveFixture(1, 0)}});
    start();
    bloc->add(FetchLiveFeedEvent{});
    ASSERT_TRUE(waitUntil([&] { return saw(Kind::loaded); }, 10s));
    const LiveFeed entry = bloc->state().liveFeeds.front();

    bloc->add(MWBLiveFeedEvent{entry, "Whisper"});
    // The fake clock stands still here, so no tick can follow and the last two states are the
    // result and the return to the initial state.
    ASSERT_TRUE(waitUntil([&] { return seen.back().kind == Kind::mwbInitial; }, 10s));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2].kind, Kind::mwbResult);
    EXPECT_TRUE(seen[seen.size() - 2].success);
    // The request names the row's call id, "live-0", not its record id "rec-0", and the mode is
    // sent in capitals whatever the case it was asked for in.
    const Json sent = variablesOf("initiateMWB").back()["input"];
    EXPECT_EQ(sent["destCallId"], "live-0");
    EXPECT_EQ(sent["mode"], "WHISPER");
    EXPECT_EQ(sent["managerId"], "u-1");
    EXPECT_EQ(sent["callerIdName"], "Agent");

    // A refusal gives the service's reason; one without a reason, or a request that failed on
    // its way, is a failure all the same (the supervisor's alert is not left waiting for a call).
    struct Failure {
        const char* name;
        Json answer;
        std::string message;
    };
    // The three answers differ in how they fail: a refusal with a reason, a refusal with an empty
    // error list, and a request that fails as such. Only the first has a text to pass on; the
    // other two must fall back to the holder's own.
    const std::vector<Failure> failures{
        {"refused",
         {{"results",
           {{"initiateMWB",
             {{"success", false},
              {"errors", Json::array({{{"code", "BAD_REQUEST"}, {"message", "Call ended"}}})}}}}}},
         "Call ended"},
        {"refused without a reason",
         {{"results", {{"initiateMWB", {{"success", false}, {"errors", Json::array()}}}}}},
         "The barge request could not be sent"},
        {"failed", {{"fail", Json::array({"initiateMWB"})}}, "The barge request could not be sent"},
    };
    for (const auto& f : failures) {
        Json fixture = f.answer;
        // Loading replaces the whole fixture, so the list of calls has to be put in again for each
        // case.
        fixture["liveCalls"] = liveFixture(1, 0);
        load(fixture);
        const size_t from = seen.size();
        bloc->add(MWBLiveFeedEvent{entry, "Barge"});
        // Two states are awaited because a failure, too, must be followed by the return to the
        // initial state.
        ASSERT_TRUE(waitUntil([&] { return seen.size() >= from + 2; }, 10s)) << f.name;
        EXPECT_EQ(seen[from].kind, Kind::mwbResult) << f.name;
        EXPECT_FALSE(seen[from].success) << f.name;
        EXPECT_EQ(seen[from].message, f.message) << f.name;
        EXPECT_EQ(seen[from + 1].kind, Kind::mwbInitial) << f.name;
        EXPECT_EQ(variablesOf("initiateMWB").back()["input"]["mode"], "BARGE") << f.name;
    }
}

TEST_F(LiveFeedWorld, TheCrmLinkOpensOnlyAsAWebLink) {
    std::vector<std::string> opened;
    ports.shouldOpenCrmDeeplinkForDirection = [](bool) { return true; };
    ports.openCrmDeeplink = [&](const LiveFeedContact& c, bool) {
        opened.push_back(c.deeplinkUrl);
    };
    start();
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://crm.example.test/contact/1", true},
        {"HTTP://crm.example.test/contact/2", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"vennari://dial?number=1", false},
        {"crm.example.test/contact/3", false},
        {"https://", false},
    };
    for (const auto& [url, open] : cases) {
        opened.clear();
        bloc->checkAndOpenDeeplink(LiveFeedContact{"c-1", "lead", url}, "Deskphone", true);
        EXPECT_EQ(opened.size(), open ? 1u : 0u) << url;
    }
    // Not for a direction the settings leave out.
    ports.shouldOpenCrmDeeplinkForDirection = [](bool inbound) { return !inbound; };
    // The holder is closed and started again so that it runs with the replaced port. The last
    // argument of the calls below is the direction that port is asked about: true for inbound is
    // now refused and false for outbound passes.
    bloc->close();
    start();
    opened.clear();
    const LiveFeedContact contact{"c-1", "lead", "https://crm.example.test/contact/1"};
    bloc->checkAndOpenDeeplink(contact, "Deskphone", true);
    EXPECT_TRUE(opened.empty());
    bloc->checkAndOpenDeeplink(contact, "Deskphone", false);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(LiveFeedWorld, TheUsersOwnCallIsTrackedAndReset) {
    start();
    liveCalls.add(liveCall(event("call_initiated", "mine-1", kUserId)));
    ASSERT_TRUE(bloc->userOngoingLiveFeed());
    EXPECT_EQ(bloc->userOngoingLiveFeed()->callId, "mine-1");
    // A reset that names another call leaves the entry alone, so a late reset for an earlier call
    // cannot drop the current one.
    bloc->resetUserOngoingLiveFeed("another-call");
    EXPECT_TRUE(bloc->userOngoingLiveFeed());
    bloc->resetUserOngoingLiveFeed("mine-1");
    EXPECT_FALSE(bloc->userOngoingLiveFeed());
    // After the reset a further event of the same call makes it the tracked one again. The reset
    // with an empty id clears it only because the second argument is true.
    liveCalls.add(liveCall(event("call_resolved", "mine-1", kUserId, 200)));
    ASSERT_TRUE(bloc->userOngoingLiveFeed());
    bloc->resetUserOngoingLiveFeed("", true);
    EXPECT_FALSE(bloc->userOngoingLiveFeed());
}

// The consent banner as the shell would show it: the answer is given by the test.
struct ConsentBanner {
    std::vector<std::string> messages;
    std::function<void(LiveFeedConsent)> answer;
    int dismissed = 0;
    // The ports keep a pointer to this banner, so it must not be moved or copied once attached.
    // The answer callback is stored and not called, which lets a test look at the holder while the
    // question is still open.
    void attach(LiveFeedPorts& ports) {
        ports.companyConsentMessage = [] { return std::string("May we record this call?"); };
        ports.showCallConsentDialog = [this](const std::string& message,
                                             std::function<void(LiveFeedConsent)> a) {
            messages.push_back(message);
            answer = std::move(a);
            return true;
        };
        ports.dismissCallConsentDialog = [this] { ++dismissed; };
    }
};

// The call id is the same for each type, so these events tell the life of one call. The device
// block is what event() lacks; its type reads "softphone" even for the desk phone, so that word
// alone does not tell the two apart.
Json deskPhoneEvent(const std::string& type, std::optional<int> response = std::nullopt) {
    Json e = event(type, "desk-1", HistoryWorld::kUserId, response);
    e["device"] = {{"type", "softphone"}, {"phoneType", "Yealink"}};
    e["callData"]["nameFrom"] = "Rita Remote";
    return e;
}

TEST_F(LiveFeedWorld, TheAgentsDeskPhoneCallAsksForConsentStartsItsRecordingAndOpensItsNotes) {
    storedUser = StoredUserFacts{kUserId, "AGENT"};
    struct Case {
        LiveFeedConsent answer;
        std::optional<bool> consent;  // kept for the notes panel; none after a dismissal
    };
    for (const Case& c : {Case{LiveFeedConsent::yes, true}, Case{LiveFeedConsent::no, false},
                          Case{LiveFeedConsent::dismiss, std::nullopt}}) {
        ConsentBanner banner;
        std::vector<bool> shown;  // the card's lowered flag, per showing
        int hidden = 0;
        std::vector<bool> toCalls;  // per hiding: whether the calls tab is shown then
        std::vector<DeskPhoneRecordingRequest> recordings;
        std::vector<std::optional<bool>> notes;
        // Drops the previous run's callbacks, which refer to variables that ended with that run.
        ports = {};
        banner.attach(ports);
        ports.recordingConsentNeeded = [] { return true; };
        ports.isNoteLocationSoftPhone = [] { return true; };
        ports.showDeskPhoneBanner = [&](const LiveFeed&, const OptText&, bool lowered) {
            shown.push_back(lowered);
        };
        ports.hideDeskPhoneBanner = [&](bool calls) {
            ++hidden;
            toCalls.push_back(calls);
        };
        ports.startDeskphoneCallRecording = [&](const DeskPhoneRecordingRequest& r) {
            recordings.push_back(r);
        };
        ports.openDeskPhoneNotes = [&](const LiveFeed& entry, const OptText&,
                                       std::optional<bool> consent) {
            EXPECT_EQ(entry.callId, "desk-1");
            notes.push_back(consent);
        };
        // The holder of the previous run is closed first, or two of them would hear the events
        // below.
        if (bloc)
            bloc->close();
        seen.clear();
        start();

        liveCalls.add(liveCall(deskPhoneEvent("call_initiated")));
        ASSERT_TRUE(bloc->deskPhoneLiveFeed());
        EXPECT_TRUE(shown.empty()) << "a ringing desk phone shows no card yet";
        EXPECT_TRUE(banner.messages.empty());

        liveCalls.add(liveCall(deskPhoneEvent("call_resolved", 200)));
        EXPECT_TRUE(bloc->isDeskPhoneCallOngoing());
        EXPECT_TRUE(bloc->isAdjustTopPadding());
        EXPECT_EQ(shown, std::vector<bool>{true}) << "lowered under the consent banner";
        ASSERT_EQ(banner.messages, std::vector<std::string>{"May we record this call?"});
        banner.answer(c.answer);
        EXPECT_EQ(bloc->deskPhoneRecordingConsent(), c.consent);
        // This asks whether there was an answer, not whether it was yes. A no is an optional that
        // holds false, so it also leads to one recording request, with consentGranted false. Only
        // a dismissal leaves the optional empty.
        if (c.consent) {
            ASSERT_EQ(recordings.size(), 1u);
            EXPECT_EQ(recordings[0].callId, "desk-1");
            EXPECT_EQ(recordings[0].contactName, "Rita Remote");
            EXPECT_EQ(recordings[0].contactNumber, bloc->deskPhoneLiveFeed()->calleePhoneNumber);
            EXPECT_EQ(recordings[0].consentGranted, *c.consent);
        } else {
            EXPECT_TRUE(recordings.empty()) << "a dismissed banner starts nothing";
        }

        // The end of the call passes the kept answer on to the notes and takes the banner down,
        // even when it has been answered already.
        liveCalls.add(liveCall(deskPhoneEvent("call_ended")));
        EXPECT_EQ(notes, std::vector<std::optional<bool>>{c.consent});
        EXPECT_EQ(hidden, 1);
        EXPECT_EQ(toCalls, std::vector<bool>{true}) << "no softphone call: the calls tab shows";
        EXPECT_EQ(banner.dismissed, 1);
        EXPECT_FALSE(bloc->isDeskPhoneCallOngoing());
        // The notes panel's save forgets the desk-phone call and its answer.
        bloc->add(UserLiveFeedResetEvent{});
        // Call and answer are forgotten together, so the next desk-phone call cannot start with
        // this one's consent.
        EXPECT_FALSE(bloc->deskPhoneLiveFeed());
        EXPECT_FALSE(bloc->deskPhoneRecordingConsent());
        // The call's end brought again (a later update of its record) leaves the saved notes shut.
        liveCalls.add(liveCall(deskPhoneEvent("call_ended")));
        EXPECT_EQ(notes.size(), 1u);
    }
}

// A desk-phone call that ends while a softphone call is up opens its notes but leaves the page
// where it is: the calls tab is shown only when no softphone call is live.
TEST_F(LiveFeedWorld, ADeskPhoneCallsEndLeadsToTheCallsTabOnlyWithNoSoftphoneCallUp) {
    storedUser = StoredUserFacts{kUserId, "AGENT"};
    for (int softphoneCalls : {0, 1, 2}) {
        SCOPED_TRACE(softphoneCalls);
        std::vector<bool> toCalls;
        int notes = 0;
        ports = {};
        ports.isNoteLocationSoftPhone = [] { return true; };
        // The count is read through a reference when the port is called. None up gives true for
        // the calls tab; one or two give false. The consent ports stay empty in this test, so the
        // holder must get from the answer to the notes without them.
        ports.liveCallsNotEnded = [&] { return softphoneCalls; };
        ports.hideDeskPhoneBanner = [&](bool calls) { toCalls.push_back(calls); };
        ports.openDeskPhoneNotes = [&](const LiveFeed&, const OptText&, std::optional<bool>) {
            ++notes;
        };
        if (bloc)
            bloc->close();
        seen.clear();
        start();
        liveCalls.add(liveCall(deskPhoneEvent("call_initiated")));
        liveCalls.add(liveCall(deskPhoneEvent("call_resolved", 200)));
        liveCalls.add(liveCall(deskPhoneEvent("call_ended")));
        EXPECT_EQ(notes, 1);
        EXPECT_EQ(toCalls, std::vector<bool>{softphoneCalls == 0});
    }
}

// What a note that names no contact falls back to: the user's own softphone call while it goes
// on, and only when asked for that call (or for no call in particular); never a desk phone's
// call, whose notes have their own panel, nor a call that has ended.
TEST_F(LiveFeedWorld, TheOwnSoftphoneCallIsTheUsersLiveSoftphoneEntryOfThatCallOnly) {
    storedUser = StoredUserFacts{kUserId, "AGENT"};
    start();
    // With no call tracked, the empty id, which stands for no particular call, finds nothing.
    EXPECT_FALSE(bloc->ownSoftphoneCall(""));
    // An answered event is enough to make the call the user's own, with no ringing event before
    // it.
    liveCalls.add(liveCall(event("call_resolved", "soft-1", kUserId, 200)));
    ASSERT_TRUE(bloc->ownSoftphoneCall("soft-1"));
    EXPECT_EQ(bloc->ownSoftphoneCall("soft-1")->callId, "soft-1");
    EXPECT_TRUE(bloc->ownSoftphoneCall(""));
    EXPECT_FALSE(bloc->ownSoftphoneCall("soft-2")) << "another call's notes";

    // A desk-phone call of the user's coming in after it is not the softphone's.
    liveCalls.add(liveCall(deskPhoneEvent("call_resolved", 200)));
    // The desk-phone call has taken the place of the tracked entry. Even the question for no
    // particular call gets nothing then, rather than the earlier "soft-1".
    EXPECT_FALSE(bloc->ownSoftphoneCall(""));
    EXPECT_FALSE(bloc->ownSoftphoneCall("desk-1"));
    // Nor once the notes' save has let the desk-phone call go.
    bloc->add(UserLiveFeedResetEvent{});
    EXPECT_FALSE(bloc->ownSoftphoneCall(""));
    EXPECT_FALSE(bloc->ownSoftphoneCall("desk-1"));

    liveCalls.add(liveCall(event("call_resolved", "soft-2", kUserId, 200)));
    EXPECT_TRUE(bloc->ownSoftphoneCall("soft-2"));
    liveCalls.add(liveCall(event("call_ended", "soft-2", kUserId)));
    EXPECT_FALSE(bloc->ownSoftphoneCall("soft-2")) << "an ended call";
}

TEST_F(LiveFeedWorld, TheDeskPhoneCallsContactComesByItsIdTheClickToCallIdOrItsNumber) {
    storedUser = StoredUserFacts{kUserId, "AGENT"};
    struct Case {
        std::string name;
        std::string contactId;  // of the live event's first contact
        std::string number;     // the other party's
        std::string c2c;        // the click-to-call contact the call state holder holds
        std::string byId, byNumber;
        bool found;
    };
    // The order of preference is the click-to-call id, then the event's contact id, then the
    // number. In the second case "k-1" is present and still not looked up. The number "204" is too
    // short for a look-up, so that call stays without a contact.
    const std::vector<Case> cases{
        {"by id", "k-1", "+14155553000", "", "k-1", "", true},
        {"click-to-call first", "k-1", "+14155553000", "k-7", "k-7", "", true},
        {"by number", "", "+14155553000", "", "", "4155553000", true},
        {"an extension, too short to look up", "", "204", "", "", "", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> byId, byNumber;
        std::vector<OptText> entities;
        std::vector<std::string> opened;
        int c2cResets = 0;
        ports = {};
        // The look-up takes 200 milliseconds of the fake clock, so each advance of 300 below is
        // enough for it to finish.
        ports.fetchContactById =
            [&](std::string id) -> QCoro::Task<std::optional<LiveFeedContact>> {
            byId.push_back(id);
            co_await delay(clock, std::chrono::milliseconds(200));
            co_return LiveFeedContact{id, "lead", "https://crm.example.test/" + id};
        };
        ports.fetchContactByPhoneNumber =
            [&](std::string number) -> QCoro::Task<std::optional<LiveFeedContact>> {
            byNumber.push_back(number);
            co_return LiveFeedContact{"by-number", "contact", "https://crm.example.test/n"};
        };
        // With no click-to-call contact this gives an optional holding an empty text, not an empty
        // optional, so the holder must take both as none. The value stays the same after a reset,
        // which here is only counted.
        ports.c2cContactId = [&] { return std::optional<std::string>(c.c2c); };
        ports.resetC2CContactId = [&] { ++c2cResets; };
        ports.showDeskPhoneBanner = [&](const LiveFeed&, const OptText& entity, bool) {
            entities.push_back(entity);
        };
        ports.shouldOpenCrmDeeplinkForDirection = [](bool) { return true; };
        ports.openCrmDeeplink = [&](const LiveFeedContact& contact, bool) {
            opened.push_back(contact.id);
        };
        if (bloc)
            bloc->close();
        start();
        Json e = deskPhoneEvent("call_initiated");
        e["callData"]["numberFrom"] = c.number;
        if (!c.contactId.empty())
            e["contact"] = {{"data", {{"contacts", Json::array({{{"contactId", c.contactId}}})}}}};
        liveCalls.add(liveCall(e));
        advance(300ms);
        // The answered event is a copy of the ringing one, so the call, its contact and its number
        // are the same.
        Json answered = e;
        answered["eventType"] = "call_resolved";
        answered["response"] = 200;
        // Look-ups made while the phone rang are forgotten, so the checks count those of the
        // answered event. The cards and opened links are not cleared: they must come to one over
        // both events.
        byId.clear();
        byNumber.clear();
        liveCalls.add(liveCall(answered));
        advance(300ms);
        EXPECT_EQ(byId,
                  c.byId.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.byId})
            << c.name;
        ASSERT_EQ(byNumber.size(), c.byNumber.empty() ? 0u : 1u) << c.name;
        if (!c.byNumber.empty()) {
            // Only the digits are looked for within the number, so the check holds with or without
            // a prefix before them.
            EXPECT_NE(byNumber[0].find(c.byNumber), std::string::npos) << byNumber[0];
        }
        // The card is shown once in every case, also when no contact was found; it then has no
        // entity to name.
        ASSERT_EQ(entities.size(), 1u) << c.name;
        EXPECT_EQ(entities[0].has_value(), c.found) << c.name;
        EXPECT_EQ(opened.size(), c.found ? 1u : 0u) << c.name;
        if (!c.c2c.empty()) {
            EXPECT_GE(c2cResets, 1) << "the click-to-call id is used once";
        }
    }
}

TEST_F(LiveFeedWorld, TheUsersDiallerCallAsksForConsentWhenItIsAnswered) {
    struct Told {
        std::vector<std::pair<std::string, bool>> saved;
        std::vector<std::string> started;
        std::vector<RecordingStateChange> changes;
    };
    struct Case {
        LiveFeedConsent answer;
        std::vector<std::pair<std::string, bool>> saved;
        std::vector<std::string> started;
        std::vector<RecordingStateChange> changes;
    };
    // A yes is saved and starts the recording; a no is saved too, but only sets the recording
    // state to none. A dismissal is no answer, so nothing is saved and the state says that consent
    // is still required.
    const std::vector<Case> cases{
        {LiveFeedConsent::yes, {{"sip-7", true}}, {"sip-7"}, {}},
        {LiveFeedConsent::no, {{"sip-7", false}}, {}, {RecordingStateChange::none}},
        {LiveFeedConsent::dismiss, {}, {}, {RecordingStateChange::consentRequired}},
    };
    for (const auto& c : cases) {
        ConsentBanner banner;
        Told told;
        bool permitted = true;
        ports = {};
        banner.attach(ports);
        // The consent is saved and the recording started under the dialler's own id for the call,
        // "sip-7", and not under the feed's "dial-1".
        ports.activeDialerCallId = [] { return std::optional<std::string>("sip-7"); };
        ports.callRecordingPermitted = [&] { return permitted; };
        ports.companyRecordingConsent = [] { return true; };
        ports.saveCallConsent = [&](const std::string& id, bool granted) {
            told.saved.emplace_back(id, granted);
        };
        ports.startRecordingOnConsent = [&](const std::string& id) { told.started.push_back(id); };
        ports.changeRecordingState = [&](RecordingStateChange s) { told.changes.push_back(s); };
        if (bloc)
            bloc->close();
        start();
        // Another user's call becoming ongoing asks nothing.
        liveCalls.add(liveCall(event("call_initiated", "theirs", "u-8")));
        liveCalls.add(liveCall(event("call_resolved", "theirs", "u-8", 200)));
        EXPECT_TRUE(banner.messages.empty());

        liveCalls.add(liveCall(event("call_initiated", "dial-1", kUserId)));
        EXPECT_TRUE(banner.messages.empty()) << "a ringing call asks nothing";
        liveCalls.add(liveCall(event("call_resolved", "dial-1", kUserId, 200)));
        ASSERT_EQ(banner.messages.size(), 1u);
        banner.answer(c.answer);
        EXPECT_EQ(told.saved, c.saved);
        EXPECT_EQ(told.started, c.started);
        EXPECT_EQ(told.changes, c.changes);

        // Without the recording permission the banner is not shown.
        permitted = false;
        liveCalls.add(liveCall(event("call_initiated", "dial-2", kUserId)));
        liveCalls.add(liveCall(event("call_resolved", "dial-2", kUserId, 200)));
        EXPECT_EQ(banner.messages.size(), 1u);
    }
}

TEST_F(LiveFeedWorld, AnAttendedTransferTopsTheListAndHandsItsContactToTheCall) {
    std::vector<std::string> looked, handed, opened;
    std::optional<bool> callInbound = true;
    ports.fetchTransferContact =
        [&](std::string id) -> QCoro::Task<std::optional<LiveFeedContact>> {
        // Noted before the delay, so the test can tell that a look-up has begun from what it has
        // found.
        looked.push_back(id);
        co_await delay(clock, std::chrono::milliseconds(300));
        if (id == "nobody")
            co_return std::nullopt;
        co_return LiveFeedContact{id, "lead", "https://crm.example.test/" + id};
    };
    ports.attendedTransferContact = [&](const LiveFeedContact& c) {
        handed.push_back(c.id);
        // The answer is the direction of the call that took the contact, or nothing when there is
        // no such call. It is read at the moment of handing over, and the link opens only if there
        // is a direction and the settings allow it.
        return callInbound;
    };
    ports.shouldOpenCrmDeeplinkForDirection = [](bool inbound) { return inbound; };
    ports.openCrmDeeplink = [&](const LiveFeedContact& c, bool) { opened.push_back(c.id); };
    start();
    // A row that is already there makes it visible that the transferred call goes above it.
    liveCalls.add(liveCall(event("call_initiated", "before", "u-3")));

    // The event carries the call id and the contact id at the top level as well as the usual call
    // data.
    auto transfer = [&](const std::string& contactId, const std::string& user) {
        Json e = event("transfer_complete_outcome", "moved", user);
        e["callId"] = "moved";
        e["contactId"] = contactId;
        return liveCall(e);
    };
    // Another user's transfer is no business of this user's call.
    liveCalls.add(transfer("k-9", "u-3"));
    advance(400ms);
    EXPECT_TRUE(looked.empty());

    liveCalls.add(transfer("k-1", kUserId));
    ASSERT_FALSE(bloc->liveFeeds().empty());
    EXPECT_EQ(bloc->liveFeeds().front().callId, "moved");
    EXPECT_EQ(looked, std::vector<std::string>{"k-1"});
    EXPECT_TRUE(handed.empty()) << "the contact is handed over once it has been found";
    advance(400ms);
    EXPECT_EQ(handed, std::vector<std::string>{"k-1"});
    EXPECT_EQ(opened, std::vector<std::string>{"k-1"});

    // No contact found, or no call to give it to: no link opens.
    liveCalls.add(transfer("nobody", kUserId));
    // The two look-ups fail at different steps. "nobody" finds no contact and is never handed
    // over, while "k-2" is found and handed over but meets no call, so neither opens a link.
    callInbound.reset();
    liveCalls.add(transfer("k-2", kUserId));
    advance(400ms);
    EXPECT_EQ(handed, (std::vector<std::string>{"k-1", "k-2"}));
    EXPECT_EQ(opened, std::vector<std::string>{"k-1"});
}

// The active softphone call as the call layer keeps it.
class ActiveCall : public LiveFeedActiveCall {
public:
    // The call has two ids by which a feed entry can be matched to it, and an empty text means
    // that id is not known yet. The setters write straight into the fields, so the test can read
    // back what the holder stored.
    std::string lumoraCallId() const override { return lumora; }
    std::string cdrCallId() const override { return cdr; }
    void setCachedLumoraCallId(const std::string& id) override { lumora = id; }
    OptText campaignId() const override { return id; }
    OptText campaignName() const override { return name; }
    void setCampaign(OptText i, OptText n) override {
        id = std::move(i);
        name = std::move(n);
    }
    std::string lumora, cdr;
    OptText id, name;
};

TEST_F(LiveFeedWorld, TheUsersCampaignEntryCopiesItsCampaignToTheActiveCall) {
    ActiveCall call;
    int updates = 0;
    int notEnded = 1;
    // The holder gets a plain pointer to the test's own object and does not own it.
    ports.activeCall = [&]() -> LiveFeedActiveCall* { return &call; };
    ports.liveCallsNotEnded = [&] { return notEnded; };
    ports.callUpdateCampaignInfo = [&] { ++updates; };
    start();
    // Copies the given campaign keys into the event's call data. An empty object leaves the event
    // with no campaign at all, which is how the clearing cases are made.
    auto own = [&](const std::string& type, const std::string& callId, Json campaign) {
        Json e = event(type, callId, kUserId, 200);
        for (auto& [key, value] : campaign.items())
            e["callData"][key] = value;
        return liveCall(e);
    };

    // No ids on the call yet and one call going on: the entry is taken as that call.
    liveCalls.add(own("call_initiated", "dial-1", {{"campaignName", "Winter Drive"}}));
    EXPECT_EQ(call.name, "Winter Drive");
    EXPECT_EQ(call.lumora, "dial-1") << "the entry's call id is kept as the platform id";
    EXPECT_EQ(updates, 1);
    // Nothing new: no update.
    liveCalls.add(own("call_resolved", "dial-1", {{"campaignName", "Winter Drive"}}));
    EXPECT_EQ(updates, 1);
    // Another call's entry does not touch this call.
    liveCalls.add(own("call_initiated", "dial-2", {{"campaignName", "Other"}}));
    EXPECT_EQ(call.name, "Winter Drive");
    EXPECT_EQ(updates, 1);

    // An entry of the call without campaign data clears it, once.
    call.id = "c-9";
    liveCalls.add(own("call_resolved", "dial-2", Json::object()));
    liveCalls.add(own("call_ended", "dial-2", Json::object()));
    EXPECT_EQ(updates, 1) << "dial-2 is not the active call";
    // With the first id emptied the call is known only by its other one, so the "dial-3" entry has
    // to be matched through that. It names no campaign, so id and name both go in a single update.
    call.lumora.clear();
    call.cdr = "dial-3";
    liveCalls.add(own("call_initiated", "dial-3", Json::object()));
    EXPECT_FALSE(call.id);
    EXPECT_FALSE(call.name);
    EXPECT_EQ(updates, 2);
    liveCalls.add(own("call_resolved", "dial-3", Json::object()));
    EXPECT_EQ(updates, 2) << "nothing left to clear";
}

}  // namespace
}  // namespace vennari::test
