// The window's eased resize over a fake clock and a window that records every size it is given:
// the path and the exact final size, the newest animation or a cancel stopping an older one, and
// a window that refuses sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/utils/window_manager_helper/window_resize_animator.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/idle_window_control.h"

namespace vennari {
namespace {

using namespace std::chrono;

// The time is kept with the size so that a test can work out which size was due at that very
// moment.
struct SetAt {
    WindowSize size;
    MonotonicTime at;
};

// Records the sizes it accepts. A refused call throws before anything is stored, so neither the
// list nor the current size shows it.
class SizeRecorder final : public test::IdleWindowControl {
public:
    explicit SizeRecorder(Clock& clock) : _clock(clock) {}
    std::vector<SetAt> sets;
    WindowSize current{390, 700};
    int refuseFirst = 0;  // this many setSize calls throw, as a busy window manager may

    WindowSize size() const override { return current; }
    void setSize(WindowSize s) override {
        if (refuseFirst > 0) {
            --refuseFirst;
            throw std::runtime_error("resize refused");
        }
        current = s;
        sets.push_back({s, _clock.monotonic()});
    }

private:
    Clock& _clock;
};

// Runs the animation and raises the flag when its task completes.
QCoro::Task<> tracked(QCoro::Task<> animation, std::shared_ptr<bool> done) {
    // Gets past this point for a superseded or cancelled animation too, so the flag means that the
    // task is over, not that the target was reached.
    co_await std::move(animation);
    *done = true;
}

// The order of the members matters: the window refers to the clock and the animator to both, so
// the animator is built last and destroyed first. It is optional so that a test can destroy it
// alone, with its timers still pending on the clock.
struct Animation {
    FakeClock clock;
    SizeRecorder window{clock};
    std::optional<WindowResizeAnimator> animator{std::in_place, clock, window};

