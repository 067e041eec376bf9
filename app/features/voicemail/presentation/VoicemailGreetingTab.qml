// The GREETING tab: the voicemail-to-email switch, how the greeting is made (text to speech, an
// uploaded MP3 file or a recording from the microphone) and, once one is saved, the player on it
// with Delete. A saved greeting shows under every choice: it has to be deleted before another is
// made.
// Required: face (the page's VoicemailGreeting).
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Item {
    id: tab
    required property VoicemailGreeting face

    objectName: "voicemailGreetingTab"

    Spinner {
        objectName: "greetingLoading"
        visible: tab.face.mode === VoicemailGreeting.Loading
        anchors.centerIn: parent
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        visible: tab.face.mode !== VoicemailGreeting.Loading
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: Theme.spacingS

            Rectangle {
                objectName: "greetingEmailCard"
                visible: tab.face.mode === VoicemailGreeting.Loaded
                width: parent.width
                height: emailText.implicitHeight + 2 * Theme.spacingM
                radius: Theme.radiusM
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Column {
                    id: emailText
                    anchors.left: parent.left
                    anchors.right: emailSwitch.left
                    anchors.margins: Theme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingXs
                    Heading {
                        text: "VOICEMAIL TO EMAIL"
                    }
                    AppText {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Automatically forward voicemail messages to your Email"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textPrimary
                    }
                }
                Rectangle {
                    id: emailSwitch
                    objectName: "greetingEmailSwitch"
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: "Voicemail to email"
                    Accessible.checked: tab.face.voicemailToEmail
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 24
                    radius: height / 2
                    color: tab.face.voicemailToEmail ? Theme.brand : Theme.border
                    Rectangle {
                        width: 18
                        height: 18
                        radius: width / 2
                        y: 3
                        x: tab.face.voicemailToEmail ? parent.width - width - 3 : 3
                        color: Theme.surface
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: tab.face.setVoicemailToEmail(!tab.face.voicemailToEmail)
                    }
                }
            }

            Item {
                width: 1
                height: Theme.spacingS
            }
            Heading {
                text: "VOICEMAIL SETUP"
            }
            AppDropdown {
                objectName: "greetingSource"
                Accessible.name: "Voicemail setup"
                visible: tab.face.mode === VoicemailGreeting.Loaded
                width: parent.width
                options: ["Text to speech", "Upload voicemail", "Record voicemail"]
                currentIndex: tab.face.variantIndex
                placeholder: "Text to speech"
                onChosen: index => tab.face.selectVariant(index)
            }

            // Text to speech.
            Column {
                objectName: "greetingMessagePanel"
                visible: tab.face.mode === VoicemailGreeting.Loaded && tab.face.variantIndex === 0
                width: parent.width
                spacing: Theme.spacingS
                Heading {
                    text: "MESSAGE CONTENT"
                }
                Rectangle {
                    width: parent.width
                    height: 72
                    radius: Theme.radiusS
                    color: Theme.surface
                    border.width: 1
                    border.color: message.activeFocus ? Theme.brand : Theme.border
                    TextEdit {
                        id: message
                        objectName: "greetingMessage"
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Message content"
                        anchors.fill: parent
                        anchors.margins: Theme.spacingS
                        wrapMode: TextEdit.Wrap
                        clip: true
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                        text: tab.face.message
                        // Typing stops at the limit and at the third line.
                        onTextChanged: {
                            if (text.length > tab.face.maxMessageLength || lineCount > 3) {
                                text = tab.face.message;
                                cursorPosition = text.length;
                                return;
                            }
                            if (text !== tab.face.message)
                                tab.face.setMessage(text);
                        }
                    }
                }
                AppText {
                    objectName: "greetingMessageCounter"
                    anchors.right: parent.right
                    text: tab.face.message.length + "/" + tab.face.maxMessageLength
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: tab.face.message.length >= tab.face.maxMessageLength ? Theme.danger : Theme.textSecondary
                }
                AppButton {
                    objectName: "greetingGenerate"
                    Accessible.name: "Generate and Save"
                    width: parent.width
                    text: "Generate and Save"
                    enabled: tab.face.canGenerate
                    onTapped: tab.face.generate()
                }
            }

            // An uploaded MP3 file.
            Column {
                objectName: "greetingUploadPanel"
                visible: tab.face.mode === VoicemailGreeting.Loaded && tab.face.variantIndex === 1
                width: parent.width
                spacing: Theme.spacingS
                Heading {
                    text: "VOICEMAIL CONTENT"
                }
                AppButton {
                    objectName: "greetingUpload"
                    Accessible.name: "Upload and Save"
                    visible: !tab.face.hasSavedGreeting
                    text: "Upload and Save"
                    onTapped: tab.face.upload()
                }
            }

            // A recording from the microphone.
            Column {
                objectName: "greetingRecordPanel"
                visible: tab.face.mode === VoicemailGreeting.Loaded && tab.face.variantIndex === 2
                width: parent.width
                spacing: Theme.spacingS
                Heading {
                    text: "VOICEMAIL RECORDING"
                }
                Column {
                    visible: !tab.face.hasSavedGreeting
                    width: parent.width
                    spacing: Theme.spacingS
                    Row {
                        spacing: Theme.spacingM
                        AppButton {
                            objectName: tab.face.recording ? "greetingStopRecording" : "greetingStartRecording"
                            Accessible.name: tab.face.recording ? "Stop recording" : "Record"
                            kind: tab.face.recording ? "danger" : "secondary"
                            text: tab.face.recording ? "Stop" : "Record"
                            onTapped: tab.face.recording ? tab.face.stopRecording() : tab.face.startRecording()
                        }
                        AppText {
                            objectName: "greetingRecorderLine"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: text.length > 0
                            text: tab.face.recording ? "Recording\u2026" : (tab.face.recorderError.length > 0 ? tab.face.recorderError : (tab.face.hasRecording ? "Recording ready to save" : ""))
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: tab.face.recording ? Theme.danger : Theme.textSecondary
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Theme.spacingS
                        AppButton {
                            objectName: "greetingSaveRecording"
                            Accessible.name: "Save"
                            text: "Save"
                            enabled: tab.face.hasRecording
                            onTapped: tab.face.saveRecording()
                        }
                        AppButton {
                            objectName: "greetingCancelRecording"
                            Accessible.name: "Cancel"
                            kind: "secondary"
                            text: "Cancel"
                            onTapped: tab.face.cancelRecording()
                        }
                    }
                }
            }

            // The saved greeting, whichever way it was made.
            Column {
                objectName: "greetingSaved"
                visible: tab.face.hasSavedGreeting
                width: parent.width
                spacing: Theme.spacingXs
                AudioPlayer {
                    objectName: "greetingPlayer"
                    width: parent.width
                    source: tab.face.savedGreetingUrl
                    accessibleName: "Play greeting"
                }
                AppButton {
                    objectName: "greetingDelete"
                    Accessible.name: "Delete greeting"
                    kind: "danger"
                    text: "Delete"
                    onTapped: tab.face.askDelete()
                }
            }
        }
    }

    // While the email switch is being saved nothing under it takes input.
    Rectangle {
        objectName: "greetingUpdating"
        visible: tab.face.mode === VoicemailGreeting.Loaded && tab.face.updating
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        MouseArea {
            anchors.fill: parent
        }
        Spinner {
            anchors.centerIn: parent
        }
    }

    DropDialog {
        objectName: "greetingDeleteDialog"
        shown: tab.face.confirmingDelete
        title: "Are you sure you want to delete Voicemail?"
        confirmText: "Delete"
        cancelText: "Cancel"
        onConfirmed: tab.face.confirmDelete()
        onCancelled: tab.face.dismissDelete()
    }

    component Heading: AppText {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }
}
