// The recording of a call's details: the player over the recording's address once the service
// gave one, a line while it is looked up or when the service has none, and the "CALL RECORDING
// UNAVAILABLE" row with "Consent declined" when the party declined to be recorded.
// Required: details (the page's CallDetails face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Column {
    id: recording
    required property CallDetails details

    spacing: 10

    SectionCard {
        objectName: "callDetailsRecording"
        visible: recording.details.recordingShown
        width: recording.width
        title: recording.details.recordingTitle
        AudioPlayer {
            objectName: "callDetailsPlayer"
            visible: recording.details.recordingStatus === "ready"
            width: parent.width
            source: recording.details.audioUrl
            accessibleName: "Play recording"
            onStarted: recording.details.played()
        }
        // Looked up, or announced by the live feed and still being stored.
        Row {
            visible: recording.details.recordingStatus === "loading"
                     || recording.details.recordingStatus === "producing"
            spacing: Theme.spacingS
            Spinner {
                size: 16
            }
            AppText {
                text: "Loading the recording..."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        AppText {
            objectName: "callDetailsRecordingMissing"
            visible: recording.details.recordingStatus === "unavailable"
            width: parent.width
            wrapMode: Text.Wrap
            text: recording.details.recordingError !== "" ? recording.details.recordingError
                                                          : "No recording available for this call"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
    }

    Rectangle {
        objectName: "callDetailsConsentDeclined"
        visible: recording.details.consentDeclined
        width: recording.width
        height: 44
        radius: Theme.radiusL
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        AppText {
            x: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            text: "CALL RECORDING UNAVAILABLE"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            font.letterSpacing: 1
            color: Theme.textSecondary
        }
        Rectangle {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: pill.implicitWidth + 2 * Theme.spacingS
            height: 26
            radius: 13
            color: Theme.warningSurface
            AppText {
                id: pill
                anchors.centerIn: parent
                text: "Consent declined"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textPrimary
            }
        }
    }
}
