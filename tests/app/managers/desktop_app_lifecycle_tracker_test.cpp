// The power tracker behind a real method channel of the runner's engine: the runner's side sends
// "onPowerStateChanged" as the runner does, the tracker reduces the events to sleep and active,
// calls its listeners and writes its log lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <optional>

#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registrar.h"
#include "platform/embedder/engine.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/managers/manager_logs.h"
#include "tests/app/managers/runner_power_channel.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using channels::EncodableValue;
using channels::MethodReply;
using State = DesktopLifecycleState;

// The tracker and its messenger are static and outlive a test, so each test starts without a
// tracker but with the messenger set. The tracker joins the channel once a test calls instance().
class PowerTrackerTest : public test::LogFixture, protected test::RunnerPowerChannel {
protected:
    void SetUp() override {
        test::LogFixture::SetUp();
        DesktopAppLifecycleTracker::resetInstanceForTests();
        openPowerChannel();
        // `app` is dereferenced here, so the channel has to be opened first.
        DesktopAppLifecycleTracker::setMessenger(&*app);
    }
    void TearDown() override {
        // The tracker is dropped and the static messenger pointer cleared before the channel
        // closes, so that nothing static still points to a messenger that is gone.
        DesktopAppLifecycleTracker::resetInstanceForTests();
        DesktopAppLifecycleTracker::setMessenger(nullptr);
        closePowerChannel();
        test::LogFixture::TearDown();
    }

    // Expects success for every text, even an unknown one, since the answer says only that the
    // call was taken. A tracker must exist by then: without one the channel answers
    // NotImplemented.
    void sendEvents(const std::vector<std::string>& events) {
        for (const auto& event : events)
            EXPECT_EQ(send("onPowerStateChanged", EncodableValue(event)), MethodReply::success())
                << event;
    }
    std::vector<std::string> trackerLines() {
        drain();
        return test::linesFrom(consoleLines(), "DesktopAppLifeCycleTracker: ");
    }
};

TEST_F(PowerTrackerTest, EventsReduceToSleepAndActiveAndNotifyOnlyOnChange) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::vector<State> notified;
        State finalState;
    };
    // The first known event notifies even if it names the starting state, active; after that only
    // a switch does. In the first case display_off gives sleep, session_lock repeats it silently
    // and display_on gives active: two calls for three events.
    const std::vector<Case> cases = {
        {"display off then lock, then display on",
         {"display_off", "session_lock", "display_on"},
         {State::sleep, State::active},
         State::active},
        {"a first wake notifies although already active",
         {"woke_up"},
         {State::active},
         State::active},
        {"each sleep and wake kind",
         {"sleep", "session_unlock", "session_lock", "woke_up"},
         {State::sleep, State::active, State::sleep, State::active},
         State::active},
        {"repeats of one side",
         {"sleep", "display_off", "sleep", "session_lock"},
         {State::sleep},
         State::sleep},
        {"texts outside the table", {"", "hibernate", "SLEEP"}, {}, State::active},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the state and the listener of the previous case. The messenger stays set, so the
        // instance() call below joins the same channel again.
        DesktopAppLifecycleTracker::resetInstanceForTests();
        std::vector<State> notified;
        // The listener refers to `notified`, which ends with this pass of the loop. The reset at
        // the top of the next pass, or in TearDown, drops the listener before another event is
        // sent.
        DesktopAppLifecycleTracker::instance().addEventListener(
            [&](State state) { notified.push_back(state); });
        sendEvents(c.events);
        EXPECT_EQ(notified, c.notified);
        EXPECT_EQ(DesktopAppLifecycleTracker::currentDesktopState(), c.finalState);
    }
}

TEST_F(PowerTrackerTest, OtherMethodsAndArgumentsAreIgnoredAndStillAnswered) {
    auto& tracker = DesktopAppLifecycleTracker::instance();
    int calls = 0;
    tracker.addEventListener([&](State) { ++calls; });
    EXPECT_EQ(send("onSomethingElse", EncodableValue("sleep")), MethodReply::success());
    // The right method with a number, and then with null: the argument has to be a text to count
    // as an event.
    EXPECT_EQ(send("onPowerStateChanged", EncodableValue(int32_t(1))), MethodReply::success());
    EXPECT_EQ(send("onPowerStateChanged", EncodableValue()), MethodReply::success());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(DesktopAppLifecycleTracker::currentDesktopState(), State::active);
    // This line is written for any text sent to the right method, even an unknown one, so its
    // absence shows that the three calls were turned away before the text was looked at.
    for (const auto& line : trackerLines())
        EXPECT_EQ(line.find("Native power event received"), std::string::npos) << line;
}

