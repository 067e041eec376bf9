// A titled card of the call details page: the heading in small capitals over a surface card.
// Required: title. Content goes into the card's column.
import QtQuick
import Vennari.Kit

Column {
    id: section
    required property string title
    default property alias content: inner.data

    spacing: Theme.spacingS

    AppText {
        text: section.title
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
        font.letterSpacing: 1
        color: Theme.textSecondary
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
