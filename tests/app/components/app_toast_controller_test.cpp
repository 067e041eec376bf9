// The one toast of the application: what replaces what, and which toasts go by themselves.
#include <gtest/gtest.h>

#include "app/components/app_toast_controller.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct DismissCase {
    const char* name;
    std::string actionLabel;
    bool withAction;
    Microseconds duration;
    Microseconds wait;
    bool stillShown;
};

void PrintTo(const DismissCase& c, std::ostream* out) {
    *out << c.name;
}

class ToastDismissal : public ::testing::TestWithParam<DismissCase> {};

TEST_P(ToastDismissal, OnlyAToastWithBothLabelAndActionStays) {
    const auto& c = GetParam();
    FakeClock clock;
    AppToastController toasts(clock);
    std::function<void()> action;
    if (c.withAction)
        action = [] {};
    toasts.show("Saved", c.actionLabel, action, "check", c.duration);
    clock.advance(c.wait);
    EXPECT_EQ(toasts.state().visible, c.stillShown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToastDismissal,
    ::testing::Values(
        DismissCase{"PlainJustBeforeFourSeconds", "", false, AppToastController::kDefaultDuration,
                    milliseconds(3999), true},
        DismissCase{"PlainAtFourSeconds", "", false, AppToastController::kDefaultDuration,
                    seconds(4), false},
        DismissCase{"OwnDuration", "", false, seconds(3), seconds(3), false},
        DismissCase{"LabelWithoutActionGoes", "OK", false, seconds(4), seconds(4), false},
        DismissCase{"ActionWithoutLabelGoes", "", true, seconds(4), seconds(4), false},
        DismissCase{"LabelAndActionStay", "Undo", true, seconds(4), seconds(60), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppToastController, ANewToastReplacesTheOldOneAndRestartsTheTimer) {
    FakeClock clock;
    AppToastController toasts(clock);
    toasts.show("first");
    clock.advance(seconds(3));
    toasts.show("second");
    clock.advance(seconds(3));  // the first toast's timer would have fired by now
    ASSERT_TRUE(toasts.state().visible);
    EXPECT_EQ(toasts.state().message, "second");
    clock.advance(seconds(1));
    EXPECT_FALSE(toasts.state().visible);
}

TEST(AppToastController, TheSameTextShownAgainIsANewToast) {
    FakeClock clock;
    AppToastController toasts(clock);
    int changes = 0;
    auto sub = toasts.listen([&](const ToastState&) { ++changes; });
    toasts.showToast("You do not have permission to send messages.");
    toasts.showToast("You do not have permission to send messages.");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(toasts.state().actionLabel, "OK");
}

TEST(AppToastController, ActingRunsTheActionOnceAndDismisses) {
    FakeClock clock;
    AppToastController toasts(clock);
    int runs = 0;
    toasts.show("Call ended", "Rate", [&] { ++runs; });
    toasts.act();
    toasts.act();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(toasts.state().visible);
}

}  // namespace
}  // namespace vennari
