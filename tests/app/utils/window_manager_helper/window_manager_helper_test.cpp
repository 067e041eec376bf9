// The window policy over a fake window control: the set-up at start, the reset at sign-out,
// bringing the window back (also each time the application comes back to the foreground, where
// the window manager's answer to a restore must not set off another), and close turning into
// hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

#include "app/services/lifecycle_events.h"
#include "app/utils/window_manager_helper/foreground_restore.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

// Keeps the state the window policy reads back and logs the names of most calls in order. Calls
// that are not logged, such as setPreventClose or setResizable, can move within the policy without
// changing an expected sequence.
class FakeWindow final : public WindowControl {
public:
    std::vector<std::string> calls;
    // Differs from the default width of 390, so the set-up test sees a real change of size.
    WindowSize current{400, 700};
    WindowSize minimum, maximum;
    bool preventClose = false, minimised = false, visible = false, onTop = false;
    std::function<void()> onClose;
    // What the window manager does after a show of a hidden window and after a focus request.
    std::function<void()> afterShowingHidden, afterFocus;

    // Completes at once, so the set-up does not wait for a real window.
    QCoro::Task<> waitUntilReadyToShow() override { co_return; }
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    bool isPreventClose() const override { return preventClose; }
    void setCloseListener(std::function<void()> l) override { onClose = std::move(l); }
    void setMinimumSize(WindowSize s) override {
        minimum = s;
        calls.push_back("min");
    }
    void setMaximumSize(WindowSize s) override {
        maximum = s;
        calls.push_back("max");
    }
    WindowSize size() const override { return current; }
    void setSize(WindowSize s) override {
        current = s;
        calls.push_back("size");
    }
    void centre() override { calls.push_back("centre"); }
    void setTitleBarHidden(bool) override { calls.push_back("titleBar"); }
    void leaveFullScreenAndMaximised() override {}
    void setAlwaysOnTop(bool on) override {
        onTop = on;
        calls.push_back(on ? "onTop" : "notOnTop");
    }
    void setBackgroundWhite() override {}
    void setTitle(const std::string& t) override { calls.push_back("title " + t); }
    void setResizable(bool) override {}
    bool isMinimised() const override { return minimised; }
    void restore() override {
        minimised = false;
        calls.push_back("restore");
    }
    void show() override {
        // Read before the flag changes, because the hook answers only a step from hidden to
        // visible. Showing a visible window again sets off nothing.
        const bool wasHidden = !visible;
        visible = true;
        calls.push_back("show");
        if (wasHidden && afterShowingHidden)
            afterShowingHidden();
    }
    void hide() override {
        visible = false;
        calls.push_back("hide");
    }
    void focus() override {
        calls.push_back("focus");
        if (afterFocus)
            afterFocus();
    }
    // Counts runs of the policy's restore by their step on top, which each run takes once. Taking
    // the window off the top is logged as "notOnTop" and does not count.
    int restores() const { return int(std::count(calls.begin(), calls.end(), "onTop")); }
};

// The application's lifecycle as a test drives it: the application goes to the background
// and comes back.
class FakeLifecycle final : public AppLifecycleEvents {
public:
    // The returned pointer is the subscription itself. The list keeps only a weak one, so a
    // listener that drops its pointer, as a destroyed ForegroundRestore does, gets no further
    // events.
    std::shared_ptr<void> listen(std::function<void()> onResume,
                                 std::function<void()> onPause) override {
        auto entry = std::make_shared<Entry>(Entry{std::move(onResume), std::move(onPause)});
        _entries.push_back(entry);
        return entry;
    }
    void leaveAndComeBack() {
        deliver(&Entry::onPause);
        deliver(&Entry::onResume);
    }

private:
    struct Entry {
        std::function<void()> onResume, onPause;
    };
    // The member pointer picks which of the two callbacks runs. Locking the entry skips ended
    // subscriptions and keeps a live one in place until its callback returns.
    void deliver(std::function<void()> Entry::*which) {
        for (const auto& weak : _entries)
            if (auto entry = weak.lock(); entry && (*entry).*which)
                ((*entry).*which)();
    }
    std::vector<std::weak_ptr<Entry>> _entries;
};

