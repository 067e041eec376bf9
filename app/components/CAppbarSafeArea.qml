// An empty spacer below the top safe area: 36 pixels with its flag set, else none; the page
// frame reserves its preferred height, 50 with the flag set.
// Optional: extraTop.
import QtQuick

Item {
    property bool extraTop: false
    readonly property int preferredHeight: extraTop ? 50 : 0
    objectName: "cAppbarSafeArea"
    implicitHeight: extraTop ? 36 : 0
}
