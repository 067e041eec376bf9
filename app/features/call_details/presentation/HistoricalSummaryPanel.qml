// The slide-up "Historical summary" panel of a live call's AI ASSIST control: the AI summaries
// of earlier calls with the call's contact or number, newest first, as the application shell
// fetched them. It offers no copy.
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: panel
    objectName: "historicalSummaryPanel"
    color: Theme.surface

    HistoricalSummaryPanelFace {
        id: face
    }

    AppText {
        objectName: "historicalSummaryLoading"
        visible: face.status === HistoricalSummaryPanelFace.Loading
        anchors.centerIn: parent
        text: "Historical summary is being processed"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    Column {
        objectName: "historicalSummaryEmpty"
        visible: face.status === HistoricalSummaryPanelFace.Ready && face.count === 0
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
        visible: face.status === HistoricalSummaryPanelFace.Ready && face.count > 0
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        clip: true
        spacing: 5
        model: face.summaries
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
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            AppText {
                width: entry.width - 2 * entry.padding
                text: entry.timeAndAgent
                textFormat: Text.PlainText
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
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
        }
    }
}
