// The call activity holder against the sandbox endpoint: what it asks the service for (the exact
// variables the endpoint received), what it shows on its two list streams, in which order, and
// what it leaves in the store; paging, searches (a late answer for an old search is dropped),
// the user's finished live calls becoming history rows with the retry waits on the fake clock,
// and a restart that shows the stored rows before the network answers.
#include <gtest/gtest.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/bloc/app_bloc.h"
#include "app/features/history/bloc/call_activity/call_activity_bloc.h"
#include "app/features/history/data/call_activity/queue_call_service.h"
#include "app/services/domain/call_record_services.h"
#include "tests/app/features/history/history_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;

// Gives row i a time i minutes before 2026-12-15 23:59, so a larger index is an older row. The
// argument must stay below 21600 (15 days), or the day would reach 0.
std::string created(int minutesAgo) {
    // Newest first by index: row 0 is the most recent.
    const int day = 15 - minutesAgo / 1440;
    // For 61 the rest is 61, giving 23 - 1 and 59 - 1, so 22:58 on the 15th. For 1440 the rest is
    // 0 and the day 14, so 23:59 on the 14th.
    const int rest = minutesAgo % 1440;
    char text[40];
    std::snprintf(text, sizeof text, "2026-12-%02dT%02d:%02d:00.000Z", day, 23 - rest / 60,
                  59 - rest % 60);
    return text;
}

// One call log row as the service would send it. Both ids come from the index, so rows with
// different indexes are different calls, and the index also sets their order through created(). An
// empty contact becomes "Contact i".
Json callRow(int i, const std::string& user = HistoryWorld::kUserId,
             const std::string& direction = "inbound", bool missed = false,
             const std::string& contact = "") {
    return Json{{"id", "ucd-" + std::to_string(i)},
                {"call_id", "call-" + std::to_string(i)},
                {"vennari_user_id", user},
                {"user_name", "Ursula User"},
                {"user_number", "+14155550100"},
                {"contact_name", contact.empty() ? "Contact " + std::to_string(i) : contact},
                {"contact_number", "+1415555" + std::to_string(1000 + i % 9000)},
                {"direction", direction},
                {"call_type", "external"},
                {"duration", 30 + i % 100},
                {"is_missed_call", missed},
                {"is_recorded", false},
                {"created_on", created(i)},
                {"answered_on", created(i)}};
}

// One queue log row. The agent is written both as the row's user and as its active agent, so a
// filter on either field finds it. Keep the index below 900, so that 100 + i stays at three
// digits.
Json queueRow(int i, const std::string& queue, bool missed, const std::string& agent) {
    return Json{{"id", "q-" + std::to_string(i)},
                {"interaction_id", "int-" + std::to_string(i)},
                {"queue_id", "queue-" + queue},
                {"queue_name", queue},
                {"queue_number", "+14155550199"},
                {"vennari_user_id", agent},
                {"active_agents", Json::array({agent})},
                {"contact_name", "Caller " + std::to_string(i)},
                {"contact_number", "+14155552" + std::to_string(100 + i)},
                {"is_missed_call", missed},
                {"wait_time", 5},
                {"duration", 60},
                {"created_on", created(i)},
                {"call_id", "qcall-" + std::to_string(i)}};
}

// Builds the expected filter list from triples of dimension, values and logical operator. The
// tests compare dumped text, so the order of the triples is part of what they check.
Json dims(std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> list) {
    Json out = Json::array();
    for (auto& [dimension, values, op] : list) {
        Json d{{"dimension", dimension}};
        // An empty operator leaves the key out altogether. Sending it as an empty string would
        // change the dumped text and fail the comparisons.
        if (!op.empty())
            d["logical_op"] = op;
        d["values"] = values;
        out.push_back(d);
    }
    return out;
}

// The complete variables of one log request. The page comes before the row count in the arguments:
// (…, 1, 500) means page 1 with 500 rows, while (…, 1, 1) is the form used when a single call is
// fetched.
Json logsInput(const std::string& type, Json filters, int page, int rows) {
    return Json{{"input",
                 {{"type", type},
                  {"filter", {{"dimensionFilters", std::move(filters)}}},
                  {"pagination", {{"rows", rows}, {"pgnum", page}}}}}};
}

// Keeps each push of one list stream in order, where an empty optional is the loading state.
// rows() gives 0 for no push yet, for loading and for an empty list alike, so use lastIsLoading()
// or the length of `seen` to tell these apart.
template <class T>
struct Pushes {
    std::vector<std::optional<std::vector<T>>> seen;
    Subscription subscription;
    size_t rows() const { return seen.empty() || !seen.back() ? 0 : seen.back()->size(); }
    bool lastIsLoading() const { return !seen.empty() && !seen.back(); }
};

