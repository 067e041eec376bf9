// One help-centre article of the support page: a white card with a coloured square and the
// title. Required: title, url, tint, icon. Signal: tapped.
import QtQuick
import Vennari.Kit

Item {
    id: option
    required property string title
    required property string url
    required property color tint
    // The tile's picture, relative to this module's views.
    required property string icon
    signal tapped

    objectName: "supportOption_" + option.title
    Accessible.role: Accessible.Link
    Accessible.name: option.title
    implicitWidth: 340
    implicitHeight: 80

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        radius: Theme.radiusM
        color: Theme.shadow
        opacity: 0.25
    }
    Rectangle {
        id: card
        anchors.fill: parent
        anchors.bottomMargin: 2
        radius: Theme.radiusM
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Rectangle {
            id: square
            width: 80
            height: parent.height
            radius: Theme.radiusM
            color: option.tint
            // Square on its right side.
            Rectangle {
                anchors.right: parent.right
                width: Theme.radiusM
                height: parent.height
                color: option.tint
            }
            Image {
                objectName: "supportOptionIcon_" + option.title
                anchors.centerIn: parent
                width: 40
                height: 40
                source: Qt.resolvedUrl(option.icon)
            }
        }
        AppText {
            anchors.left: square.right
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: option.title
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }
    Tap {
        onTapped: option.tapped()
    }
}
