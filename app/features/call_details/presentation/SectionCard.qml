// A titled card of the call details page: the heading in small capitals over a surface card.
// Required: title. Content goes into the card's column; badges (items after the title) and
// trailing (items at the heading's right end) are optional.
import QtQuick
import Vennari.Kit

Column {
    id: section
    required property string title
    default property alias content: inner.data
    property alias badges: badgeRow.data
    property alias trailing: trailingRow.data

    spacing: Theme.spacingS

    Item {
        width: section.width
        height: Math.max(heading.implicitHeight, badgeRow.implicitHeight, trailingRow.implicitHeight)
        AppText {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            text: section.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            font.letterSpacing: 1
            color: Theme.textSecondary
        }
        Row {
            id: badgeRow
            x: heading.width + 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
        }
    }
    Rectangle {
        width: section.width
        height: inner.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusL
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: inner
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            spacing: Theme.spacingS
        }
    }
}