// Adds the activity holder and an application bloc to the history world, and records both list
// streams. The holder is not built in SetUp: a test first loads the endpoint's fixture and sets
// the port's hooks, then calls start().
class CallActivityWorld : public HistoryWorld {
protected:
    void SetUp() override {
        HistoryWorld::SetUp();
        appBloc = std::make_unique<AppBloc>(clock, appbloc::Ports{});
    }
    void TearDown() override {
        // A test that talks to a service directly has no holder, hence the null check. The holder
        // goes before the application bloc, because it was given a plain pointer to it, and the
        // world they both use goes last.
        if (bloc)
            bloc->close();
        bloc.reset();
        appBloc->close();
        appBloc.reset();
        HistoryWorld::TearDown();
    }
    // Builds the holder and listens to both streams before the test adds its first event, so the
    // pushes that event causes are recorded. The restart test calls it a second time, after
    // closing the first holder.
    void start() {
        bloc = std::make_unique<CallActivityBloc>(context, appBloc.get(), filter, callPort);
        calls.subscription = bloc->callStream().listen(
            [this](const std::optional<std::vector<Call>>& list) { calls.seen.push_back(list); });
        queue.subscription = bloc->queueCallStream().listen(
            [this](const std::optional<std::vector<QueueCall>>& list) {
                queue.seen.push_back(list);
            });
    }
    int64_t storedCalls() { return AppStorage::instance().getCalls().size(); }
    // An empty answer reaches the holder after the endpoint has logged the request, and only
    // then does the retry's wait (3 s plus the world's fixed 500 ms of jitter) start: a test
    // steps the clock through it once this is true.
    bool retryWaitStarted() {
        return waitUntil([&] { return clock.hasTimerIn(3500ms); }, 10s);
    }

    // The holder is built from the filter and the port, so both are declared before it and outlive
    // it.
    CallFilterBloc filter;
    CallActivityCallPort callPort;
    std::unique_ptr<AppBloc> appBloc;
    std::unique_ptr<CallActivityBloc> bloc;
    Pushes<Call> calls;
    Pushes<QueueCall> queue;
};

// Own rows count up from index 0, while the other user's start at 10000. Their ids therefore stay
// apart for up to 10000 own rows, and the other user's rows are the older ones.
Json callFixture(int own, int others) {
    Json rows = Json::array();
    for (int i = 0; i < own; ++i)
        rows.push_back(callRow(i));
    for (int i = 0; i < others; ++i)
        rows.push_back(callRow(10000 + i, "u-2"));
    return rows;
}

TEST_F(CallActivityWorld, LoadsPagesOf500AndLoadMoreAppendsTheNextPages) {
    // 1200 own rows make pages of 500, 500 and 200. The 40 rows of the other user would push the
    // total to 1240 if the user filter were lost.
    load({{"callLogs", callFixture(1200, 40)}});
    start();
    bloc->add(LoadCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 500; }, 10s));
    const Json first = logsInput("call", dims({{"vennari_user_id", {"u-1"}, ""}}), 1, 500);
    ASSERT_EQ(variablesOf("callLogs").size(), 1u);
    EXPECT_EQ(variablesOf("callLogs")[0].dump(), first.dump());
    EXPECT_EQ(calls.seen.back()->front().callId, "call-0");
    ASSERT_TRUE(waitUntil([&] { return storedCalls() == 500; }));

    // The first load-more after a load asks for page 1 again; the next ones go on from there.
    // Each waits for the page before to land (the offset moves on then): a load-more sent while
    // the page before is still on its way asks for the same page.
    int offset = 1;
    // Page 1 comes back a second time and adds nothing, so the count stays at 500. Page 2 then
    // brings it to 1000 and page 3 to 1200, while the offset goes from 1 to 4.
    for (int expected : {500, 1000, 1200}) {
        const size_t before = variablesOf("callLogs").size();
        bloc->add(CallLoadMoreEvent{});
        ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == before + 1; }));
        ASSERT_TRUE(waitUntil([&] { return bloc->callPageOffset() == offset + 1; }, 10s));
        ++offset;
        ASSERT_TRUE(waitUntil([&] { return calls.rows() == size_t(expected); }, 10s));
    }
    std::vector<int> pages;
    for (const auto& v : variablesOf("callLogs"))
        pages.push_back(v["input"]["pagination"]["pgnum"].get<int>());
    EXPECT_EQ(pages, (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(bloc->callPageOffset(), 4);

    // A page without rows leaves the offset: the next load-more asks for the same page.
    bloc->add(CallLoadMoreEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 5; }));
    // Nothing should change from here on, so there is no condition to wait for. The work in flight
    // gets its time before the offset and both counts are checked.
    settle();
    EXPECT_EQ(bloc->callPageOffset(), 4);
    EXPECT_EQ(calls.rows(), 1200u);
    EXPECT_EQ(storedCalls(), 1200);
}

TEST_F(CallActivityWorld, ALoadMoreWhileThePageBeforeIsOnItsWayWaitsForIt) {
    const Json rows = callFixture(1200, 0);
    load({{"callLogs", rows}});
    start();
    bloc->add(LoadCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 500; }, 10s));
    bloc->add(CallLoadMoreEvent{});  // page 1 again, after a load
    ASSERT_TRUE(waitUntil([&] { return bloc->callPageOffset() == 2; }, 10s));

    // Page 2 is slow; a second load-more meanwhile asks for nothing.
    load({{"callLogs", rows}, {"delays", {{"callLogs", Json::array({1500})}}}});
    bloc->add(CallLoadMoreEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 1; }));
    bloc->add(CallLoadMoreEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 1000; }, 10s));
    settle();
    EXPECT_EQ(bloc->callPageOffset(), 3);

    // The next load-more asks for page 3, not past it.
    bloc->add(CallLoadMoreEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 1200; }, 10s));
    std::vector<int> pages;
    for (const auto& v : variablesOf("callLogs"))
        pages.push_back(v["input"]["pagination"]["pgnum"].get<int>());
    EXPECT_EQ(pages, (std::vector<int>{2, 3}));
}

