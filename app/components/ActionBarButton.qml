// One segment of a row's action bar: an icon that takes its own tap while enabled. A disabled
// segment is muted, shows the basic cursor and lets the tap through to the row beneath.
// Required: icon (an Icon name), label (its accessible name). Optional: enabled, muted (the
// muted look while still enabled). Signal: tapped.
import QtQuick

Rectangle {
    id: segment
    required property string icon
    required property string label
    property bool muted: false
    signal tapped

    objectName: "actionBarButton"
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (segment.enabled)
        segment.tapped()
    implicitWidth: 36
    implicitHeight: 32
    radius: Theme.radiusS
    color: hover.hovered && segment.enabled ? Theme.surfaceMuted : "transparent"

    Icon {
        anchors.centerIn: parent
        width: 18
        height: 18
        name: segment.icon
        color: !segment.enabled || segment.muted ? Theme.textDisabled : (hover.hovered ? Qt.darker(Theme.brand, 1.2) : Theme.brand)
        Behavior on color {
            ColorAnimation {
                duration: Theme.durationFast
            }
        }
    }
    // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
    // qmllint disable
    HoverHandler {
        id: hover
        cursorShape: segment.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    // qmllint enable
    // A mouse area, not a tap handler: it takes the press, so the row beneath never sees a tap
    // that an enabled segment took (and it works inside a Flickable).
    MouseArea {
        objectName: "actionBarButtonArea"
        anchors.fill: parent
        enabled: segment.enabled
        onClicked: segment.tapped()
    }
}
