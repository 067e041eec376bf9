// The banner once a new message has turned into the number's earlier conversation and that has
// loaded. It takes no input. Required: conversation (the page's face), area (the message area
// it comes down over).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: earlierBanner
    required property Conversation conversation
    required property Item area
    objectName: "messagesPreviousLoaded"
    visible: opacity > 0
    opacity: earlierBanner.conversation.previousLoaded ? 1 : 0
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.durationNoticeFade
        }
    }
    anchors.horizontalCenter: earlierBanner.area.horizontalCenter
    y: earlierBanner.area.y + (earlierBanner.conversation.previousLoaded ? 12 : -1.8 * height)
    Behavior on y {
        NumberAnimation {
            duration: Theme.durationNoticeSlide
            // qmllint disable
            easing.type: Easing.OutCubic
            // qmllint enable
        }
    }
    width: Math.min(420, earlierBanner.area.width - 32)
    height: 44
    radius: 24
    color: Theme.brand
    Row {
        anchors.centerIn: parent
        spacing: Theme.spacingS
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "refresh"
            width: 18
            height: 18
            color: Theme.textOnBrand
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Previous conversation to this number loaded"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.textOnBrand
        }
    }
}
