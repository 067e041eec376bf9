// The one tap handler of the application: a tap on the item it sits in. It takes the press for
// itself (an exclusive grab), so that nothing beneath the item reacts to the same press: not
// the row under a floating button, the list under a sheet or the tab bar under a panel. Qt's
// own TapHandler only watches a press by default and leaves it to everything beneath as well.
// An empty Tap {} in a sheet, a panel, a dialog's card or a floating button makes its blank
// parts take presses too.
// Optional: everything TapHandler has (the gesture policy is set here and stays).
import QtQuick

TapHandler {
    gesturePolicy: TapHandler.ReleaseWithinBounds
}
