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
            label: "Call Summary"
            status: insights.details.summaryStatus
            offered: insights.details.panelsOffered
            onViewed: insights.details.openSummary()
        }
    }
    InsightsRow {
        objectName: "callDetailsTranscriptionRow"
        width: parent.width
        label: "Transcription"
        status: insights.details.transcriptionStatus
        offered: insights.details.panelsOffered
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
            label: "Earlier calls"
            status: insights.details.earlierAllowed ? "ready" : "unavailable"
            onViewed: insights.details.openEarlierCalls()
        }
    }
}
