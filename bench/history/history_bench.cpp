// The call history's holders under load, in-process:
//
//   live feed    50 live-call events a second for a simulated minute (new ringing calls, their
//                answers and their ends, about 150 rows held), with the one-second tick; per
//                ten seconds: mean and worst time per event (its handling and the state it
//                emits) and per tick, and the resident memory
//   call page    20,000 calls stored; a 500-row page saved and delivered back to the call
//                activity holder's list stream (store notification, set replaced, list pushed)
//
// Targets: an event under 1 ms, flat memory over the minute; a page under 300 ms. Prints the
// figures; asserts nothing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/features/history/bloc/call_activity/call_activity_bloc.h"
#include "app/features/history/bloc/live_feed/live_feed_bloc.h"
#include "app/graphql/simdjson.h"
#include "platform/clock/fake_clock.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"

namespace {

using namespace vennari;
using graphql::Json;

// Resident memory in kB, read from Linux's /proc; -1 where that file or its VmRSS line is absent.
// `rfind` with position 0 tests only the start of the line, and `stol` skips the blanks before the
// number and stops at the unit.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The call id depends on `call` alone, so events of different types made with the same number
// concern the same call. Phone numbers repeat after 9,000 calls (call 9005 gets +14155551005), but
// ids do not.
graphql::LiveCallResult event(const std::string& type, int call, int user) {
    const std::string id = "bench-call-" + std::to_string(call);
    Json e{{"eventType", type},
           {"userId", "u-" + std::to_string(user)},
           {"callType", "External"},
           {"direction", "inbound"},
           {"response", 200},
           {"vennariMetadata",
            {{"vennari_user_id", "u-" + std::to_string(user)},
             {"first_last_name", "Agent " + std::to_string(user)},
             {"call_and_sms_logs_access", {{"accessType", "ALLOW_ALL"}}}}},
           {"callData",
            {{"callId", id},
             {"callScope", "external"},
             {"numberFrom", "+1415555" + std::to_string(1000 + call % 9000)},
             {"numberTo", "+14155550100"},
             {"createdOn", "2026-12-16 10:00:00.000000"},
             {"answeredOn", "2026-12-16 10:00:05.000000"}}}};
    return graphql::LiveCallResult::fromJson(e);
}

// Runs the simulated minute as fast as the code allows, since only `clock.advance` moves the time.
// The context keeps plain pointers to the clock and the stream, so both are declared before the
// bloc and outlive it.
void liveFeed() {
    FakeClock clock;
    BroadcastStream<graphql::LiveCallResult> stream;
    HistoryContext context;
    context.clock = &clock;
    context.isLoggedIn = [] { return true; };
    context.hasInternet = [] { return true; };
    context.storedUser = [] { return std::optional<StoredUserFacts>({"u-1", "ADMIN"}); };
    context.liveCallStream = &stream;
    LiveFeedFilterBloc filter;
    auto bloc = std::make_unique<LiveFeedBloc>(context, filter);
    size_t emits = 0;
    auto states = bloc->listen([&](const LiveFeedState&) { ++emits; });

    std::printf("live feed: 50 events/s for 60 s\n");
    std::printf("  seconds  rows  events  mean us/event  worst us/event  us/tick  RSS kB\n");
    int next = 0;
    std::vector<double> perEvent, perTick;
    for (int second = 1; second <= 60; ++second) {
        // Each second: 15 new ringing calls, 20 answers (of those and of the five before), and
        // 15 ends of calls answered about ten seconds ago; about 150 rows stay listed.
        std::vector<graphql::LiveCallResult> batch;
        // Users run from u-2 to u-41, so none of these calls belongs to the stored user, u-1.
        for (int i = 0; i < 15; ++i)
            batch.push_back(event("call_initiated", next + i, 2 + (next + i) % 40));
        // Second 2 starts at call 15 and answers calls 10 to 29, so 10 to 14 are answered a second
        // time. In second 1 the five negative numbers are skipped, which leaves that batch with 45
        // events instead of 50.
        for (int i = -5; i < 15; ++i)
            if (next + i >= 0)
                batch.push_back(event("call_resolved", next + i, 2 + (next + i) % 40));
        for (int i = 0; i < 15; ++i) {
            // Calls start at 15 a second, so 150 back is ten seconds ago. For the first ten
            // seconds `old` is negative and extra ringing calls fill the places; their ids step by
            // 20 a second (100020 to 100034, then 100040 on), so they never collide. Second 11
            // ends calls 0 to 14.
            const int old = next - 150 + i;
            batch.push_back(old >= 0 ? event("call_ended", old, 2 + old % 40)
                                     : event("call_initiated", 100000 + second * 20 + i, 3));
        }
        next += 15;
        // The batch is complete before any timer starts, so making and decoding the events is not
        // counted. Each timer covers what `add` does before it returns.
        for (const auto& e : batch) {
            QElapsedTimer t;
            t.start();
            stream.add(e);
            perEvent.push_back(double(t.nsecsElapsed()) / 1000.0);
        }
        QElapsedTimer t;
        t.start();
        clock.advance(std::chrono::seconds(1));
        perTick.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (second % 10 == 0) {
            double sum = 0, worst = 0, ticks = 0;
            for (double v : perEvent)
                sum += v, worst = std::max(worst, v);
            for (double v : perTick)
                ticks += v;
            std::printf("  %7d  %4zu  %6zu  %13.1f  %14.1f  %7.1f  %6ld\n", second,
                        bloc->liveFeeds().size(), perEvent.size(), sum / double(perEvent.size()),
                        worst, ticks / double(perTick.size()), residentKb());
            // Each printed row describes its own ten seconds, so a slow start does not colour the
            // later rows. `emits` is left alone and counts the whole minute.
            perEvent.clear();
            perTick.clear();
        }
    }
    std::printf("  states emitted: %zu\n", emits);
    bloc->close();
}

// Works in a temporary data directory. XDG_DATA_HOME and the fake secure storage must be in place
// before the databases are created.
void callPage() {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    AppStorage::resetInstanceForTests();
    AppStorage::instance().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
    bool opened = false;
    // The flag comes in as a parameter, not a capture: a coroutine keeps its parameters in its own
    // frame, while captures live in the lambda object.
    auto open = [](bool* done) -> QCoro::Task<> {
        co_await AppStorage::instance().createDatabases();
        *done = true;
    };
    auto task = open(&opened);
    while (!opened)
        QCoreApplication::processEvents();

    // Every field follows from the index, so the same range always gives the same rows. Call 0 is
    // the newest and each next one is a minute older; every seventh, from 0 on, is missed.
    auto makeCalls = [](int from, int count) {
        std::vector<RCall> rows;
        for (int i = from; i < from + count; ++i) {
            Call c;
            c.callId = "call-" + std::to_string(i);
            c.id = "ucd-" + std::to_string(i);
            c.typeName = "external";
            c.status = i % 7 ? "COMPLETED" : "MISSED";
            c.direction = i % 2 ? "inbound" : "outbound";
            c.duration = 30 + i % 200;
            c.createdAt = DateTime(std::chrono::seconds(1765000000 - i * 60));
            c.calleeName = "Contact " + std::to_string(i);
            c.calleePhoneNumber = "+1 415-555-" + std::to_string(1000 + i % 9000);
            c.callerName = "Ursula User";
            rows.push_back(toRCall(c));
        }
        return rows;
    };
    // Stores call-0 to call-19999 before the bloc exists, so the seeding is not measured.
    for (int page = 0; page < 40; ++page)
        AppStorage::instance().saveCalls(makeCalls(page * 500, 500));

    FakeClock clock;
    HistoryContext context;
    context.clock = &clock;
    context.isLoggedIn = [] { return false; };
    context.hasInternet = [] { return true; };
    context.storedUser = [] { return std::optional<StoredUserFacts>({"u-1", "AGENT"}); };
    CallFilterBloc filter;
    CallActivityBloc bloc(context, nullptr, filter);
    size_t rows = 0;
    int pushes = 0;
    auto stream = bloc.callStream().listen([&](const std::optional<std::vector<Call>>& list) {
        rows = list ? list->size() : 0;
        ++pushes;
    });
    bloc.add(LoadCallActivityEvent{});
    // The rounds wait until the full list has come through once, which keeps the first load out of
    // their figures.
    while (rows < 20000)
        QCoreApplication::processEvents();

    std::printf("call page: 500 rows saved and delivered over 20,000 stored calls\n");
    std::printf("  round  stored  save ms  delivered ms  RSS kB\n");
    auto repository = CallRepositoryImpl::create(context);
    for (int round = 1; round <= 10; ++round) {
        // Round 1 takes calls 0 to 499 and round 10 takes 4500 to 4999, all ids that the seeding
        // stored. The page is converted before the timer starts.
        std::vector<Call> page;
        for (const auto& row : makeCalls((round - 1) * 500, 500))
            page.push_back(row.toEntity());
        // Read before the save, so that a list pushed while `saveCalls` runs still counts as the
        // delivery.
        const int before = pushes;
        QElapsedTimer t;
        t.start();
        repository->saveCalls(page);
        const double saved = double(t.nsecsElapsed()) / 1e6;
        while (pushes == before)
            QCoreApplication::processEvents();
        // Measured from the same start as `saved`, so it includes the save and ends at the first
        // list pushed after it.
        const double delivered = double(t.nsecsElapsed()) / 1e6;
        std::printf("  %5d  %6zu  %7.1f  %12.1f  %6ld\n", round, rows, saved, delivered,
                    residentKb());
    }
    // The bloc stops listening before the store is reset, and both happen before `home` removes
    // its directory on return.
    bloc.close();
    AppStorage::resetInstanceForTests();
}

}  // namespace

// The live feed goes first, so its memory figures do not include the 20,000 stored calls.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    liveFeed();
    callPage();
    return 0;
}
