// The insights of a call's details: the assistant's results of the call, its AI AutoNote, the AI call summary, the
// transcription and the summaries of earlier calls with the same contact, each opening its slide-up panel or sheet.
// Required: details (the page's CallDetails face), note (the page's AutoNote face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

SectionCard {
    id: insights
    required property CallDetails details
    required property AutoNote note

    objectName: "callDetailsInsights"
    title: "INSIGHTS"
    badges: Rectangle {
        width: generatedText.implicitWidth + 2 * Theme.spacingS
        height: generatedText.implicitHeight + 4
        radius: Theme.radiusS
        color: Theme.surfaceMuted
        AppText {
            id: generatedText
            objectName: "callDetailsInsightsBadge"
            anchors.centerIn: parent
            text: "AUTO-GENERATED"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }

    Row {
        spacing: 10
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "spark"
            width: 18
            height: 18
            color: Theme.brand
        }
        AppText {
            objectName: "callDetailsInsightsCardHeader"
            anchors.verticalCenter: parent.verticalCenter
            text: "POST-CALL INTELLIGENCE"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            font.letterSpacing: 0.8
            color: Theme.textPrimary
        }
    }

    AssistantInsightsRow {
        width: parent.width
        details: insights.details
    }
    AutoNoteRow {
        width: parent.width
        note: insights.note
    }
    PlanRestricted {
        objectName: "callDetailsSummary"
        width: parent.width
        height: summaryRow.implicitHeight
        restricted: insights.details.summaryPlanRestricted
        feature: "callSummary"
        label: "Call summary request - plan restricted"
        InsightsRow {
            id: summaryRow
            objectName: "callDetailsSummaryRow"
            width: parent.width
            label: "Summary"
            buttonText: insights.details.summaryButton
            status: insights.details.summaryStatus
            offered: insights.details.panelsOffered
            active: insights.details.summaryEnabled
            onViewed: insights.details.openSummary()
        }
    }
    InsightsRow {
        objectName: "callDetailsTranscriptionRow"
        width: parent.width
        label: "Request Transcription"
        buttonText: insights.details.transcriptionButton
        status: insights.details.transcriptionStatus
        offered: insights.details.panelsOffered
        active: insights.details.transcriptionEnabled
        onViewed: insights.details.openTranscription()
    }
    PlanRestricted {
        objectName: "callDetailsEarlier"
        visible: insights.details.earlierOffered
        width: parent.width
        height: earlierRow.implicitHeight
        restricted: insights.details.summaryPlanRestricted
        feature: "callSummary"
        label: "Historical summaries - plan restricted"
        InsightsRow {
            id: earlierRow
            objectName: "callDetailsEarlierRow"
            width: parent.width
            label: "Request Historical Summaries"
            buttonText: insights.details.earlierButton
            status: insights.details.earlierAllowed ? CallDetails.RowReady : CallDetails.RowUnavailable
            onViewed: insights.details.openEarlierCalls()
        }
    }
}
