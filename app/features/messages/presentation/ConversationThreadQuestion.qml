// More than one conversation has the chosen number: which one opens is the user's call.
// Required: conversation (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Item {
    id: threadQuestion
    required property Conversation conversation
    objectName: "messagesThreadQuestion"
    visible: threadQuestion.conversation.askingThread
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        Tap {}  // taps outside the card do nothing
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
        height: which.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
        Column {
            id: which
            anchors.fill: parent
            anchors.margins: Theme.spacingL
            spacing: Theme.spacingM
            AppText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Which conversation?"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            AppText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "More than one conversation has this number."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            // qmllint disable unqualified
            Repeater {
                model: threadQuestion.conversation.threadChoices
                delegate: Rectangle {
                    id: choice
                    required property string key
                    required property string title
                    required property string detail
                    objectName: "messagesThreadChoice_" + key
                    Accessible.role: Accessible.Button
                    Accessible.name: title
                    width: which.width
                    height: 52
                    radius: Theme.radiusM
                    color: Theme.bubbleRead
                    Column {
                        x: Theme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        AppText {
                            text: choice.title
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        AppText {
                            text: choice.detail
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textSecondary
                        }
                    }
                    Tap {
                        onTapped: threadQuestion.conversation.chooseThread(choice.key)
                    }
                }
            }
            // qmllint enable unqualified
            AppButton {
                objectName: "messagesThreadQuestionCancel"
                kind: "secondary"
                text: "Cancel"
                onTapped: threadQuestion.conversation.clearRecipient()
            }
        }
    }
}
