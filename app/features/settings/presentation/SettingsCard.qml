// A white section card of a settings page around a column of its content.
// Default property: the content.
import QtQuick
import Vennari.Kit

Rectangle {
    id: card
    default property alias content: column.data

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Column {
        id: column
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingS
    }
}
