// Every case of a test executable must end with no more calls, call sessions, SIP transactions,
// pending timers, players or subscriptions alive than it started with
// (platform/live_objects/live_objects.h): one it leaves behind fails it, naming the kind, so a
// leak is found in the case that made it instead of as a stray callback in a later one; the
// end-to-end cases too, each a process of its own. With VENNARI_LIVE_OBJECTS=report (by hand,
// to list every leak of a run at once) the case is told on the standard error and not failed.
#pragma once

#include <functional>

namespace vennari::test {

// Runs the registered resets of process-wide state (app/core/state/process_state_resets.h) after
// every case and every suite. Installed after the check below, so that a case's resets run
// before the check counts (GoogleTest calls OnTestEnd last-added first): what process state
// holds until it is reset (a toast's hiding timer) is not a leak of the case.
void resetProcessStateBetweenCases();

// Installs the check for every case of this run. `settle` runs before both counts (the Qt main
// deletes what is queued for deletion there, as the event loop would next).
void checkLiveObjectsAfterEveryCase(std::function<void()> settle = {});

}  // namespace vennari::test
