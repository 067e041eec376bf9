// The icon of a status: a check in a filled circle (Available), a filled circle (Busy), an
// outlined circle with a cross (Offline). Required: status (PresenceStatus.Status), color.
import QtQuick
import Vennari.Kit
import Vennari.Presence

Item {
    id: statusIcon
    required property int status
    required property color color

    implicitWidth: 14
    implicitHeight: 14

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: statusIcon.status === PresenceStatus.Offline ? "transparent" : statusIcon.color
        border.width: statusIcon.status === PresenceStatus.Offline ? 1.5 : 0
        border.color: statusIcon.color
    }
    Icon {
        objectName: "statusIconCheck"
        visible: statusIcon.status === PresenceStatus.Available
        anchors.centerIn: parent
        width: parent.width * 0.7
        height: parent.height * 0.7
        name: "check"
        color: Theme.surface
        stroke: 1.6
    }
    Icon {
        objectName: "statusIconCross"
        visible: statusIcon.status === PresenceStatus.Offline
        anchors.centerIn: parent
        width: parent.width * 0.6
        height: parent.height * 0.6
        name: "close"
        color: statusIcon.color
        stroke: 1.4
    }
}
