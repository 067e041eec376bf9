// What the HISTORICAL SUMMARY panel shows, wherever it opens (a live call's AI ASSIST control or
// the call details page): "Historical summary is being processed" while the summaries load, an
// icon and "Historical summary is not available" when none came, else one entry per summary in
// the order given (its date, its time and agent, its text).
// Required: `loading`, `ready` (the summaries came), `model` (roles date, timeAndAgent, summary)
// and `count`. Optional: `bottomSpace`, room left under the list (for a button below it).
import QtQuick
import Vennari.Kit

Item {
    id: content
    required property bool loading
    required property bool ready
    required property var model
    required property int count
    property real bottomSpace: 0

    AppText {
        objectName: "historicalSummaryLoading"
        visible: content.loading
        anchors.centerIn: parent
        text: "Historical summary is being processed"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    Column {
        objectName: "historicalSummaryEmpty"
        visible: content.ready && content.count === 0
        anchors.centerIn: parent
        spacing: Theme.spacingM
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            name: "spark"
            color: Theme.textSecondary
        }
        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: "Historical summary is\nnot available"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
    }

    ListView {
        objectName: "historicalSummaryList"
        visible: content.ready && content.count > 0
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        anchors.bottomMargin: Theme.spacingL + content.bottomSpace
        clip: true
        spacing: 5
        model: content.model
        delegate: Column {
            id: entry
            required property string date
            required property string timeAndAgent
            required property string summary
            width: ListView.view.width
            padding: 6
            spacing: Theme.spacingXs
            AppText {
                width: entry.width - 2 * entry.padding
                text: entry.date
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            AppText {
                width: entry.width - 2 * entry.padding
                text: entry.timeAndAgent
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
            AppText {
                objectName: "historicalSummaryText"
                visible: entry.summary.length > 0
                width: entry.width - 2 * entry.padding
                wrapMode: Text.Wrap
                text: entry.summary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
        }
    }
}