TEST_F(CallActivityWorld, SearchNarrowsByFilterAtTheServiceAndByTextLocally) {
    // Name, direction and missed flag repeat every 3, 2 and 5 rows, so the filters overlap
    // differently. Of the 30 rows, 10 are called Bob, 5 of them inbound and 5 outbound, and just
    // row 0 is Bob, inbound and missed.
    Json rows = Json::array();
    for (int i = 0; i < 30; ++i)
        rows.push_back(callRow(i, "u-1", i % 2 ? "outbound" : "inbound", i % 5 == 0,
                               i % 3 ? "Alice " + std::to_string(i) : "Bob " + std::to_string(i)));
    load({{"callLogs", rows}});
    start();
    // `choose` sets the shared call filter, and `filters` is the exact list the service must then
    // receive.
    struct Case {
        std::function<void()> choose;
        Json filters;
    };
    const std::vector<Case> cases{
        {[&] { filter.add(OnAllCallFilterEvent{}); }, dims({{"vennari_user_id", {"u-1"}, ""}})},
        {[&] { filter.add(OnIncomingCallFilterEvent{}); },
         dims({{"vennari_user_id", {"u-1"}, ""}, {"direction", {"inbound"}, ""}})},
        {[&] { filter.add(OnOutgoingCallFilterEvent{}); },
         dims({{"vennari_user_id", {"u-1"}, ""}, {"direction", {"outbound"}, ""}})},
        {[&] { filter.add(OnMissedCallFilterEvent{}); }, dims({{"vennari_user_id", {"u-1"}, ""},
                                                               {"is_missed_call", {"1"}, ""},
                                                               {"direction", {"inbound"}, ""}})},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].choose();
        // Both counts are taken after the filter is chosen and before the search, so the checks
        // below concern this search alone.
        const size_t before = variablesOf("callLogs").size();
        const size_t pushes = calls.seen.size();
        bloc->add(OnSearchEvent{"bob"});
        // Two pushes make up one search: the loading state at index `pushes`, then the list.
        // Waiting for just one could read the loading state as the result.
        ASSERT_TRUE(waitUntil([&] { return calls.seen.size() >= pushes + 2; }, 10s)) << i;
        EXPECT_FALSE(calls.seen[pushes]) << "a search first shows its loading state";
        const auto requests = variablesOf("callLogs");
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back()["input"]["filter"]["dimensionFilters"].dump(),
                  cases[i].filters.dump())
            << i;
        for (const auto& call : *calls.seen.back()) {
            // rfind at position 0 tests for a prefix. The search text is "bob" while the names
            // begin with "Bob", so the local match has to ignore case.
            EXPECT_EQ(call.calleeName->rfind("Bob", 0), 0u);
            if (i == 3) {
                EXPECT_EQ(call.status, "MISSED");
            }
        }
        // The text is never sent.
        EXPECT_EQ(requests.back().dump().find("bob"), std::string::npos);
    }
    // Each search asks for the next page of the narrowed log; a filter event of this holder
    // starts it at 1 again, searching 300 ms later with the text in force.
    std::vector<int> pages;
    for (const auto& v : variablesOf("callLogs"))
        pages.push_back(v["input"]["pagination"]["pgnum"].get<int>());
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4}));
    bloc->add(OnMissedFilterEvent{});
    // 200 ms and then 100 ms make up the 300 ms wait: no request may leave in the first part, and
    // one must follow the second.
    advance(200ms);
    EXPECT_EQ(variablesOf("callLogs").size(), 4u);
    advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 5; }));
    EXPECT_EQ(variablesOf("callLogs").back()["input"]["pagination"]["pgnum"], 1);
}

TEST_F(CallActivityWorld, ALateAnswerForAnOldSearchIsDropped) {
    // Both names have five rows, so a count of 5 can't tell which search is on screen. That is why
    // the names are checked as well.
    Json rows = Json::array();
    for (int i = 0; i < 10; ++i)
        rows.push_back(callRow(i, "u-1", "inbound", false, i < 5 ? "Alice" : "Bob"));
    // The first search's answer is held back until the second has been answered.
    load({{"callLogs", rows}, {"delays", {{"callLogs", {1500}}}}});
    start();
    bloc->add(OnSearchEvent{"alice"});
    // The second search must find the first one already at the endpoint. Otherwise the held-back
    // answer might go to the wrong request.
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 1; }));
    EXPECT_TRUE(bloc->isSearchingCalls());
    EXPECT_EQ(bloc->callSearchRequestId(), 1);

    // A search while one runs waits for the filter's 300 ms and then starts afresh.
    bloc->add(OnSearchEvent{"bob"});
    // One millisecond short of the wait nothing has been sent; the next step completes it.
    advance(299ms);
    EXPECT_EQ(variablesOf("callLogs").size(), 1u);
    advance(1ms, 1ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 5; }, 5s));
    EXPECT_EQ(bloc->callSearchRequestId(), 2);
    for (const auto& call : *calls.seen.back())
        EXPECT_EQ(call.calleeName, "Bob");
    // Comparing the number of pushes, and not just the rows, also catches a push that repeats the
    // same list.
    const size_t pushes = calls.seen.size();

    // The held-back answer arrives and changes nothing on screen.
    settle();
    EXPECT_EQ(calls.seen.size(), pushes);
    for (const auto& call : *calls.seen.back())
        EXPECT_EQ(call.calleeName, "Bob");
    EXPECT_FALSE(bloc->isSearchingCalls());
}

