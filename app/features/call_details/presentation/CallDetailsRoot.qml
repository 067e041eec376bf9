// The details of one finished call: the header with the title and date, the participants card
// (Make Call and copy actions, the call's identifier), the recording with its player, the
// insights rows (call summary, transcription, earlier calls) that open the slide-up panels,
// and the call note; for an abandoned queue call, its voicemail recording and transcription
// instead. Loading, error (with Retry) and access-refused states take the page.
// Everything shown comes from the CallDetails face, which reads the route's map.
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: screen
    objectName: "callDetailsScreen"
    color: Theme.surfaceMuted

    CallDetails {
        id: details
    }

    Spinner {
        objectName: "callDetailsSpinner"
        visible: details.status === "loading"
        anchors.centerIn: parent
        size: 32
    }

    VennariBackButton {
        objectName: "callDetailsErrorBack"
        visible: details.status === "error"
        x: Theme.spacingS
        y: Theme.spacingS
        onTapped: details.back()
    }

    Column {
        objectName: "callDetailsError"
        visible: details.status === "error"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        spacing: 12
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: details.errorText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        AppButton {
            objectName: "callDetailsRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "tertiary"
            text: "Retry"
            onTapped: details.retry()
        }
    }

    Rectangle {
        objectName: "callDetailsDenied"
        visible: details.status === "denied"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        height: deniedColumn.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: deniedColumn
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "You do not have permissions to view details for this call."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppButton {
                objectName: "callDetailsDeniedOk"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "OK"
                onTapped: details.back()
            }
        }
    }

    Flickable {
        objectName: "callDetailsBody"
        visible: details.status === "loaded"
        anchors.fill: parent
        contentHeight: body.implicitHeight + Theme.spacingXl
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: 10

            Rectangle {
                id: header
                width: parent.width
                height: headerColumn.implicitHeight + Theme.spacingL
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Theme.assistantViolet
                    }
                    GradientStop {
                        position: 1
                        color: Theme.assistantVioletEnd
                    }
                }
                Column {
                    id: headerColumn
                    width: parent.width
                    spacing: Theme.spacingS
                    Item {
                        width: parent.width
                        height: 56
                        VennariBackButton {
                            objectName: "callDetailsBack"
                            x: Theme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            onTapped: details.back()
                        }
                        Column {
                            anchors.centerIn: parent
                            Text {
                                objectName: "callDetailsTitle"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: details.title
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                font.weight: Font.Medium
                                font.letterSpacing: 1
                                color: Theme.textOnBrand
                            }
                            Text {
                                objectName: "callDetailsDate"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: details.dateLine
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                color: Theme.textOnBrand
                            }
                        }
                    }
                    ParticipantsCard {
                        x: Theme.spacingL
                        width: parent.width - 2 * Theme.spacingL
                        details: details
                    }
                }
            }

            RecordingSection {
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }

            VoicemailSection {
                visible: details.abandoned
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }

            InsightsSection {
                visible: details.insightsShown
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }

            NoteSection {
                visible: details.noteStatus.length > 0 && details.noteStatus !== "empty"
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }
        }
    }
}