TEST_F(PowerTrackerTest, ListenersRunInOrderAndMayChangeTheListWhileNotified) {
    auto& tracker = DesktopAppLifecycleTracker::instance();
    std::vector<std::string> calls;
    // Declared before the listeners because the third one refers to it, though the id is known
    // only once the second has been added.
    DesktopLifecycleTracker::ListenerId second = 0;
    tracker.addEventListener([&](State) {
        calls.push_back("first");
        // Adding during a pass: the new listener hears the next change, the pass goes on.
        if (calls.size() == 1)
            tracker.addEventListener([&](State) { calls.push_back("added"); });
    });
    second = tracker.addEventListener([&](State) { calls.push_back("second"); });
    tracker.addEventListener([&](State) {
        calls.push_back("third");
        // In the first pass the second listener has already run when it is removed, so it is
        // missing only from the next one. There the same removal meets an id that is gone.
        tracker.removeEventListener(second);
    });
    sendEvents({"sleep"});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    // With the list empty again, the first listener sees a size of 1 and adds one more listener in
    // the next pass. That one has to wait for a later change, so "added" appears once, from the
    // listener added in the first pass.
    calls.clear();
    sendEvents({"woke_up"});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "added"}));
    tracker.removeEventListener(second);  // already gone: nothing happens
}

TEST_F(PowerTrackerTest, WritesItsLinesForEachChannelCall) {
    auto& tracker = DesktopAppLifecycleTracker::instance();
    // Two listeners that do nothing, so that the logged counts can be told apart from a fixed 1.
    tracker.addEventListener([](State) {});
    tracker.addEventListener([](State) {});
    sendEvents({"display_off", "session_lock", "bogus"});
    // The whole list is compared, so order and extra lines matter. session_lock repeats sleep: it
    // is processed but has no "Notifying" line. The unknown text leaves only its "received" line.
    EXPECT_EQ(trackerLines(),
              (std::vector<std::string>{
                  "DesktopAppLifeCycleTracker: Initialized and registered with WidgetsBinding",
                  "DesktopAppLifeCycleTracker: Added event listener, total listeners: 1",
                  "DesktopAppLifeCycleTracker: Added event listener, total listeners: 2",
                  "DesktopAppLifeCycleTracker: Native power event received: display_off",
                  "DesktopAppLifeCycleTracker: Manually setting state to sleep",
                  "DesktopAppLifeCycleTracker: Processing state change: sleep",
                  "DesktopAppLifeCycleTracker: Notifying 2 listeners of state change: sleep",
                  "DesktopAppLifeCycleTracker: Native power event received: session_lock",
                  "DesktopAppLifeCycleTracker: Manually setting state to sleep",
                  "DesktopAppLifeCycleTracker: Processing state change: sleep",
                  "DesktopAppLifeCycleTracker: Native power event received: bogus",
              }));
}

TEST_F(PowerTrackerTest, FollowsItsMessengerBeingReleasedAndSetAgain) {
    int calls = 0;
    DesktopAppLifecycleTracker::instance().addEventListener([&](State) { ++calls; });
    // A second messenger over the same engine. Releasing it must not disconnect the tracker, so
    // what counts is the messenger object that was set, not the engine behind it.
    channels::EmbedderMessenger other(engine->messenger());
    DesktopAppLifecycleTracker::releaseMessenger(&other);  // not the one set: nothing changes
    sendEvents({"sleep"});
    EXPECT_EQ(calls, 1);

    DesktopAppLifecycleTracker::releaseMessenger(&*app);
    // The tracker still exists but has left the channel, so the call finds no handler and the
    // state stays at sleep.
    EXPECT_EQ(send("onPowerStateChanged", EncodableValue("woke_up")).kind,
              MethodReply::Kind::NotImplemented);
    EXPECT_EQ(calls, 1);

    // The existing tracker joins again with its listener kept. As the earlier woke_up never
    // reached it, this one is a change from sleep and raises the count to 2.
    DesktopAppLifecycleTracker::setMessenger(&*app);
    sendEvents({"woke_up"});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(DesktopAppLifecycleTracker::currentDesktopState(), State::active);
}

TEST_F(PowerTrackerTest, ADroppedTrackerLeavesTheChannelUnanswered) {
    // Called only to create the tracker, so that the reset has something to take off the channel.
    DesktopAppLifecycleTracker::instance();
    DesktopAppLifecycleTracker::resetInstanceForTests();
    EXPECT_EQ(send("onPowerStateChanged", EncodableValue("sleep")).kind,
              MethodReply::Kind::NotImplemented);
    // With the tracker gone the state reads active, and the sleep event just sent has left no
    // mark.
    EXPECT_EQ(DesktopAppLifecycleTracker::currentDesktopState(), State::active);
}

}  // namespace
}  // namespace vennari