Json endedEvent(const std::string& callId, bool missed, bool recorded,
                const std::string& user = HistoryWorld::kUserId) {
    // A live event as the feed delivers it. `userCallDataId` is the same in each event built here,
    // so tests that send several tell the calls apart by callId. The start on 16 December is later
    // than the time of any row from created(), which puts a live call at the top of the list.
    Json event{{"eventType", "call_ended"},
               {"userId", user},
               {"callType", "External"},
               {"userCallDataId", "ucd-live"},
               {"vennariMetadata", {{"vennari_user_id", user}, {"first_last_name", "Ursula"}}},
               {"callData",
                {{"callId", callId},
                 {"direction", "inbound"},
                 {"isMissed", missed ? 1 : 0},
                 {"remoteCallerIdName", "Remote Rita"},
                 {"remoteCallerIdNumber", "+14155559999"},
                 {"localCallerIdNumber", "+14155550100"},
                 {"createdOn", "2026-12-16 09:00:00.000000"},
                 {"answeredOn", "2026-12-16 09:00:05.000000"},
                 {"duration", 42}}}};
    // The presence of this object is what marks the call as recorded and makes the holder wait for
    // the recording before it fetches the row.
    if (recorded)
        event["recording"] = {{"duration", "12"}};
    return event;
}

// Failed calls the application reports are filed by the service: the next load shows each as a
// row of its own, newest first, with the number that was called, from the user's own number, and
// in the direction the call went (the company's caller called in; the user placed the others).
// A call refused before it had a platform id gets one from the service.
TEST_F(CallActivityWorld, ReportedFailedCallsAreTheNewestRowsOfTheNextLoad) {
    // The caller's username, 2001, is also the number of the third case, which is what makes that
    // call inbound. The default outbound number has to come back formatted on each row as the
    // user's own number.
    load({{"callLogs", callFixture(3, 0)},
          {"caller", {{"username", "2001"}}},
          {"users", {{kUserId, {{"id", kUserId}, {"defaultOutboundCallerId", "+15550100101"}}}}}});
    struct Case {
        const char* callId;
        const char* number;
        const char* rowCallId;
        const char* direction;
    };
    // The two reports without an id are the second and third, and the ids they get end in 2 and 3:
    // the first report counts too, although it brought its own id.
    const std::vector<Case> cases{{"call-failed", "2000", "call-failed", "OUTBOUND"},
                                  {"", "2002", "sbx-failed-2", "OUTBOUND"},
                                  {"", "2001", "sbx-failed-3", "INBOUND"}};
    for (const Case& c : cases) {
        CallIdService::FailedCall failed;
        failed.callId = c.callId;
        failed.contactName = "Unknown";
        failed.contactNumber = c.number;
        failed.customerId = "cust-1";
        failed.number = c.number;
        failed.userId = kUserId;
        // Each report is run to its end before the next, so the order of filing is the order of
        // `cases`. The result has two layers: the outer optional says the task gave an answer, the
        // inner one holds the service's reply.
        const auto reported = runTask(CallIdService().updateCallStateForPlugin(failed));
        ASSERT_TRUE(reported.has_value()) << c.number;
        EXPECT_EQ(*reported, std::optional<bool>(true)) << c.number;
    }
    start();
    bloc->add(LoadCallActivityEvent{});
    // Three rows from the fixture and three reported failures.
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 6; }, 10s));
    const std::vector<Call>& rows = *calls.seen.back();
    for (size_t i = 0; i < cases.size(); ++i) {
        // Walks the cases backwards, as the last one reported is the newest: row 0 is compared
        // with case 2, and row 2 with case 0.
        const Case& c = cases[cases.size() - 1 - i];
        const Call& row = rows[i];
        EXPECT_EQ(row.callId, c.rowCallId) << c.number;
        EXPECT_EQ(row.calleePhoneNumber.value_or(""), std::string("Ext: ") + c.number);
        EXPECT_EQ(row.callerPhoneNumber.value_or(""), "+1 (555) 010-0101") << c.number;
        EXPECT_EQ(row.direction, c.direction) << c.number;
        // The fallback of -1 makes a missing duration fail, where a fallback of 0 would let it
        // pass.
        EXPECT_EQ(row.duration.value_or(-1), 0) << c.number;
        EXPECT_FALSE(row.isMissed()) << c.number;
    }
}

