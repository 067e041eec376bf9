// The 160-character warning; it never stops typing or sending. Required: conversation (the
// page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: limitWarning
    required property Conversation conversation
    objectName: "messagesLimitWarning"
    visible: limitWarning.conversation.limitWarning
    x: 14
    y: 60
    width: parent.width - 28
    height: 64
    radius: Theme.radiusS
    color: Theme.surface
    border.color: Theme.border
    Tap {}  // the banner takes every press inside it: nothing beneath reacts
    Row {
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingM
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "warning"
            width: 24
            height: 24
            color: Theme.limitWarningIcon
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                text: "Warning"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.limitWarning
            }
            AppText {
                text: "You have exceeded 160 character limit"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
        }
    }
    Item {
        objectName: "messagesLimitWarningClose"
        Accessible.role: Accessible.Button
        Accessible.name: "Close warning"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.tapArea
        height: Theme.tapArea
        Icon {
            anchors.centerIn: parent
            name: "close"
            width: 20
            height: 20
        }
        Tap {
            onTapped: limitWarning.conversation.closeLimitWarning()
        }
    }
}
