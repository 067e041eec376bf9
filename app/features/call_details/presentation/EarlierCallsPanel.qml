// The slide-up "HISTORICAL SUMMARY" panel of the open call details page: the AI summaries of
// earlier calls with the same contact, newest first, drawn as the live call's panel draws them,
// and a copy of all of them as text.
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: panel
    objectName: "earlierCallsPanel"
    color: Theme.surface

    CallDetailsPanel {
        id: face
        kind: "earlier"
    }

    HistoricalSummaryContent {
        anchors.fill: parent
        loading: face.status === CallDetailsPanel.Loading
        ready: face.status === CallDetailsPanel.Ready
        model: face.earlierCalls
        count: face.count
        bottomSpace: copy.height + Theme.spacingL
    }

    AppButton {
        id: copy
        objectName: "earlierCallsCopy"
        visible: face.status === CallDetailsPanel.Ready && face.count > 0
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "secondary"
        text: "Copy"
        Accessible.name: "Copy historical summaries"
        onTapped: face.copy()
    }
}
