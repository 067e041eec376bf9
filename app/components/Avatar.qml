// A round avatar with the person's initials (computed by the caller's state holder) on a
// colour of its own.
// Required: initials. Optional: size, tint, presence ("", "available", "busy", "offline").
import QtQuick

Item {
    id: avatar
    required property string initials
    property int size: 40
    property color tint: Theme.brand
    property string presence: ""

    objectName: "avatar"
    Accessible.role: Accessible.Graphic
    Accessible.name: initials
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: avatar.tint
        AppText {
            anchors.centerIn: parent
            text: avatar.initials
            font.family: Theme.fontFamily
            font.pixelSize: Math.round(avatar.size * 0.38)
            font.weight: Font.DemiBold
            color: Theme.textOnBrand
        }
    }
    Rectangle {
        objectName: "avatarPresence"
        visible: avatar.presence.length > 0
        width: Math.round(avatar.size * 0.3)
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        border.width: 2
        border.color: Theme.surface
        color: avatar.presence === "available" ? Theme.success : (avatar.presence === "busy" ? Theme.danger : Theme.textSecondary)
    }
}
