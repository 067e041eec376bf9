// The number belongs to another contact's conversation than the one picked: said for 3 s, with
// that conversation's contact. Required: conversation (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: differentContact
    required property Conversation conversation
    objectName: "messagesDifferentContact"
    visible: differentContact.conversation.differentContact
    anchors.horizontalCenter: parent.horizontalCenter
    y: parent.height - height - Math.max(80, parent.height / 2 - 120)
    width: parent.width - 48
    height: differentColumn.implicitHeight + 2 * Theme.spacingL
    radius: 16
    color: Theme.cueCard
    Column {
        id: differentColumn
        x: Theme.spacingL
        y: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        Row {
            width: parent.width
            spacing: Theme.spacingS
            Icon {
                id: differentIcon
                name: "info"
                width: 20
                height: 20
                color: Theme.textOnDark
            }
            AppText {
                width: parent.width - differentIcon.width - Theme.spacingS
                wrapMode: Text.Wrap
                text: "Message to this number is different than what is selected"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textOnDark
            }
        }
        Rectangle {
            objectName: "messagesDifferentContactChip"
            width: parent.width
            height: 54
            radius: 12
            color: Theme.surface
            Avatar {
                id: differentAvatar
                x: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                initials: differentContact.conversation.differentInitials
                size: 38
            }
            Column {
                anchors.left: differentAvatar.right
                anchors.leftMargin: Theme.spacingS
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    objectName: "messagesDifferentContactName"
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: differentContact.conversation.differentName
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    visible: text.length > 0
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: differentContact.conversation.differentNumber
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
        }
    }
}
