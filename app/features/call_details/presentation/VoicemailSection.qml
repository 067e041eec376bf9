// The body of an abandoned queue call below its voicemail recording: the missed call's card
// with its voicemail transcription (read when asked, then shown in the transcription panel),
// and the summaries of earlier calls with the same caller.
// Required: details (the page's CallDetails face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Column {
    id: voicemail
    required property CallDetails details

    objectName: "callDetailsVoicemail"
    spacing: 20

    SectionCard {
        width: voicemail.width
        title: "INFO"
        Row {
            spacing: Theme.spacingS
            Icon {
                name: "missed"
                width: 18
                height: 18
                color: Theme.callMissed
                Accessible.name: "MISSED CALL"
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "MISSED CALL"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Theme.textPrimary
            }
        }
        InsightsRow {
            objectName: "callDetailsVoicemailRow"
            width: parent.width
            label: "Voicemail Transcription"
            status: voicemail.details.voicemailStatus
            offered: voicemail.details.panelsOffered
            onViewed: voicemail.details.openVoicemailTranscription()
        }
    }

    SectionCard {
        visible: voicemail.details.earlierOffered
        width: voicemail.width
        title: "INSIGHTS"
        // As the insights section's row: offered only where the user and the plan have the
        // call summary.
        PlanRestricted {
            width: parent.width
            height: earlierRow.implicitHeight
            restricted: voicemail.details.summaryPlanRestricted
            feature: "callSummary"
            label: "Historical summaries - plan restricted"
            InsightsRow {
                id: earlierRow
                objectName: "callDetailsVoicemailEarlierRow"
                width: parent.width
                label: "Request Historical Summaries"
                buttonText: voicemail.details.earlierButton
                status: voicemail.details.earlierAllowed ? CallDetails.RowReady : CallDetails.RowUnavailable
                onViewed: voicemail.details.openEarlierCalls()
            }
        }
    }
}