TEST_F(CallActivityWorld, AFinishedLiveCallBecomesAHistoryRowAndIsFetchedWithRetries) {
    load({{"callLogs", callFixture(3, 0)}});
    // The event itself carries no consent. The value comes from this hook and must turn up as the
    // row's consentGranted.
    callPort.lastEndedCallConsent = [] { return std::optional<std::optional<bool>>(true); };
    int cleared = 0;
    // Counts the calls, so the check further down proves that the ended call is cleared exactly
    // once and not for the ignored events.
    callPort.clearLastEndedCall = [&] { ++cleared; };
    std::vector<int> missedCounts;
    // Collects each missed-call count the application bloc announces. The ignored event of the
    // other user is a missed call too, so a leak would show as an extra entry.
    auto appEvents = appBloc->listenEvents([&](const AppEvent& e) {
        if (auto* m = std::get_if<AppMissedCallCountUpdateEvent>(&e))
            missedCounts.push_back(m->count);
    });
    start();
    bloc->add(LoadCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 3; }, 10s));

    // Another user's event, and an event of ours without call data, change nothing.
    liveCalls.add(liveCall(endedEvent("call-x", true, false, "u-2")));
    // Both unusable events go in ahead of the valid one. The list must then grow from 3 to 4 with
    // "call-live" in front, which it would not do if either had been filed.
    Json noData = endedEvent("call-y", false, false);
    noData.erase("callData");
    liveCalls.add(liveCall(noData));

    liveCalls.add(liveCall(endedEvent("call-live", true, false)));
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 4; }, 5s));
    const Call& row = calls.seen.back()->front();
    EXPECT_EQ(row.callId, "call-live");
    EXPECT_EQ(row.status, "MISSED");
    EXPECT_EQ(row.calleeName, "Remote Rita");
    EXPECT_EQ(row.id, "ucd-live");
    EXPECT_EQ(row.consentGranted, true);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(missedCounts, std::vector<int>{1});
    ASSERT_TRUE(waitUntil([&] { return storedCalls() == 4; }));

    // The service's own row is fetched 1 s later; absent, again after 3 s (+ jitter 0.5 s).
    const size_t before = variablesOf("callLogs").size();
    // 900 ms and 100 ms add up to the 1 s delay, which shows that the fetch leaves neither early
    // nor late.
    advance(900ms);
    EXPECT_EQ(variablesOf("callLogs").size(), before);
    advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == before + 1; }));
    // The fetch asks for this one call: the user filter plus its call id, page 1, one row.
    EXPECT_EQ(
        variablesOf("callLogs").back().dump(),
        logsInput("call", dims({{"vennari_user_id", {"u-1"}, ""}, {"call_id", {"call-live"}, ""}}),
                  1, 1)
            .dump());
    // The service is given the row, and the clock stepped, once the retry's wait has started.
    ASSERT_TRUE(retryWaitStarted());
    Json withRow = callFixture(3, 0);
    // This row has the id "ucd-99", while the one built from the event has "ucd-live". They share
    // just the call id, so that is what the replacement must go by.
    Json serviceRow = callRow(99, "u-1", "inbound", true, "Rita From Service");
    serviceRow["call_id"] = "call-live";
    withRow.push_back(serviceRow);
    load({{"callLogs", withRow}});
    // Loading the new fixture emptied the request log, so the count starts from 0 here. 3400 ms
    // and 100 ms make up the 3.5 s of the retry's wait.
    advance(3400ms);
    EXPECT_EQ(variablesOf("callLogs").size(), 0u);
    advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 1; }));
    // The service's row replaces the one built from the event, in the store and on screen.
    auto shown = [&]() -> std::optional<Call> {
        if (calls.seen.empty() || !calls.seen.back())
            return std::nullopt;
        for (const auto& call : *calls.seen.back())
            if (call.callId == "call-live")
                return call;
        return std::nullopt;
    };
    ASSERT_TRUE(
        waitUntil([&] { return shown() && shown()->calleeName == "Rita From Service"; }, 5s));
    // Still 4 rows on screen and in the store: the service's row took the place of the old one and
    // was not added beside it.
    EXPECT_EQ(calls.rows(), 4u);
    EXPECT_EQ(storedCalls(), 4);
}

// A live call whose far end sent no number (or only blanks) is filed without one, rather than
// with the extension prefix alone, which its row would show as "Ext: Ext: ".
TEST_F(CallActivityWorld, ALiveCallWithoutARemoteNumberIsFiledWithoutOne) {
    // The service has no rows, so the two rows shown can come just from the live events.
    load({{"callLogs", Json::array()}});
    start();
    Json absent = endedEvent("call-no-remote", false, false);
    absent["callData"].erase("remoteCallerIdNumber");
    Json blank = endedEvent("call-blank-remote", false, false);
    blank["callData"]["remoteCallerIdNumber"] = " ";
    liveCalls.add(liveCall(absent));
    liveCalls.add(liveCall(blank));
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 2; }, 5s));
    for (const Call& row : *calls.seen.back()) {
        // value_or accepts a missing number as well as an empty one. The user's own number must
        // still be there and formatted, so leaving out one side does not disturb the other.
        EXPECT_EQ(row.calleePhoneNumber.value_or(""), "") << row.callId;
        EXPECT_EQ(row.callerPhoneNumber.value_or(""), "+1 (415) 555-0100") << row.callId;
    }
}

TEST_F(CallActivityWorld, TheRetryGivesUpAfterTheSecondFetch) {
    load({{"callLogs", Json::array()}});
    start();
    liveCalls.add(liveCall(endedEvent("call-never", false, false)));
    // The first fetch comes 1 s after the event. The log is empty, so its answer starts the wait
    // for the second fetch.
    advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 1; }));
    ASSERT_TRUE(retryWaitStarted());
    advance(3500ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 2; }));
    settle();
    // 30 s would cover several more waits of 3.5 s, so a third fetch would have shown by now.
    advance(30s, 500ms);
    settle();
    EXPECT_EQ(variablesOf("callLogs").size(), 2u);
    // The row built from the live event stays.
    EXPECT_EQ(AppStorage::instance().getCalls().first()->callId, "call-never");
}

// Closing ends every chain the holder built: the answer of a fetch on its way when the holder
// closes is not stored, and a retry whose wait runs out later asks the service nothing more.
TEST_F(CallActivityWorld, AFetchOnItsWayWhenTheHolderClosesIsNotStored) {
    Json withRow = Json::array();
    Json serviceRow = callRow(99, "u-1", "inbound", true, "Rita From Service");
    serviceRow["call_id"] = "call-closing";
    withRow.push_back(serviceRow);
    load({{"callLogs", withRow}, {"delays", {{"callLogs", {1500}}}}});
    start();
    liveCalls.add(liveCall(endedEvent("call-closing", false, false)));
    ASSERT_TRUE(waitUntil([&] { return storedCalls() == 1; }));
    advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 1; }));
    bloc->close();
    // The endpoint's held answer comes back and is handled; then the retry waits run out.
    settle();
    advance(30s, 500ms);
    settle();
    EXPECT_EQ(variablesOf("callLogs").size(), 1u);
    ASSERT_EQ(storedCalls(), 1);
    EXPECT_NE(AppStorage::instance().getCalls().first()->calleeName, "Rita From Service");
}

