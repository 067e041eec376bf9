// The slide-up "Transcription" panel of the open call details page: each speaker's paragraph
// with its time, and a copy button; a line while the service is still producing it. An
// abandoned queue call's voicemail shows its paragraphs alone (the shell's header names it).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: panel
    objectName: "transcriptionPanel"
    color: Theme.surface

    CallDetailsPanel {
        id: face
        kind: "transcription"
    }

    Spinner {
        visible: face.status === CallDetailsPanel.Loading
        anchors.centerIn: parent
        size: 32
    }
    AppText {
        objectName: "transcriptionMissing"
        visible: face.status !== CallDetailsPanel.Ready && face.status !== CallDetailsPanel.Loading
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        text: face.status === CallDetailsPanel.Producing ? "Transcription is being processed" : "Transcription is\nnot available"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    ListView {
        objectName: "transcriptionList"
        visible: face.status === CallDetailsPanel.Ready
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        anchors.bottomMargin: copy.height + 2 * Theme.spacingL
        clip: true
        spacing: Theme.spacingM
        model: face.paragraphs
        delegate: Column {
            id: paragraph
            required property string speaker
            required property string time
            required property string body
            width: ListView.view.width
            spacing: 2
            AppText {
                objectName: "transcriptionSpeakerLine"
                // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
                // qmllint disable unqualified
                visible: !face.voicemail
                // qmllint enable unqualified
                text: paragraph.speaker + ", " + paragraph.time
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                color: Theme.brand
            }
            AppText {
                width: parent.width
                wrapMode: Text.Wrap
                text: paragraph.body
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
        }
    }

    AppButton {
        id: copy
        objectName: "transcriptionCopy"
        visible: face.status === CallDetailsPanel.Ready
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "secondary"
        text: "Copy"
        Accessible.name: "Copy transcription"
        onTapped: face.copy()
    }
}
