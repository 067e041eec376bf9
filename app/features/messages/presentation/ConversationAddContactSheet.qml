// How an unknown number is saved: the sheet of the header's Add contact. Required: conversation
// (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Item {
    id: addContactSheet
    required property Conversation conversation
    objectName: "messagesAddContactSheet"
    visible: addContactSheet.conversation.addContactAsked
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        Tap {
            onTapped: addContactSheet.conversation.cancelAddContact()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: sheetColumn.implicitHeight + 2 * Theme.spacingL
        radius: 20
        color: Theme.surface
        Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
        Column {
            id: sheetColumn
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "HOW YOU WANT TO SAVE THIS CONTACT"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            AppButton {
                objectName: "messagesCreateContact"
                width: parent.width
                text: "Create new contact"
                onTapped: addContactSheet.conversation.createContact()
            }
            AppButton {
                objectName: "messagesAddInCrm"
                visible: addContactSheet.conversation.crmOffered
                width: parent.width
                text: "Add contact in CRM"
                onTapped: addContactSheet.conversation.addInCrm()
            }
            AppButton {
                objectName: "messagesAddContactCancel"
                width: parent.width
                kind: "secondary"
                text: "Cancel"
                onTapped: addContactSheet.conversation.cancelAddContact()
            }
        }
    }
}
