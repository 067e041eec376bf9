// The tap sweep of the view harness: finds every interactive item a window shows (a tap
// handler, a mouse area or a control button whose press, tap or click signal has a handler),
// taps the centre of each one's visible part, and reports every handler that reacted although
// it is not the one the user sees under the pointer: the one the item drawn on top at that
// point belongs to, or none when that item (a sheet, a panel, a floating button, a dialog's
// backdrop) has no handler of its own. Each tap runs in a fork of the test process, so the
// handlers' effects never reach the test; the UI thread's objects are only read in the parent.
#pragma once

#include <QQuickWindow>
#include <QStringList>

namespace vennari::test {

// True where the forks can be sandboxed (Linux with Landlock); elsewhere the sweep finds
// nothing.
bool tapSweepAvailable();

// One line per stray tap ("<aimed at> at (x, y): <handler> reacted"); empty when none.
QStringList sweepStrayTaps(QQuickWindow& window);

}  // namespace vennari::test
