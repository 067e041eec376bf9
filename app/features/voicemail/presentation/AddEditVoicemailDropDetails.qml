// "ADD VOICEMAIL DROP" (also when editing): the name, the audio source (text to speech, an
// uploaded MP3 file or a recording), the preview with Delete, and Save and Cancel.
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "addEditVoicemailDrop"
    color: Theme.surface

    VoicemailDropForm {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "dropFormAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "ADD VOICEMAIL DROP"
        onBack: face.close()
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        anchors.margins: Theme.spacingL
        contentHeight: form.implicitHeight
        clip: true
        Column {
            id: form
            width: parent.width
            spacing: Theme.spacingS

            FormLabel {
                text: "Voicemail Drop Name"
                mandatory: true
            }
            Field {
                objectName: "dropName"
                label: "Voicemail Drop Name"
                text: face.name
                maximumLength: face.maxNameLength
                onEdited: value => face.setName(value)
            }
            Hint {
                text: "Max 30 characters"
            }
            Item {
                width: 1
                height: Theme.spacingS
            }
            Heading {
                text: "VOICEMAIL DROP SETUP"
            }
            AppDropdown {
                objectName: "dropSource"
                Accessible.name: "Voicemail drop source"
                width: parent.width
                options: ["Text to speech", "Upload voicemail", "Record voicemail"]
                currentIndex: face.variantIndex
                placeholder: "Text to speech"
                onChosen: index => face.selectVariant(index)
            }

            Column {
                objectName: "dropMessageInput"
                visible: face.formShown && face.variantIndex === 0
                width: parent.width
                spacing: Theme.spacingS
                Heading {
                    text: "MESSAGE CONTENT"
                }
                Field {
                    objectName: "dropMessage"
                    label: "Message content"
                    multiline: true
                    text: face.message
                    maximumLength: face.maxMessageLength
                    onEdited: value => face.setMessage(value)
                }
                AppButton {
                    objectName: "dropGeneratePreview"
                    Accessible.name: "Generate Preview"
                    text: "Generate Preview"
                    enabled: face.canGeneratePreview
                    onTapped: face.generatePreview()
                }
            }
            Column {
                objectName: "dropUploadInput"
                visible: face.formShown && face.variantIndex === 1
                width: parent.width
                spacing: Theme.spacingS
                Heading {
                    text: "VOICEMAIL CONTENT"
                }
                AppButton {
                    objectName: "dropUpload"
                    Accessible.name: "Upload"
                    kind: "secondary"
                    text: "Upload"
                    onTapped: face.pickFile()
                }
            }
            Column {
                objectName: "dropRecordInput"
                visible: face.formShown && face.variantIndex === 2
                width: parent.width
                spacing: Theme.spacingS
                Heading {
                    text: "VOICEMAIL RECORDING"
                }
                Row {
                    spacing: Theme.spacingM
                    AppButton {
                        objectName: face.recording ? "dropStopRecording" : "dropStartRecording"
                        Accessible.name: face.recording ? "Stop recording" : "Record"
                        kind: face.recording ? "danger" : "secondary"
                        text: face.recording ? "Stop" : "Record"
                        onTapped: face.recording ? face.stopRecording() : face.startRecording()
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: face.recording || face.recorderError.length > 0
                        text: face.recording ? "Recording\u2026" : face.recorderError
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: face.recording ? Theme.danger : Theme.textSecondary
                    }
                }
            }

            Column {
                objectName: "dropPreview"
                visible: face.previewAudio.length > 0
                width: parent.width
                spacing: Theme.spacingXs
                AudioPlayer {
                    objectName: "dropPreviewPlayer"
                    width: parent.width
                    source: face.previewAudio
                    accessibleName: "Play preview"
                }
                AppButton {
                    objectName: "dropDeletePreview"
                    Accessible.name: "Delete preview"
                    kind: "danger"
                    text: "Delete"
                    onTapped: face.deletePreview()
                }
            }
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: buttons.implicitHeight + 2 * Theme.spacingL
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            AppButton {
                objectName: "dropCancel"
                Accessible.name: "Cancel"
                kind: "secondary"
                text: "Cancel"
                onTapped: face.close()
            }
            AppButton {
                objectName: "dropSave"
                Accessible.name: "Save"
                visible: face.formShown
                enabled: face.canSave
                text: "Save"
                onTapped: face.save()
            }
        }
    }

    component Heading: AppText {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }
    component Hint: AppText {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        color: Theme.textSecondary
    }
    // A bordered text box; `maximumLength` stops typing at the limit.
    component Field: Rectangle {
        id: field
        required property string label
        required property string text
        required property int maximumLength
        property bool multiline: false
        signal edited(string value)

        width: parent ? parent.width : 0
        height: multiline ? 72 : 40
        radius: Theme.radiusS
        color: Theme.surface
        border.width: 1
        border.color: edit.activeFocus || line.activeFocus ? Theme.brand : Theme.border
        TextInput {
            id: line
            objectName: field.objectName + "Input"
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
            visible: !field.multiline
            anchors.fill: parent
            anchors.margins: Theme.spacingS
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            maximumLength: field.maximumLength
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            text: field.text
            onTextEdited: field.edited(text)
        }
        TextEdit {
            id: edit
            objectName: field.objectName + "Area"
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
            visible: field.multiline
            anchors.fill: parent
            anchors.margins: Theme.spacingS
            wrapMode: TextEdit.Wrap
            clip: true
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            text: field.text
            // TextEdit has no length limit of its own: typing stops at the limit.
            onTextChanged: {
                if (!field.multiline)
                    return;
                if (text.length > field.maximumLength) {
                    text = text.substring(0, field.maximumLength);
                    cursorPosition = text.length;
                    return;
                }
                if (text !== field.text)
                    field.edited(text);
            }
        }
    }
}
