// One figure of the history strip: its label and value, or three pulsing dots while loading.
// Required: label, value, valueColor, loading.
import QtQuick
import Vennari.Kit

Rectangle {
    id: card
    required property string label
    required property string value
    required property color valueColor
    required property bool loading

    height: 52
    radius: Theme.radiusM
    color: Theme.surfaceMuted
    border.width: card.loading ? 0 : 1
    border.color: Theme.border
    opacity: card.loading ? 0.6 : 1

    Column {
        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 2 * Theme.spacingM
        spacing: 2
        AppText {
            text: card.label
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: Theme.textSecondary
        }
        AppText {
            visible: !card.loading
            width: parent.width
            text: card.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: card.valueColor
        }
        Row {
            objectName: "pulsingDots"
            visible: card.loading
            height: 18
            spacing: 4
            Repeater {
                model: 3
                delegate: PulsingDot {
                    required property int index
                    anchors.verticalCenter: parent.verticalCenter
                    // qmllint disable unqualified
                    pulsing: card.loading
                    delay: index * 150
                    // qmllint enable unqualified
                }
            }
        }
    }
}
