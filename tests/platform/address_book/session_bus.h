// The process's GLib session-bus connection, for tests that point it at a private bus of their
// own (scripts/world/addressbook).
#pragma once

namespace vennari::test {

// GLib ends a process whose session bus closes: after this call the process outlives the bus it
// uses, so a test may stop its private bus.
void outliveSessionBus();

}  // namespace vennari::test