// Installs its window and clock for the static helper and takes them out again at the end. Tests
// declare it first, so it is destroyed last and anything built on the helper goes before it.
struct Installed {
    FakeWindow window;
    FakeClock clock;
    Installed() { WindowManagerHelper::install(&window, &clock); }
    ~Installed() { WindowManagerHelper::install(nullptr, nullptr); }
};

TEST(WindowPolicy, InitializeSetsTheNarrowWindowUpAndShowsIt) {
    Installed w;
    test::runTask(WindowManagerHelper::initialize());
    EXPECT_EQ(w.window.current, (WindowSize{390, 780}));
    EXPECT_EQ(w.window.minimum, (WindowSize{390, 700}));
    // Minimum and maximum share the width 390, so only the height can vary, from 700 to 10000.
    EXPECT_EQ(w.window.maximum, (WindowSize{390, 10000}));
    EXPECT_TRUE(w.window.preventClose);
    EXPECT_TRUE(w.window.visible);
    EXPECT_EQ(w.window.calls.back(), "focus");
    // Stops the test here if no listener was set, since calling an empty std::function throws.
    ASSERT_TRUE(w.window.onClose);
    w.window.onClose();
    EXPECT_FALSE(w.window.visible) << "closing hides";
}

struct ResetCase {
    WindowSize before;
    WindowSize after;
};

// GoogleTest finds this overload by the argument's type and shows the size before the reset, not
// raw bytes, for the case.
void PrintTo(const ResetCase& c, std::ostream* out) {
    *out << c.before.width << "x" << c.before.height;
}

class ResetToDefault : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetToDefault, WidthBackTo390AndTheLimitsSetAgain) {
    const auto& c = GetParam();
    Installed w;
    w.window.current = c.before;
    test::runTask(WindowManagerHelper::resetToDefaultSize());
    EXPECT_EQ(w.window.current, c.after);
    EXPECT_EQ(w.window.minimum, (WindowSize{390, 700}));
    EXPECT_EQ(w.window.maximum, (WindowSize{390, 10000}));
}

// 720x650 is corrected both ways, with the height raised to the minimum of 700. A height already
// above that is kept, as 900 and 1000 show. The width 390.6 stays as it is: a fraction of a unit
// off counts as the default width.
INSTANTIATE_TEST_SUITE_P(Sizes, ResetToDefault,
                         ::testing::Values(ResetCase{{720, 650}, {390, 700}},
                                           ResetCase{{390, 900}, {390, 900}},
                                           ResetCase{{390.6, 800}, {390.6, 800}},
                                           ResetCase{{838, 1000}, {390, 1000}}));

TEST(WindowPolicy, RestoringAMinimisedWindowLeavesItFocusedAndNotOnTop) {
    Installed w;
    w.window.minimised = true;
    // The task runs until its first wait on the fake clock, so the window can be seen on top
    // before any time passes. The rest of the restore runs when the clock is advanced.
    auto task = WindowManagerHelper::restoreWindow();
    EXPECT_TRUE(w.window.onTop) << "briefly on top";
    w.clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(w.window.onTop);
    EXPECT_FALSE(w.window.minimised);
    // The focus request comes after the window has left the top, so the restore ends with a
    // focused but ordinary window.
    std::vector<std::string> expected{"show", "restore", "onTop", "notOnTop", "focus"};
    EXPECT_EQ(w.window.calls, expected);
}

// Where the window manager's activation of the restored window reaches the application: after
// the show of a hidden window (while the restore still runs), after the focus request (once it
// has ended), or both; each answer arrives a little later, as from the X server.
struct EchoCase {
    const char* name;
    bool afterShow;
    bool afterFocus;
    std::chrono::milliseconds latency;
};

void PrintTo(const EchoCase& c, std::ostream* out) {
    *out << c.name;
}

class ForegroundEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(ForegroundEcho, TheWindowIsRestoredOnceAndTheRestoreSetsOffNoOther) {
    const auto& c = GetParam();
    Installed w;
    FakeLifecycle lifecycle;
    ForegroundRestore foreground(lifecycle);
    int echoes = 0;
    // Bounded, so that a restore that sets off the next ends the test instead of looping.
    auto echo = [&] {
        // The answer comes through the clock and not by a direct call, so it can land in the
        // middle of the restore or after its end, depending on the latency.
        w.clock.startTimer(c.latency, [&] {
            if (++echoes <= 20)
                lifecycle.leaveAndComeBack();
        });
    };
    // The hooks must be in place before the first return below, which starts the restore they
    // answer.
    if (c.afterShow)
        w.window.afterShowingHidden = echo;
    if (c.afterFocus)
        w.window.afterFocus = echo;
    w.window.minimised = true;

