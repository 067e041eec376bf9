// The panel's body in its results mode: the empty state before the first question, then the
// conversation list, which keeps its newest row in view.
// Required: model (the face's conversation), empty. Optional: runAction(cardIndex, label) for
// the reply cards' action buttons.
import QtQuick
import Vennari.Kit

Item {
    id: view
    required property var model
    required property bool empty
    property var runAction: null

    Column {
        objectName: "insightsEmpty"
        visible: view.empty
        anchors.centerIn: parent
        width: Math.min(300, parent.width - 2 * Theme.spacingL)
        spacing: Theme.spacingS
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            name: "spark"
            color: Theme.assistantViolet
            Accessible.name: "Zaderarid"
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Insights at your fingertips"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Tap a prompt for AI-powered insights, or ask Zaderarid about this contact."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
    }

    ListView {
        id: list
        objectName: "insightsConversationList"
        visible: !view.empty
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingM
        anchors.rightMargin: Theme.spacingM
        clip: true
        spacing: Theme.spacingS
        model: view.model
        reuseItems: true
        cacheBuffer: 400
        delegate: ConversationRow {
            width: ListView.view.width
            // qmllint disable unqualified
            runAction: view.runAction
            // qmllint enable unqualified
        }
        onCountChanged: Qt.callLater(list.positionViewAtEnd)
    }
}
