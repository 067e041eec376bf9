// The SMS transcript panel of the home screen's slide-up: who the link came from, the channel's
// messages of the link's time window (the first of them at the bottom, by "New Conversation"),
// a spinner while they load, the not-found or failure view, and "New Conversation", which
// opens a new message to the transcript's recipient. Everything comes from the SmsTranscript
// face, which loads the panel's channel and window.
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: panel
    objectName: "smsTranscriptionPanel"
    color: Theme.surface

    SmsTranscript {
        id: transcript
    }

    AppText {
        id: from
        objectName: "smsTranscriptionFrom"
        visible: text.length > 0
        x: Theme.spacingL
        y: Theme.spacingS
        width: parent.width - 2 * Theme.spacingL
        text: transcript.messageFrom
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }

    Item {
        id: body
        anchors.top: from.visible ? from.bottom : parent.top
        anchors.topMargin: Theme.spacingS
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: action.visible ? action.top : parent.bottom
        anchors.bottomMargin: Theme.spacingS

        Spinner {
            objectName: "smsTranscriptionSpinner"
            visible: transcript.status === ListStatus.Loading
            anchors.centerIn: parent
            size: 32
        }
        AppText {
            objectName: "smsTranscriptionEmpty"
            visible: transcript.status === ListStatus.Empty
            anchors.centerIn: parent
            text: "No messages found for this conversation."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
        Column {
            objectName: "smsTranscriptionError"
            visible: transcript.status === ListStatus.Error
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: Theme.spacingM
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "warning"
                width: 40
                height: 40
                color: Theme.failure
            }
            AppText {
                objectName: "smsTranscriptionErrorTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: transcript.errorTitle
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                objectName: "smsTranscriptionErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: transcript.errorText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
        }
        ListView {
            id: list
            objectName: "smsTranscriptionList"
            visible: transcript.status === ListStatus.List
            anchors.fill: parent
            clip: true
            verticalLayoutDirection: ListView.BottomToTop
            model: transcript.model
            delegate: Item {
                id: row
                required property string key
                required property string text
                required property string time
                required property bool own
                required property var reactions
                objectName: "smsTranscriptionMessage_" + key
                width: ListView.view.width
                height: bubble.height + (row.reactions.length > 0 ? 14 : 3) + 3
                Rectangle {
                    id: bubble
                    y: row.reactions.length > 0 ? 14 : 3
                    x: row.own ? parent.width - width - 10 : 10
                    width: Math.min(Math.max(words.implicitWidth, stamp.implicitWidth) + 2 * Theme.spacingM, parent.width - 70)
                    height: words.height + stamp.height + 2 * Theme.spacingS
                    radius: Theme.radiusL
                    color: row.own ? Theme.brand : Theme.bubbleRead
                    AppText {
                        id: words
                        x: Theme.spacingM
                        y: Theme.spacingS
                        width: parent.width - 2 * Theme.spacingM
                        text: row.text
                        wrapMode: Text.Wrap
                        lineHeight: 1.5
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: row.own ? Theme.textOnBrand : Theme.textPrimary
                    }
                    AppText {
                        id: stamp
                        x: Theme.spacingM
                        anchors.top: words.bottom
                        text: row.time
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        color: row.own ? Theme.textOnBrand : Theme.textSecondary
                    }
                }
                Row {
                    objectName: "smsTranscriptionReactions_" + row.key
                    visible: row.reactions.length > 0
                    spacing: 4
                    y: 0
                    x: row.own ? bubble.x - 10 : bubble.x + bubble.width + 10 - width
                    Repeater {
                        model: row.reactions
                        delegate: Rectangle {
                            id: badge
                            required property string modelData
                            width: 32
                            height: 32
                            radius: 16
                            color: Theme.surface
                            border.color: Theme.border
                            AppText {
                                anchors.centerIn: parent
                                text: badge.modelData
                                font.pixelSize: 18
                            }
                        }
                    }
                }
            }
        }
    }

    AppButton {
        id: action
        objectName: "smsTranscriptionNewConversation"
        visible: transcript.status === ListStatus.List || transcript.status === ListStatus.Empty
        x: Theme.spacingL
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        kind: "secondary"
        text: "+  New Conversation"
        onTapped: transcript.newConversation()
    }
}