    lifecycle.leaveAndComeBack();  // the user brings the application back
    // Five seconds in all, far beyond the longest latency of 400 ms, so a restore that set off
    // another would have time to do so several times over.
    for (int step = 0; step < 50; ++step)
        w.clock.advance(std::chrono::milliseconds(100));

    // Without an answer the single restore below would prove nothing.
    EXPECT_GE(echoes, 1) << "the window manager answered the restore";
    EXPECT_EQ(w.window.restores(), 1);
    EXPECT_FALSE(w.window.minimised);
    EXPECT_TRUE(w.window.visible);
    EXPECT_FALSE(w.window.onTop);
    EXPECT_EQ(w.window.calls.back(), "focus");
}

// An answer to the show comes after 10 or 30 ms, while the window is still on top. An answer to
// the focus comes when the restore has ended, up to 400 ms later, so ignoring returns only during
// a running restore would not be enough.
INSTANTIATE_TEST_SUITE_P(
    Answers, ForegroundEcho,
    ::testing::Values(EchoCase{"activatedOnShow", true, false, std::chrono::milliseconds(10)},
                      EchoCase{"activatedOnFocus", false, true, std::chrono::milliseconds(20)},
                      EchoCase{"activatedOnFocusLate", false, true, std::chrono::milliseconds(400)},
                      EchoCase{"activatedOnBoth", true, true, std::chrono::milliseconds(30)}));

TEST(ForegroundRestoreTest, EveryLaterReturnRestoresUntilTheRestorerIsGone) {
    Installed w;
    FakeLifecycle lifecycle;
    // Held by pointer so that the test can destroy it while the lifecycle goes on.
    auto foreground = std::make_unique<ForegroundRestore>(lifecycle);
    for (int round = 1; round <= 3; ++round) {
        // Set anew in each round, since the restore before has cleared it.
        w.window.minimised = true;
        lifecycle.leaveAndComeBack();
        w.clock.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(w.window.restores(), round);
        EXPECT_FALSE(w.window.minimised);
        EXPECT_EQ(w.window.calls.back(), "focus");
        // The next return comes just after the settling time, then hours later.
        w.clock.advance(round == 1 ? WindowManagerHelper::kRestoreSettle : std::chrono::hours(3));
    }
    // Ends the subscription, so the return that follows reaches nobody and the count stays at
    // three.
    foreground.reset();
    lifecycle.leaveAndComeBack();
    w.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(w.window.restores(), 3);
}

TEST(ForegroundRestoreTest, ALinksRestoreOfTheHiddenWindowIsNotDoubledByItsReturn) {
    Installed w;
    FakeLifecycle lifecycle;
    ForegroundRestore foreground(lifecycle);
    int echoes = 0;
    // The fake window starts hidden, so the show inside the restore sets this hook off.
    w.window.afterShowingHidden = [&] {
        w.clock.startTimer(std::chrono::milliseconds(10), [&] {
            ++echoes;
            lifecycle.leaveAndComeBack();
        });
    };
    // This restore is started directly and not by ForegroundRestore, which must still take the
    // return 10 ms later for an echo of it.
    auto link = WindowManagerHelper::restoreWindow();
    // Long enough for the echo, the rest of this restore and a second one, had the echo started
    // it.
    w.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(echoes, 1);
    EXPECT_EQ(w.window.restores(), 1);
    EXPECT_EQ(w.window.calls.back(), "focus");
    EXPECT_FALSE(w.window.onTop);
}

TEST(WindowPolicy, CloseOnlyHidesWhilePreventCloseIsOn) {
    Installed w;
    w.window.visible = true;
    // The fake starts with preventClose off, so this first close must leave the window alone; only
    // the second one hides it.
    WindowManagerListener::onWindowClose();
    EXPECT_TRUE(w.window.visible);
    w.window.preventClose = true;
    WindowManagerListener::onWindowClose();
    EXPECT_FALSE(w.window.visible);
}

}  // namespace
}  // namespace vennari