    // The first size is set before this returns. The task from tracked is dropped and runs on by
    // itself, so the shared flag is the caller's only view of its end.
    std::shared_ptr<bool> start(WindowSize from, WindowSize to) {
        auto done = std::make_shared<bool>(false);
        tracked(animator->animateTo(from, to), done);
        return done;
    }
};

// Takes the clock's reading as the time since the start, so it fits only an animation begun on a
// fresh clock. Halfway from 390 to 838 the eased share is 0.875, which gives 390 + 448 * 0.875 =
// 782.
WindowSize expectedAt(WindowSize from, WindowSize to, MonotonicTime elapsed) {
    double t = double(elapsed.count()) / double(WindowResizeAnimator::kDuration.count());
    double e = WindowResizeAnimator::easeOutCubic(t);
    return {from.width + (to.width - from.width) * e, from.height + (to.height - from.height) * e};
}

TEST(WindowResizeAnimator, EasesOutCubicallyBetweenItsEnds) {
    struct Case {
        // The curve is 1 - (1 - t)^3, so t = 0.5 gives 1 - 0.125 = 0.875. Times before the start
        // or past the end are held at 0 and 1.
        double t, eased;
    } cases[] = {{-0.5, 0}, {0, 0}, {0.25, 1 - 0.75 * 0.75 * 0.75}, {0.5, 0.875}, {1, 1}, {3, 1}};
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(WindowResizeAnimator::easeOutCubic(c.t), c.eased) << "t=" << c.t;
}

TEST(WindowResizeAnimator, SetsTheStartThenTheEasedSizesAndEndsOnExactlyTheTarget) {
    // One case widens, one narrows, and the last changes width and height together.
    struct Case {
        WindowSize from, to;
    } cases[] = {{{390, 700}, {838, 700}}, {{838, 780}, {390, 780}}, {{400, 700}, {838, 900}}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width << "x" << c.from.height << " -> "
                                        << c.to.width << "x" << c.to.height);
        Animation a;
        auto done = a.start(c.from, c.to);
        ASSERT_EQ(a.window.sets.size(), 1u);
        EXPECT_EQ(a.window.sets[0].size, c.from) << "the start size at once";
        a.clock.advance(milliseconds(470));
        EXPECT_FALSE(*done) << "still running before 480 ms";
        EXPECT_NE(a.window.current, c.to);
        a.clock.advance(milliseconds(100));
        EXPECT_TRUE(*done);
        EXPECT_EQ(a.window.current, c.to);
        ASSERT_GE(a.window.sets.size(), 20u) << "one size per frame, not a jump";
        EXPECT_GE(a.window.sets.back().at, MonotonicTime(WindowResizeAnimator::kDuration));
        // The sign lets one check serve both directions: when narrowing, a step of -5 becomes 5
        // and passes.
        double widthStep = c.to.width > c.from.width ? 1 : -1;
        // Leaves out the first and the last entry. The last is the exact target, set at or after
        // the full duration, and is checked on its own above.
        for (size_t i = 1; i + 1 < a.window.sets.size(); ++i) {
            const auto& set = a.window.sets[i];
            auto want = expectedAt(c.from, c.to, set.at);
            EXPECT_DOUBLE_EQ(set.size.width, want.width) << "step " << i;
            EXPECT_DOUBLE_EQ(set.size.height, want.height) << "step " << i;
            EXPECT_GE((set.size.width - a.window.sets[i - 1].size.width) * widthStep, 0)
                << "never turns back, step " << i;
        }
        auto pending = a.window.sets.size();
        a.clock.advance(seconds(2));
        EXPECT_EQ(a.window.sets.size(), pending) << "nothing after the end";
    }
}

TEST(WindowResizeAnimator, ANewerAnimationStopsTheOlderBeforeItsNextStep) {
    Animation a;
    auto widening = a.start({390, 700}, {838, 700});
    a.clock.advance(milliseconds(200));
    auto widthThen = a.window.current.width;
    // The older animation must be caught midway, or the takeover would have nothing to stop.
    ASSERT_GT(widthThen, 390);
    ASSERT_LT(widthThen, 838);
    auto firstOfNewer = a.window.sets.size();
    // Starts from 700 and not from the current width, so the newer animation's first size can be
    // told apart from a step of the older one.
    auto narrowing = a.start({700, 700}, {390, 700});
    a.clock.advance(milliseconds(20));
    EXPECT_TRUE(*widening) << "the older one completes as superseded";
    a.clock.advance(seconds(1));
    EXPECT_TRUE(*narrowing);
    EXPECT_EQ(a.window.current, (WindowSize{390, 700}));
    ASSERT_LT(firstOfNewer, a.window.sets.size());
    EXPECT_EQ(a.window.sets[firstOfNewer].size, (WindowSize{700, 700})) << "its own start";
    // The newer animation only narrows, while a leftover step of the older one would head for 838
    // and show up as a rise.
    for (size_t i = firstOfNewer + 1; i < a.window.sets.size(); ++i)
        EXPECT_LE(a.window.sets[i].size.width, a.window.sets[i - 1].size.width)
            << "a widening step after the takeover, at " << i;
}

TEST(WindowResizeAnimator, CancelOrDestructionLeavesTheWindowAtItsLastStep) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        Animation a;
        auto done = a.start({390, 700}, {838, 700});
        a.clock.advance(milliseconds(150));
        auto last = a.window.current;
        auto count = a.window.sets.size();
        if (destroy)
            a.animator.reset();
        else
            a.animator->cancel();
        // Time goes on after the cancel or the destruction, so a step still waiting on the clock
        // would show as one more size.
        a.clock.advance(seconds(1));
        // The task completes in both cases, so code awaiting the animation is not left hanging.
        EXPECT_TRUE(*done);
        EXPECT_EQ(a.window.sets.size(), count);
        EXPECT_EQ(a.window.current, last);
        EXPECT_LT(last.width, 838);
    }
}

TEST(WindowResizeAnimator, RefusedSizesAreSkippedAndTheAnimationStillEndsOnTheTarget) {
    Animation a;
    a.window.refuseFirst = 4;  // the start size and the first steps
    auto done = a.start({390, 700}, {838, 700});
    // The refused start size neither gets recorded nor lets its exception out of the animation,
    // which goes on with the next steps.
    EXPECT_TRUE(a.window.sets.empty());
    a.clock.advance(seconds(1));
    EXPECT_TRUE(*done);
    EXPECT_EQ(a.window.current, (WindowSize{838, 700}));
    // The animation picks up its steps again after the refusals and does not jump straight to the
    // target.
    EXPECT_GT(a.window.sets.size(), 10u);
}

}  // namespace
}  // namespace vennari
