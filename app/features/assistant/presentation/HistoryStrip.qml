// The contact's history at the top of the panel: the total calls, the sentiment (coloured by
// its word) and the last contact. While the figures are on their way each card pulses instead
// of showing a value, drawn faded and without its border.
// Required: loading, totalCalls, sentiment, sentimentTone (an AssistantPanel.SentimentTone),
// lastContact.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Column {
    id: strip
    required property bool loading
    required property string totalCalls
    required property string sentiment
    required property int sentimentTone
    required property string lastContact
    readonly property real cardWidth: (strip.width - Theme.spacingS) / 2

    spacing: Theme.spacingS

    Row {
        spacing: Theme.spacingS
        PulsingDot {
            anchors.verticalCenter: parent.verticalCenter
            pulsing: true
        }
        AppText {
            text: "HISTORICAL SIGNALS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.letterSpacing: 1
            color: Theme.textSecondary
        }
    }
    Row {
        spacing: Theme.spacingS
        SignalCard {
            objectName: "historyTotalCalls"
            width: strip.cardWidth
            label: "TOTAL CALLS"
            value: strip.totalCalls
            valueColor: Theme.textPrimary
            loading: strip.loading
        }
        SignalCard {
            objectName: "historySentiment"
            width: strip.cardWidth
            label: "SENTIMENT"
            value: strip.sentiment
            valueColor: strip.sentimentTone === AssistantPanel.TonePositive ? Theme.assistantTones.green.strong : strip.sentimentTone === AssistantPanel.ToneNegative ? Theme.assistantTones.red.strong : strip.sentimentTone === AssistantPanel.ToneMixed ? Theme.assistantTones.amber.strong : Theme.textPrimary
            loading: strip.loading
        }
    }
    SignalCard {
        objectName: "historyLastContact"
        width: strip.cardWidth
        label: "LAST CONTACT"
        value: strip.lastContact
        valueColor: Theme.textPrimary
        loading: strip.loading
    }
}
