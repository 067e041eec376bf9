// The application's lifecycle from Qt's application state: which changes are a pause and a
// resume (the first activation at start is neither), and who is told while listeners come and
// go.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/services/qt_app_lifecycle.h"

namespace vennari {
namespace {

// The expected string holds one letter for each call a listener gets while the states are fed in
// order.
struct StateCase {
    const char* name;
    std::vector<Qt::ApplicationState> states;
    std::string told;  // P for a pause, R for a resume
};

void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

class AppStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(AppStates, PauseAndResumeAsTheApplicationLeavesAndRegainsTheForeground) {
    const auto& c = GetParam();
    // The expected strings assume an application that is not active when the sequence begins, so
    // that the first activation counts as the start.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive)
        << "the test's application has no active window";
    QtAppLifecycle lifecycle;
    std::string told;
    // The resume callback comes first and the pause callback second. The handle is kept in a
    // variable because a listener is told only while its handle lives.
    auto handle = lifecycle.listen([&] { told += 'R'; }, [&] { told += 'P'; });
    for (auto state : c.states)
        lifecycle.applicationStateChanged(state);
    EXPECT_EQ(told, c.told);
}

constexpr auto A = Qt::ApplicationActive;
constexpr auto I = Qt::ApplicationInactive;
constexpr auto H = Qt::ApplicationHidden;
constexpr auto S = Qt::ApplicationSuspended;

INSTANTIATE_TEST_SUITE_P(Sequences, AppStates,
                         ::testing::Values(StateCase{"startIsNoResume", {A}, ""},
                                           StateCase{"neverActive", {I, H, I}, ""},
                                           StateCase{"backgroundAndBack", {A, I, A}, "PR"},
                                           StateCase{
                                               "repeatsAreNoChange", {A, A, I, H, I, A, A}, "PR"},
                                           StateCase{"twice", {A, H, A, I, A}, "PRPR"},
                                           StateCase{"suspended", {A, S, A}, "PR"},
                                           StateCase{"leftAtTheEnd", {A, I, A, I}, "PRP"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtAppLifecycleTest, OnlyListenersWhoseHandleLivesAreTold) {
    QtAppLifecycle lifecycle;
    std::vector<std::string> told;
    // Declared before the first listener, whose callback captures both by reference.
    std::shared_ptr<void> second, late;
    auto first = lifecycle.listen(
        [&] {
            told.push_back("first");
            second.reset();  // drops a listener not yet told
            // Registered while a resume is being told, so it has to wait for the next one: the
            // first round ends as "first", "third".
            late = lifecycle.listen([&] { told.push_back("late"); }, {});
        },
        {});
    second = lifecycle.listen([&] { told.push_back("second"); }, {});
    auto released = lifecycle.listen([&] { told.push_back("released"); }, {});
    released.reset();
    // A null callback is accepted for the pause just as the empty braces are above.
    auto third = lifecycle.listen([&] { told.push_back("third"); }, nullptr);

    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    lifecycle.applicationStateChanged(Qt::ApplicationInactive);  // a pause nobody listens to
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(told, (std::vector<std::string>{"first", "third"}));

    told.clear();
    // With this handle gone the callback cannot run again and register another late listener.
    first.reset();
    lifecycle.applicationStateChanged(Qt::ApplicationHidden);
    lifecycle.applicationStateChanged(Qt::ApplicationActive);
    // The order is that of registration: late joined after third.
    EXPECT_EQ(told, (std::vector<std::string>{"third", "late"}));
}

}  // namespace
}  // namespace vennari
