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
        badges: Rectangle {
            objectName: "callDetailsRecordingLength"
            visible: recording.details.recordingLength.length > 0
            width: lengthText.implicitWidth + 2 * Theme.spacingS
            height: lengthText.implicitHeight + 4
            radius: Theme.radiusS
            color: Theme.surfaceMuted
            AppText {
                id: lengthText
                anchors.centerIn: parent
                text: recording.details.recordingLength
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
        }
        trailing: Rectangle {
            objectName: "callDetailsConsent"
            visible: recording.details.consentAnswer !== CallDetails.NoConsent
            width: consentRow.implicitWidth + 2 * Theme.spacingS
            height: 26
            radius: 13
            color: recording.details.consentAnswer === CallDetails.ConsentReceived ? Theme.successSurface : Theme.warningSurface
            Row {
                id: consentRow
                anchors.centerIn: parent
                spacing: 4
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: recording.details.consentAnswer === CallDetails.ConsentReceived ? "check" : "close"
                    width: 14
                    height: 14
                    color: recording.details.consentAnswer === CallDetails.ConsentReceived ? Theme.success : Theme.danger
                }
                AppText {
                    objectName: "callDetailsConsentText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: recording.details.consentAnswer === CallDetails.ConsentReceived ? "Consent received" : "Consent declined"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textPrimary
                }
            }
        }
        AudioPlayer {
            id: player
            objectName: "callDetailsPlayer"
            visible: recording.details.recordingStatus === CallDetails.SectionReady
            width: parent.width
            source: recording.details.audioUrl
            accessibleName: "Play call details recording"
            onStarted: recording.details.played()
            // The player's length, once it knows it, is the recording's.
            readonly property real length: playback.duration
            onLengthChanged: recording.details.lengthKnown(length)
        }
        // Looked up, or announced by the live feed and still being stored.
        Row {
            visible: recording.details.recordingStatus === CallDetails.SectionLoading
                     || recording.details.recordingStatus === CallDetails.SectionProducing
            spacing: Theme.spacingS
            Spinner {
                size: 16
            }
            AppText {
                objectName: "callDetailsRecordingWait"
                // Producing: the live feed told of the recording, which the service still stores.
                text: recording.details.recordingStatus === CallDetails.SectionProducing ? "Checking for recording"
                                                                                         : "Loading recording"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        AppText {
            objectName: "callDetailsRecordingMissing"
            visible: recording.details.recordingStatus === CallDetails.SectionUnavailable
            width: parent.width
            wrapMode: Text.Wrap
            text: recording.details.recordingError !== "" ? recording.details.recordingError
                                                          : "No recording available for this call"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        Item {
            visible: recording.details.downloadOffered
            width: parent.width
            height: downloadButton.implicitHeight
            AppButton {
                id: downloadButton
                objectName: "callDetailsDownload"
                anchors.right: parent.right
                kind: "tertiary"
                text: recording.details.downloadStatus === CallDetails.Downloading ? "Downloading..." : "Download"
                onTapped: recording.details.download()
            }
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
