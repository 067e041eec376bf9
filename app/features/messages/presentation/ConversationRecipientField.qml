// A new message's "To" field: a whole number typed and entered becomes the recipient. It opens
// and closes from the top, and grows and shrinks with what it holds; it sits on a violet band
// that fades in and out with it. Required: conversation (the page's face), header (it opens under
// it), input (the composer's field, which an entered number focuses). Read: typedInput.
import QtQuick
import QtQuick.Controls
import Vennari.Kit
import Vennari.Messages

Item {
    id: recipient
    required property Conversation conversation
    required property Item header
    required property TextEdit input
    // The typed text, which a picked suggestion empties.
    readonly property TextInput typedInput: recipientInput
    objectName: "messagesRecipient"
    readonly property bool shown: recipient.conversation.mode === Conversation.NewMessage
    // The field's line, and the band it sits on, a little taller.
    readonly property int lineHeight: 56
    readonly property int bandHeight: 70
    visible: height > 0
    anchors.top: recipient.header.bottom
    width: parent.width
    height: shown ? field.height + recipient.bandHeight - recipient.lineHeight : 0
    clip: true
    Behavior on height {
        NumberAnimation {
            duration: Theme.durationPanel
            // qmllint disable
            easing.type: Easing.OutCubic
            // qmllint enable
        }
    }

    Rectangle {
        objectName: "messagesRecipientBand"
        width: parent.width
        height: recipient.bandHeight
        color: Theme.recipientBand
        opacity: recipient.shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.durationPanel
            }
        }
    }

    // The field itself, a card on the band.
    Rectangle {
        id: field
        x: Theme.spacingS
        y: (recipient.bandHeight - recipient.lineHeight) / 2
        width: parent.width - 2 * Theme.spacingS
        height: recipient.lineHeight + (recipientError.visible ? recipientError.height : 0)
        radius: Theme.radiusM
        color: Theme.surface
        AppText {
            id: toLabel
            x: Theme.spacingM
            y: 0
            height: recipient.lineHeight
            verticalAlignment: Text.AlignVCenter
            text: "To"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        TextInput {
            id: recipientInput
            objectName: "messagesRecipientInput"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Contact or specific number"
            visible: !recipient.conversation.recipientChosen
            anchors.left: toLabel.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL + (typedClear.visible ? Theme.tapArea : 0) + (recipientSearching.visible ? 26 : 0)
            y: 0
            height: recipient.lineHeight
            verticalAlignment: TextInput.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            onTextEdited: recipient.conversation.recipientTyped(text)
            onAccepted: {
                if (recipient.conversation.chooseNumber(text)) {
                    text = "";
                    recipient.input.forceActiveFocus();
                }
            }
            // Leaving the field with a whole number typed makes it the recipient too; any other
            // text stays as typed.
            onActiveFocusChanged: {
                if (!activeFocus && visible && text.length > 0 && recipient.conversation.commitTypedNumber(text))
                    text = "";
            }
            AppText {
                visible: recipientInput.text.length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: "Contact or specific number"
                font: recipientInput.font
                color: Theme.textSecondary
            }
        }
        Rectangle {
            objectName: "messagesRecipientChip"
            visible: recipient.conversation.recipientChosen
            anchors.left: toLabel.right
            anchors.leftMargin: Theme.spacingM
            y: Theme.spacingS
            width: Math.min(chipText.implicitWidth + Theme.tapArea + Theme.spacingM, parent.width - x - Theme.spacingL)
            height: 40
            radius: 20
            color: Theme.bubbleRead
            Column {
                id: chipText
                x: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    objectName: "messagesRecipientTitle"
                    text: recipient.conversation.recipientTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    visible: text.length > 0
                    text: recipient.conversation.recipientSubtitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Item {
                objectName: "messagesRecipientClear"
                Accessible.role: Accessible.Button
                Accessible.name: "Clear"
                anchors.right: parent.right
                width: Theme.tapArea
                height: parent.height
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    width: 16
                    height: 16
                }
                Tap {
                    onTapped: recipient.conversation.clearRecipient()
                }
            }
        }
        // Empties the typed text and drops the recipient.
        Item {
            id: typedClear
            objectName: "messagesRecipientTextClear"
            Accessible.role: Accessible.Button
            Accessible.name: "Clear"
            visible: !recipient.conversation.recipientChosen && recipientInput.text.length > 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            y: 0
            width: Theme.tapArea
            height: recipient.lineHeight
            Icon {
                anchors.centerIn: parent
                name: "close"
                width: 16
                height: 16
                color: Theme.textSecondary
            }
            Tap {
                onTapped: {
                    recipientInput.text = "";
                    recipient.conversation.recipientTyped("");
                    recipient.conversation.clearRecipient();
                }
            }
            // qmllint disable
            HoverHandler {
                id: typedClearHover
                cursorShape: Qt.PointingHandCursor
            }
            // qmllint enable
            ToolTip.visible: typedClearHover.hovered
            ToolTip.delay: 300
            ToolTip.text: "Clear"
        }
        Spinner {
            id: recipientSearching
            objectName: "messagesRecipientSearching"
            visible: recipient.conversation.searchingContacts && !recipient.conversation.recipientChosen
            anchors.right: typedClear.visible ? typedClear.left : parent.right
            anchors.rightMargin: typedClear.visible ? 0 : Theme.spacingL
            y: (recipient.lineHeight - height) / 2
            size: 18
        }
        AppText {
            id: recipientError
            objectName: "messagesRecipientError"
            visible: text.length > 0 && !recipient.conversation.recipientChosen
            x: toLabel.x
            y: 48
            text: recipient.conversation.recipientError
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.failure
        }
    }
}
