// The number of hits of the conversation's search; the bar stays, empty, while there are none.
// Required: conversation (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: searchCount
    required property Conversation conversation
    objectName: "messagesSearchCount"
    visible: searchCount.conversation.searchCountShown
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: 40
    color: Theme.surface
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    Row {
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS
        opacity: searchCount.conversation.searchCount.length > 0 ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.durationNoticeFade
            }
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            width: 14
            height: 14
            color: Theme.textSecondary
        }
        AppText {
            objectName: "messagesSearchCountText"
            anchors.verticalCenter: parent.verticalCenter
            text: searchCount.conversation.searchCount
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
    }
}
