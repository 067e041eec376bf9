/*
 * Drives event-handling blocs, a cubit and a holder's timed waits on a fake clock, so waits end
 * only when a test advances the time or closes the holder. RecordingBloc turns each kind of event
 * into an integer state, and its own listener appends what was emitted to `seen`, whose order the
 * tests compare. The fixture installs an observer that logs the creation, errors and closing of
 * holders. HolderWaits is tested last, with a clock of its own.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/core/state/bloc.h"
#include "app/core/state/delay.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

struct SlowEvent {
    int value;
    Microseconds wait;
};
struct FastEvent {
    int value;
};
struct FailingEvent {};
struct UnhandledEvent {};

// Records every state it emits, in order.
class RecordingBloc : public Bloc<int> {
public:
    // The clock is kept by reference and must outlive the bloc. Listening does not report the
    // current state, so `seen` starts empty rather than with 0.
    explicit RecordingBloc(Clock& clock) : Bloc("RecordingBloc", 0), _clock(clock) {
        on<SlowEvent>(&RecordingBloc::onSlow);
        on<FastEvent>(&RecordingBloc::onFast);
        on<FailingEvent>(&RecordingBloc::onFailing);
        _subscription = listen([this](const int& s) { seen.push_back(s); });
    }
    std::vector<int> seen;
    int resumedAfterWait = 0;

private:
    // The event is taken by value so that the coroutine keeps its own copy across the wait; a
    // reference could dangle once `add` has returned.
    QCoro::Task<> onSlow(SlowEvent event, Emitter<int> emit) {
        co_await delay(_clock, event.wait);
        if (emit.isDone())
            co_return;  // holder closed or gone: touch nothing
        // Being a member, this may be touched only after the check above. It also lets a test tell
        // a handler that stopped early from one whose emit was merely ignored.
        ++resumedAfterWait;
        emit(event.value);
    }
    void onFast(FastEvent event, Emitter<int> emit) { emit(event.value); }
    QCoro::Task<> onFailing(FailingEvent, Emitter<int>) {
        // Waiting first makes the exception leave the handler while the clock advances, not inside
        // `add`.
        co_await delay(_clock, 1ms);
        throw std::runtime_error("boom");
    }

    Clock& _clock;
    // Declared last and so destroyed first, while `seen`, which its callback writes to, still
    // exists.
    Subscription _subscription;
};

class RecordingObserver : public StateHolderObserver {
public:
    std::vector<std::string> log;
    void onCreate(const std::string& h) override { log.push_back("create " + h); }
    void onError(const std::string& h, const std::string& what) override {
        log.push_back("error " + h + ": " + what);
    }
    void onClose(const std::string& h) override { log.push_back("close " + h); }
};

struct BlocTest : ::testing::Test {
    FakeClock clock;
    RecordingObserver observer;
    void SetUp() override { setStateHolderObserver(&observer); }
    // The observer is a member of the fixture, so the global pointer to it is cleared before it
    // goes.
    void TearDown() override { setStateHolderObserver(nullptr); }
};

TEST_F(BlocTest, HandlersInterleaveAtTheirAwaits) {
    RecordingBloc bloc(clock);
    bloc.add(SlowEvent{1, 30ms});
    bloc.add(SlowEvent{2, 10ms});
    bloc.add(FastEvent{3});
    // A plain handler runs inside `add`, so 3 is there before the clock has moved.
    EXPECT_EQ(bloc.seen, std::vector<int>{3});
    clock.advance(10ms);
    EXPECT_EQ(bloc.seen, (std::vector<int>{3, 2}));
    // This brings the clock to 30 ms, where the first event's wait ends. The final state is the
    // last one emitted, not the last one added.
    clock.advance(20ms);
    EXPECT_EQ(bloc.seen, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(bloc.state(), 1);
}

TEST_F(BlocTest, EqualStatesAreDropped) {
    RecordingBloc bloc(clock);
    bloc.add(FastEvent{0});  // equal to the initial state
    bloc.add(FastEvent{5});
    bloc.add(FastEvent{5});
    bloc.add(FastEvent{6});
    EXPECT_EQ(bloc.seen, (std::vector<int>{5, 6}));
}

TEST_F(BlocTest, NothingHappensAfterClose) {
    RecordingBloc bloc(clock);
    bloc.add(SlowEvent{7, 10ms});
    bloc.close();
    bloc.add(FastEvent{8});  // ignored
    clock.advance(10ms);     // the waiting handler sees it is done
    EXPECT_TRUE(bloc.seen.empty());
    EXPECT_EQ(bloc.resumedAfterWait, 0);
    EXPECT_EQ(bloc.state(), 0);
    EXPECT_TRUE(bloc.isClosed());
}

TEST_F(BlocTest, AHandlerWaitingWhenItsHolderIsDestroyedStopsSafely) {
    auto bloc = std::make_unique<RecordingBloc>(clock);
    bloc->add(SlowEvent{1, 10ms});
    // Ends the holder in the middle of the handler's wait.
    bloc.reset();
    clock.advance(10ms);  // resumes into a handler whose holder is gone; it must not touch it
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(BlocTest, AFailingHandlerIsReportedAndOthersGoOn) {
    RecordingBloc bloc(clock);
    bloc.add(FailingEvent{});
    bloc.add(SlowEvent{4, 2ms});
    // Passes the throw at 1 ms and then the other handler's end at 2 ms, so 4 is emitted after the
    // failure.
    clock.advance(5ms);
    EXPECT_EQ(bloc.seen, std::vector<int>{4});
    EXPECT_NE(std::find(observer.log.begin(), observer.log.end(), "error RecordingBloc: boom"),
              observer.log.end());
}

TEST_F(BlocTest, EventsWithoutAHandlerAreAProgrammingError) {
    RecordingBloc bloc(clock);
    EXPECT_THROW(bloc.add(UnhandledEvent{}), StateHolderError);
}

struct Counter {
    int count = 0;
    std::string label;
    Counter withCount(int c) const {
        auto copy = *this;
        copy.count = c;
        return copy;
    }
    // Compares count and label; the cubit drops a state equal to its current one, which is why
    // `same` reaches no listener.
    friend bool operator==(const Counter&, const Counter&) = default;
};

class CounterCubit : public Cubit<Counter> {
public:
    CounterCubit() : Cubit("CounterCubit", Counter{}) {}
    void increment() { emit(state().withCount(state().count + 1)); }
    void same() { emit(state()); }
};

TEST_F(BlocTest, CubitEmitsOnDirectCallsAndTheObserverSeesItsLife) {
    std::vector<int> counts;
    {
        CounterCubit cubit;
        auto sub = cubit.listen([&](const Counter& c) { counts.push_back(c.count); });
        cubit.increment();
        cubit.same();
        cubit.increment();
        cubit.close();
        cubit.increment();
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
    // Compared after the cubit is destroyed: going out of scope once closed adds no second close
    // entry.
    EXPECT_EQ(observer.log,
              (std::vector<std::string>{"create CounterCubit", "close CounterCubit"}));
}

// A holder's waits end with it: closing cancels each timer and resumes its waiter at once, and a
// wait begun afterwards does not suspend. A wait that ran its course is forgotten.
TEST(HolderWaits, CloseResumesEveryWaiterAndCancelsItsTimer) {
    FakeClock clock;
    std::vector<std::string> log;
    // Captures nothing: the name lives in the coroutine's frame, while `waits` and `out` are
    // references that must stay valid until it ends.
    auto waiter = [](HolderWaits& waits, Microseconds d, std::string name,
                     std::vector<std::string>& out) -> QCoro::Task<> {
        co_await waits.delay(d);
        out.push_back(name);
        co_await waits.delay(d);
        out.push_back(name + " again");
    };
    {
        HolderWaits waits(clock);
        auto a = waiter(waits, 10ms, "a", log);
        auto b = waiter(waits, 50ms, "b", log);
        EXPECT_EQ(waits.pending(), 2u);
        clock.advance(10ms);
        EXPECT_EQ(log, (std::vector<std::string>{"a"}));
        EXPECT_EQ(waits.pending(), 2u);  // a's second wait, b's first
        // b has waited since 0 ms and a's second wait began at 10 ms, so b goes first and runs to
        // its end before a resumes.
        waits.close();
        EXPECT_EQ(waits.pending(), 0u);
        EXPECT_EQ(clock.pendingTimers(), 0u);
        // Resumed in the order they began; the second waits of both pass without suspending.
        EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b again", "a again"}));
        EXPECT_TRUE(a.isReady() && b.isReady());
    }
    log.clear();
    {
        HolderWaits waits(clock);
        auto c = waiter(waits, 5ms, "c", log);
        // The second wait begins at 5 ms, inside this advance, and ends at 10 ms, still within it.
        clock.advance(10ms);
        EXPECT_EQ(log, (std::vector<std::string>{"c", "c again"}));
        EXPECT_EQ(waits.pending(), 0u);
        auto d = waiter(waits, 5ms, "d", log);
    }  // destroyed with d waiting: d ends, nothing stays on the clock
    EXPECT_EQ(log, (std::vector<std::string>{"c", "c again", "d", "d again"}));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace vennari