TEST_F(CallActivityWorld, ARecordedCallWaitsForItsRecordingBeforeTheFetch) {
    load({{"callLogs", Json::array()}});
    start();
    liveCalls.add(liveCall(endedEvent("call-rec", false, true)));
    // Five times the usual delay of 1 s, so a fetch that did not wait for the recording would have
    // been sent.
    advance(5s);
    settle();
    EXPECT_TRUE(variablesOf("callLogs").empty());
    // The same call with another event type. This event, and not the end of the call, starts the 1
    // s delay.
    Json available = endedEvent("call-rec", false, true);
    available["eventType"] = "call_recording_available";
    liveCalls.add(liveCall(available));
    advance(1s);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() == 1; }));
}

// Each interaction of these events ended a minute after the one before, so the newest is
// listed first.
Json interactionEvent(const std::string& type, const std::string& interactionId,
                      std::optional<int> missed, std::optional<int> abandoned) {
    // The last letter of the id sets the minute: "int-a" gives 10 and "int-d" gives 13. The id
    // must therefore not be empty and must end in a lower-case letter.
    const std::string minute = std::to_string(10 + (interactionId.back() - 'a'));
    Json data{{"callId", "qc-" + interactionId},
              {"interactionId", interactionId},
              {"queueId", "queue-Sales"},
              {"queueName", "Sales"},
              {"nameFrom", "Walter Waiting"},
              {"numberFrom", "+14155552999"},
              {"nameTo", "Ursula"},
              {"interactionWaitTime", 7},
              {"createdOn", "2026-12-16 09:" + minute + ":00.000000"}};
    // Both flags are written just when given, because a field that is absent and a field that is 0
    // are different input, as the cases "int-a" and "int-b" show.
    if (missed)
        data["isMissed"] = *missed;
    if (abandoned)
        data["interactionIsAbandoned"] = *abandoned;
    return Json{{"eventType", type},
                {"userId", HistoryWorld::kUserId},
                {"callType", "Queue"},
                {"vennariMetadata", {{"vennari_user_id", HistoryWorld::kUserId}}},
                {"callData", data}};
}

TEST_F(CallActivityWorld, AFinishedQueueInteractionBecomesAQueueRowAndItsRecordingFetchesIt) {
    // One row the service already knows, so the live rows have to join a loaded list and not just
    // fill an empty one.
    load({{"queueLogs", Json::array({queueRow(1, "Support", true, "u-1")})}});
    start();
    bloc->add(LoadQueueCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return queue.rows() == 1; }, 10s));

    struct Case {
        std::string interaction;
        std::optional<int> missed, abandoned;
        std::optional<std::string> status;  // the row it adds, none for no row
    };
    // The missed flag alone gives a missed row when the abandoned flag is absent ("int-b"), but no
    // row when that flag is 0 ("int-a"). An abandoned interaction counts as missed even with its
    // missed flag at 0.
    const std::vector<Case> cases{
        {"int-a", 1, 0, std::nullopt},  // this agent's leg was missed, someone else answered
        {"int-b", 1, std::nullopt, "MISSED"},
        {"int-c", 0, 1, "MISSED"},
        {"int-d", 0, 0, "COMPLETED"},
    };
    size_t rows = 1;
    for (const auto& c : cases) {
        liveCalls.add(liveCall(
            interactionEvent("interaction_completed", c.interaction, c.missed, c.abandoned)));
        if (c.status)
            ++rows;
        // For "int-a" the expected count is the current one, so this passes at once. A row wrongly
        // filed for it would upset the next case, which expects 2 rows with its own in front.
        ASSERT_TRUE(waitUntil([&] { return queue.rows() == rows; }, 5s)) << c.interaction;
        const QueueCall& first = queue.seen.back()->front();
        if (c.status) {
            EXPECT_EQ(first.interactionId, c.interaction);
            EXPECT_EQ(first.status, *c.status);
            EXPECT_EQ(first.contactName, "Walter Waiting");
            EXPECT_EQ(first.queueName, "Sales");
        }
    }
    // The service's row plus those of "int-b", "int-c" and "int-d".
    ASSERT_TRUE(waitUntil([&] { return AppStorage::instance().getQueueCalls().size() == 4; }));
    EXPECT_TRUE(variablesOf("queueLogs").size() == 1) << "an ended interaction is not fetched";

    // Its recording is ready: the service's row is asked for a second later.
    liveCalls.add(liveCall(interactionEvent("call_recording_available", "int-d", 0, 0)));
    // A missed or abandoned interaction's recording fetches nothing.
    liveCalls.add(liveCall(interactionEvent("call_recording_available", "int-c", 0, 1)));
    advance(900ms);
    EXPECT_EQ(variablesOf("queueLogs").size(), 1u);
    advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() == 2; }));
    // The second request names "int-d". As the count is exactly 2, the recording of the abandoned
    // "int-c" has caused none.
    EXPECT_EQ(variablesOf("queueLogs")[1].dump(),
              logsInput("queue_call",
                        dims({{"vennari_user_id", {"u-1"}, "OR"},
                              {"interaction_id", {"int-d"}, "OUTER_AND"},
                              {"active_agents", {"u-1"}, ""},
                              {"is_missed_call", {"1"}, ""}}),
                        1, 1)
                  .dump());
    // The fixture holds just interaction "int-1", so the fetch for "int-d" comes back empty and
    // the retry's wait begins.
    ASSERT_TRUE(retryWaitStarted());
    advance(3500ms);
    EXPECT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() == 3; }))
        << "one retry after the first empty answer";
}

