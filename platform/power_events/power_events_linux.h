// Linux: power and session events from logind on the system bus (PrepareForSleep, the session's
// Lock and Unlock) and from the desktop's screen saver on the session bus (ActiveChanged).
#pragma once

#include <functional>
#include <memory>

#include "platform/power_events/power_events.h"

namespace vennari::platform {

// Watches the buses of the environment (DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS
// when set). The session is XDG_SESSION_ID's, or logind's "auto" session of this process. A bus
// or service that is missing only means that its events never come. Needs a Qt event loop.
// `onWatching` runs once the session's signals are watched too (or finding it failed): the
// session is looked up asynchronously.
std::unique_ptr<PowerEventSource> createLogindPowerEvents(std::function<void()> onWatching = {});

}  // namespace vennari::platform
