// The delete questions over the page: a title, a text, Cancel and Delete. Required: conversation
// (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Item {
    id: dialog
    required property Conversation conversation
    objectName: "messagesDialog"
    visible: dialog.conversation.dialogTitle.length > 0
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        Tap {
            onTapped: dialog.conversation.cancelDialog()
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
        height: ask.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
        Column {
            id: ask
            anchors.fill: parent
            anchors.margins: Theme.spacingL
            spacing: Theme.spacingM
            AppText {
                objectName: "messagesDialogTitle"
                text: dialog.conversation.dialogTitle
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            AppText {
                objectName: "messagesDialogText"
                width: parent.width
                wrapMode: Text.Wrap
                text: dialog.conversation.dialogText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Row {
                spacing: Theme.spacingS
                AppButton {
                    objectName: "messagesDialogCancel"
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: dialog.conversation.cancelDialog()
                }
                AppButton {
                    objectName: "messagesDialogDelete"
                    kind: "danger"
                    text: "Delete"
                    onTapped: dialog.conversation.confirmDialog()
                }
            }
        }
    }
}
