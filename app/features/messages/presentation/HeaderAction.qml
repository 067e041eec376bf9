// One segment of the conversation header's action bar, drawn on the header's band: an icon
// with its tooltip; a disabled segment is muted and ignores taps. Required: icon (an Icon
// name), tip (its tooltip and accessible name). Optional: iconColor, hoverColor. Signal: tapped.
import QtQuick
import QtQuick.Controls
import Vennari.Kit

Rectangle {
    id: segment
    required property string icon
    required property string tip
    property color iconColor: Theme.textOnBrand
    property color hoverColor: Theme.textOnBrand
    signal tapped

    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: if (segment.enabled)
        segment.tapped()
    implicitWidth: 36
    implicitHeight: 32
    radius: Theme.radiusS
    color: hover.hovered && segment.enabled ? Theme.borderDark : "transparent"
    Behavior on color {
        ColorAnimation {
            duration: Theme.durationFast
        }
    }

    Icon {
        anchors.centerIn: parent
        width: 15
        height: 15
        name: segment.icon
        color: segment.enabled ? (hover.hovered ? segment.hoverColor : segment.iconColor) : Theme.iconOnBrandDisabled
    }
    // qmllint disable
    HoverHandler {
        id: hover
        cursorShape: segment.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    // qmllint enable
    ToolTip.visible: hover.hovered
    ToolTip.delay: 300
    ToolTip.text: segment.tip
    MouseArea {
        anchors.fill: parent
        enabled: segment.enabled
        onClicked: segment.tapped()
    }
}
