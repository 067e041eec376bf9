// The icon of a status: a check in a filled circle (AVAILABLE), a filled circle (BUSY), an
// outlined circle with a cross (OFFLINE). Required: code, color.
import QtQuick
import Vennari.Kit

Item {
    id: statusIcon
    required property string code
    required property color color

    implicitWidth: 14
    implicitHeight: 14

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: statusIcon.code === "OFFLINE" ? "transparent" : statusIcon.color
        border.width: statusIcon.code === "OFFLINE" ? 1.5 : 0
        border.color: statusIcon.color
    }
    Icon {
        visible: statusIcon.code === "AVAILABLE"
        anchors.centerIn: parent
        width: parent.width * 0.7
        height: parent.height * 0.7
        name: "check"
        color: Theme.surface
        stroke: 1.6
    }
    Icon {
        visible: statusIcon.code === "OFFLINE"
        anchors.centerIn: parent
        width: parent.width * 0.6
        height: parent.height * 0.6
        name: "close"
        color: statusIcon.color
        stroke: 1.4
    }
}
