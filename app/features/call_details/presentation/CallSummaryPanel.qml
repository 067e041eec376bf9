// The slide-up "Call summary" panel of the open call details page: the AI summary, a copy
// button, and the thumbs that keep the user's feedback once per call (the given one stays
// marked). A thumb just given is confirmed over the summary, starting from the tapped thumb.
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: panel
    objectName: "callSummaryPanel"
    color: Theme.surface

    CallDetailsPanel {
        id: face
        kind: "summary"
    }

    Spinner {
        visible: face.status === CallDetailsPanel.Loading
        anchors.centerIn: parent
        size: 32
    }
    AppText {
        objectName: "callSummaryMissing"
        visible: face.status === CallDetailsPanel.Unavailable || face.status === CallDetailsPanel.None || face.status === CallDetailsPanel.Producing
        anchors.centerIn: parent
        // No status: no call's details are open to hold a summary.
        text: face.status === CallDetailsPanel.Producing ? "Summary is being processed.."
            : face.status === CallDetailsPanel.None ? "Call summary not available" : "Call summary not found"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    Flickable {
        id: content
        visible: face.status === CallDetailsPanel.Ready
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        anchors.bottomMargin: bar.height + 2 * Theme.spacingL
        contentHeight: summary.implicitHeight
        clip: true
        AppText {
            id: summary
            objectName: "callSummaryText"
            width: parent.width
            wrapMode: Text.Wrap
            text: face.summaryText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
    }

    Row {
        id: bar
        visible: face.status === CallDetailsPanel.Ready
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spacingM
        Repeater {
            model: [{
                    "positive": true,
                    "name": "positive",
                    "glyph": "\u{1F44D}",
                    "label": "Summary was accurate"
                }, {
                    "positive": false,
                    "name": "negative",
                    "glyph": "\u{1F44E}",
                    "label": "Summary was not accurate"
                }]
            // qmllint disable unqualified
            delegate: Rectangle {
                id: thumb
                required property var modelData
                objectName: "callSummaryFeedback_" + modelData.name
                // Marked while its confirmation runs and once given.
                readonly property bool chosen: face.feedback === modelData.name || face.pendingFeedback === modelData.name
                readonly property bool open: face.feedback.length === 0 && face.pendingFeedback.length === 0
                readonly property bool confirming: face.pendingFeedback === modelData.name
                onConfirmingChanged: if (thumb.confirming)
                    confirmation.start(thumb, thumb.modelData.positive)
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                // Once feedback is given only the chosen thumb shows, marked.
                visible: face.feedback.length === 0 || face.feedback === modelData.name
                opacity: thumb.open || thumb.chosen ? 1 : 0.38
                width: 40
                height: 40
                radius: 20
                color: thumb.chosen ? Theme.brandSoft : Theme.surfaceMuted
                border.width: thumb.chosen ? 2 : 1
                border.color: thumb.chosen ? Theme.brand : Theme.border
                AppText {
                    anchors.centerIn: parent
                    text: thumb.modelData.glyph
                    font.pixelSize: Theme.fontTitle
                }
                Tap {
                    enabled: thumb.open
                    onTapped: face.giveFeedback(thumb.modelData.positive)
                }
            }
            // qmllint enable unqualified
        }
        AppButton {
            objectName: "callSummaryCopy"
            kind: "secondary"
            text: "Copy"
            Accessible.name: "Copy summary"
            onTapped: face.copy()
        }
    }

    // Over the summary, while the thumb just given is confirmed.
    CallSummaryFeedbackOverlay {
        id: confirmation
        objectName: "callSummaryConfirmation"
        visible: face.pendingFeedback.length > 0
        x: content.x
        y: content.y
        width: content.width
        height: content.height
        positive: false
        progress: 0
        onVisibleChanged: if (!confirmation.visible)
            confirmationRun.stop()

        // Runs from the centre of the thumb tapped, once that thumb is laid out.
        function start(tapped: Item, up: bool) {
            confirmation.positive = up;
            confirmation.hasOrigin = tapped.width > 0;
            const centre = tapped.mapToItem(confirmation, tapped.width / 2, tapped.height / 2);
            confirmation.originX = centre.x;
            confirmation.originY = centre.y;
            confirmationRun.restart();
        }

        NumberAnimation {
            id: confirmationRun
            target: confirmation
            property: "progress"
            from: 0
            to: 1
            duration: Theme.durationSummaryFeedback
        }
    }
}
