// The bar while messages are selected: Cancel, how many are selected, and Delete.
// Required: conversation (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: selectionBar
    required property Conversation conversation
    objectName: "messagesSelectionBar"
    visible: selectionBar.conversation.mode === Conversation.Selection
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: 56
    color: Theme.surface
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    AppButton {
        objectName: "messagesSelectionCancel"
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        kind: "secondary"
        text: "Cancel"
        onTapped: selectionBar.conversation.clearSelection()
    }
    AppText {
        objectName: "messagesSelectionCount"
        anchors.centerIn: parent
        text: selectionBar.conversation.selectedText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Rectangle {
        objectName: "messagesSelectionDelete"
        Accessible.role: Accessible.Button
        Accessible.name: "Delete selected messages"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: Theme.radiusM
        color: "transparent"
        Icon {
            anchors.centerIn: parent
            name: "delete"
            width: 22
            height: 22
            color: Theme.failure
        }
        Tap {
            onTapped: selectionBar.conversation.askDeleteSelected()
        }
    }
}
