// The window policy over a fake window control: the set-up at start, the reset at sign-out,
// bringing the window back, and close turning into hide.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

class FakeWindow final : public WindowControl {
public:
    std::vector<std::string> calls;
    WindowSize current{400, 700};
    WindowSize minimum, maximum;
    bool preventClose = false, minimised = false, visible = false, onTop = false;
    std::function<void()> onClose;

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
        visible = true;
        calls.push_back("show");
    }
    void hide() override {
        visible = false;
        calls.push_back("hide");
    }
    void focus() override { calls.push_back("focus"); }
};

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
    EXPECT_EQ(w.window.maximum, (WindowSize{390, 10000}));
    EXPECT_TRUE(w.window.preventClose);
    EXPECT_TRUE(w.window.visible);
    EXPECT_EQ(w.window.calls.back(), "focus");
    ASSERT_TRUE(w.window.onClose);
    w.window.onClose();
    EXPECT_FALSE(w.window.visible) << "closing hides";
}

struct ResetCase {
    WindowSize before;
    WindowSize after;
};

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

INSTANTIATE_TEST_SUITE_P(Sizes, ResetToDefault,
                         ::testing::Values(ResetCase{{720, 650}, {390, 700}},
                                           ResetCase{{390, 900}, {390, 900}},
                                           ResetCase{{390.6, 800}, {390.6, 800}},
                                           ResetCase{{838, 1000}, {390, 1000}}));

TEST(WindowPolicy, RestoringAMinimisedWindowLeavesItFocusedAndNotOnTop) {
    Installed w;
    w.window.minimised = true;
    auto task = WindowManagerHelper::restoreWindow();
    EXPECT_TRUE(w.window.onTop) << "briefly on top";
    w.clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(w.window.onTop);
    EXPECT_FALSE(w.window.minimised);
    std::vector<std::string> expected{"show", "restore", "onTop", "notOnTop", "focus"};
    EXPECT_EQ(w.window.calls, expected);
}

TEST(WindowPolicy, CloseOnlyHidesWhilePreventCloseIsOn) {
    Installed w;
    w.window.visible = true;
    WindowManagerListener::onWindowClose();
    EXPECT_TRUE(w.window.visible);
    w.window.preventClose = true;
    WindowManagerListener::onWindowClose();
    EXPECT_FALSE(w.window.visible);
}

}  // namespace
}  // namespace vennari