TEST_F(CallActivityWorld, AQueueVoicemailsTranscriptionIsReadOnlyForAKnownInteraction) {
    // One voicemail answer. The interaction id inside it is a parameter of its own, so it can
    // differ from the id that was asked for.
    auto answer = [](const std::string& interaction, const Json& transcription) {
        return Json{{"__typename", "QueueVoicemailListResult"},
                    {"interactionId", interaction},
                    {"queueId", "queue-Sales"},
                    {"queueName", "Sales"},
                    {"voicemailData",
                     {{"transcriptions", transcription},
                      {"vmRecordingUrl", "https://files.example.test/v.wav"}}}};
    };
    load({{"queueVoicemails",
           {{"int-1", answer("int-1", "Please call me back")},
            {"int-2", answer("", "A transcription without its interaction")},
            {"int-3", answer("int-3", "")},
            {"int-4", answer("int-4", nullptr)}}}});
    struct Case {
        std::string interaction;
        std::optional<std::string> text;
    };
    // Just the first case has both its interaction id and a text. The others lack the id, have an
    // empty text, have a null text, or have no entry at the endpoint at all, and each must come
    // back as no text.
    const std::vector<Case> cases{{"int-1", "Please call me back"},
                                  {"int-2", std::nullopt},
                                  {"int-3", std::nullopt},
                                  {"int-4", std::nullopt},
                                  {"int-5", std::nullopt}};
    QueueCallService service(context);
    // Everything the coroutine needs is passed as a parameter and nothing is captured: parameters
    // live in its frame, while captures would belong to the lambda object. The target of `out`
    // must outlive the coroutine.
    auto fetch = [](QueueCallService* from, std::string id,
                    std::optional<std::optional<std::string>>* out) -> QCoro::Task<> {
        auto pending = from->fetchQueueVoicemail(std::move(id));
        *out = co_await std::move(pending);
    };
    for (const auto& c : cases) {
        // The outer optional is filled when the fetch has finished, and the inner one says whether
        // there was a text. With a single layer, "no text" would look the same as "not answered
        // yet".
        std::optional<std::optional<std::string>> got;
        auto task = fetch(&service, c.interaction, &got);
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, 10s)) << c.interaction;
        EXPECT_EQ(*got, c.text) << c.interaction;
        EXPECT_EQ(variablesOf("queueVoicemails").back().dump(),
                  Json({{"id", c.interaction}}).dump());
    }
}

TEST_F(CallActivityWorld, RestartShowsTheStoredPageBeforeTheNetworkAnswers) {
    Json queueRows = Json::array();
    for (int i = 0; i < 3; ++i)
        queueRows.push_back(queueRow(i, "Sales", true, "u-1"));
    load({{"callLogs", callFixture(500, 0)}, {"queueLogs", queueRows}});
    start();
    bloc->add(LoadCallActivityEvent{});
    bloc->add(LoadQueueCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return storedCalls() == 500; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return AppStorage::instance().getQueueCalls().size() == 3; }));
    // The first holder is closed and destroyed before the store is restarted, so it can't touch
    // the store during the change.
    bloc->close();
    bloc.reset();
    // Drops the recorded pushes and the old subscriptions, so that seen.front() below is the first
    // push of the second run.
    calls = {};
    queue = {};

    restartStore();
    // Both logs grow by one older row. The first page of 500 calls remains calls 0 to 499, while
    // the queue list goes from 3 to 4 rows. The delays hold both answers back, so what shows first
    // has to come from the store.
    queueRows.push_back(queueRow(3, "Sales", true, "u-1"));
    load({{"callLogs", callFixture(501, 0)},
          {"queueLogs", queueRows},
          {"delays", {{"callLogs", {2000}}, {"queueLogs", {2000}}}}});
    start();
    bloc->add(LoadCallActivityEvent{});
    bloc->add(LoadQueueCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return !calls.seen.empty() && !queue.seen.empty(); }, 5s));
    // The first push must be a list and not the loading state, which would be an empty optional.
    ASSERT_TRUE(calls.seen.front());
    EXPECT_EQ(calls.seen.front()->size(), 500u);
    EXPECT_EQ(calls.seen.front()->front().callId, "call-0");
    ASSERT_TRUE(queue.seen.front());
    EXPECT_EQ(queue.seen.front()->size(), 3u);
    // The pages are still on their way: asked for, not answered.
    ASSERT_TRUE(waitUntil([&] {
        return variablesOf("callLogs").size() == 1 && variablesOf("queueLogs").size() == 1;
    }));
    // With the requests received and unanswered, one push per stream shows that the stored list is
    // not replaced by a loading state in the meantime.
    EXPECT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(queue.seen.size(), 1u);
    // The number of stored calls is the same before and after the answer, so the second push is
    // what shows that it has arrived.
    ASSERT_TRUE(waitUntil([&] { return storedCalls() == 500 && calls.seen.size() >= 2; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return queue.rows() == 4; }, 10s)) << "the answer joins them";
}

