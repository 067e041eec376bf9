// The slide-up "Earlier calls" panel of the open call details page: the AI summaries of
// earlier calls with the same contact, newest first, and a copy of all of them as text.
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

    Spinner {
        visible: face.status === CallDetailsPanel.Loading
        anchors.centerIn: parent
        size: 32
    }
    AppText {
        objectName: "earlierCallsEmpty"
        visible: face.status !== CallDetailsPanel.Loading && face.count === 0
        anchors.centerIn: parent
        text: "No summaries of earlier calls."
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    ListView {
        objectName: "earlierCallsList"
        visible: face.count > 0
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        anchors.bottomMargin: copy.height + 2 * Theme.spacingL
        clip: true
        spacing: Theme.spacingM
        model: face.earlierCalls
        delegate: Rectangle {
            id: entry
            required property string heading
            required property string summary
            width: ListView.view.width
            height: entryColumn.implicitHeight + 2 * Theme.spacingM
            radius: Theme.radiusL
            color: Theme.surfaceMuted
            Column {
                id: entryColumn
                x: Theme.spacingM
                y: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                spacing: Theme.spacingXs
                AppText {
                    text: entry.heading
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: entry.summary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }
        }
    }

    AppButton {
        id: copy
        objectName: "earlierCallsCopy"
        visible: face.count > 0
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "secondary"
        text: "Copy"
        Accessible.name: "Copy historical summaries"
        onTapped: face.copy()
    }
}
