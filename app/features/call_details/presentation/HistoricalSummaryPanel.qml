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

    HistoricalSummaryContent {
        anchors.fill: parent
        loading: face.status === HistoricalSummaryPanelFace.Loading
        ready: face.status === HistoricalSummaryPanelFace.Ready
        model: face.summaries
        count: face.count
    }
}