TEST_F(CallActivityWorld, SignInAndReconnectionReloadBothLists) {
    load({{"callLogs", callFixture(2, 0)},
          {"queueLogs", Json::array({queueRow(1, "Sales", true, "u-1")})}});
    start();
    // The test adds no load event of its own: the sign-in on the application bloc has to start
    // both loads.
    appBloc->add(AppLoggedInEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 2 && queue.rows() == 1; }, 10s));
    EXPECT_EQ(variablesOf("callLogs").size(), 1u);
    EXPECT_EQ(variablesOf("queueLogs").size(), 1u);
    // The change from false to true is the reconnection. Each list is then fetched once more,
    // which brings both logs to 2 requests.
    connection.add(false);
    connection.add(true);
    connection.add(true);  // repeated values are dropped
    ASSERT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() == 2; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return variablesOf("callLogs").size() >= 2; }, 10s));
    settle();  // a second refetch would have been seen
    EXPECT_EQ(variablesOf("callLogs").size(), 2u);
}

TEST_F(CallActivityWorld, LiveFeedsBackAfterACutFetchBothListsOnceAndTheMissedCallShows) {
    load({{"callLogs", callFixture(2, 0)},
          {"queueLogs", Json::array({queueRow(1, "Sales", true, "u-1")})}});
    start();
    appBloc->add(AppLoggedInEvent{});
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 2 && queue.rows() == 1; }, 10s));
    // A call logged while the feeds were cut: its end never came through the live feed. (A new
    // fixture also starts the endpoint's request log afresh.)
    load({{"callLogs", callFixture(3, 0)},
          {"queueLogs", Json::array({queueRow(1, "Sales", true, "u-1")})}});
    // No connection change is sent here, so the refetch comes from the feeds alone. With the
    // request log started afresh, one entry per list means a single fetch of each.
    feedsReopened.add("reconnect:socket-ended:liveCall");
    ASSERT_TRUE(waitUntil([&] { return calls.rows() == 3; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() == 1; }, 10s));
    settle();
    EXPECT_EQ(variablesOf("callLogs").size(), 1u);
    EXPECT_EQ(variablesOf("queueLogs").size(), 1u);
}

TEST_F(CallActivityWorld, QueueListPagesSearchesAndSkipsRequestsOffline) {
    // Rows 1, 3 and 5 are Sales and the even ones Support; rows 0 to 3 are missed. Row 50 matches
    // both "Sal" and the missed filter but belongs to another user, so it must stay out of each
    // list.
    Json rows = Json::array();
    for (int i = 0; i < 6; ++i)
        rows.push_back(queueRow(i, i % 2 ? "Sales" : "Support", i < 4, "u-1"));
    rows.push_back(queueRow(50, "Sales", true, "u-2"));
    load({{"queueLogs", rows}});
    start();
    bloc->add(LoadQueueCallActivityEvent{});
    ASSERT_TRUE(waitUntil([&] { return queue.rows() == 4; }, 10s));
    // Without a search text the load asks for missed interactions only, which rows 0 to 3 satisfy.
    EXPECT_EQ(variablesOf("queueLogs")[0].dump(),
              logsInput("queue_call",
                        dims({{"vennari_user_id", {"u-1"}, "OR"},
                              {"active_agents", {"u-1"}, ""},
                              {"is_missed_call", {"1"}, ""}}),
                        1, 500)
                  .dump());

    // The search sends its trimmed text; the list shows the stored rows whose queue name starts
    // with it; the abandoned filter keeps the missed ones.
    bloc->add(OnQueueCallSearchEvent{"Sal"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() == 2; }, 10s));
    // The length is checked along with the state, because before the search has pushed anything
    // the newest push is still the loaded list, which is not a loading state either.
    ASSERT_TRUE(waitUntil([&] { return !queue.lastIsLoading() && queue.seen.size() >= 3; }));
    EXPECT_EQ(variablesOf("queueLogs")[1].dump(),
              logsInput("queue_call",
                        dims({{"like", {"Sal"}, "OUTER_AND"},
                              {"vennari_user_id", {"u-1"}, "OR"},
                              {"active_agents", {"u-1"}, ""}}),
                        1, 500)
                  .dump());
    // Sales rows 1, 3 and 5. Row 5 was not missed, so the first load did not bring it; this
    // request has no missed filter and does.
    ASSERT_TRUE(waitUntil([&] { return queue.rows() == 3; }, 5s));
    for (const auto& call : *queue.seen.back())
        EXPECT_EQ(call.queueName, "Sales");

    bloc->add(OnQueueAbandonedFilterEvent{});
    advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return variablesOf("queueLogs").size() == 3; }, 10s));
    // The text "Sal" stays in force under the new filter, which adds the missed flag and the
    // inbound direction at the end of the list.
    EXPECT_EQ(variablesOf("queueLogs")[2]["input"]["filter"]["dimensionFilters"].dump(),
              dims({{"like", {"Sal"}, "OUTER_AND"},
                    {"vennari_user_id", {"u-1"}, "OR"},
                    {"active_agents", {"u-1"}, ""},
                    {"is_missed_call", {"1"}, ""},
                    {"direction", {"inbound"}, "OUTER_AND"}})
                  .dump());
    // Row 5 drops out as it was not missed, which leaves rows 1 and 3.
    ASSERT_TRUE(waitUntil([&] { return queue.rows() == 2; }, 5s));
    for (const auto& call : *queue.seen.back())
        EXPECT_EQ(call.status, "MISSED");

    // Offline: no queue request goes out and the list shows what is held.
    online = false;
    bloc->add(OnQueueCallSearchEvent{std::nullopt});
    bloc->add(QueueCallLoadMoreEvent{});
    bloc->add(LoadQueueCallActivityEvent{});
    settle();
    EXPECT_EQ(variablesOf("queueLogs").size(), 3u);
}

}  // namespace
}  // namespace vennari::test
