// One row's share of its day's white card: rounded top corners on the day's first row, rounded
// bottom corners and a gap under the day's last, a divider under every other row.
// Required: firstOfDay, lastOfDay. The row's content goes inside as children.
import QtQuick
import Vennari.Kit

Item {
    id: card
    required property bool firstOfDay
    required property bool lastOfDay
    default property alias content: body.data
    readonly property int radius: 12

    implicitHeight: body.implicitHeight + (lastOfDay ? Theme.spacingS : 0)
    clip: true

    // The card's rounded shape reaches past the row where the day's card goes on, so only the
    // first and last rows show its corners.
    Rectangle {
        y: card.firstOfDay ? 0 : -card.radius
        width: parent.width
        height: body.height + (card.firstOfDay ? 0 : card.radius) + (card.lastOfDay ? 0 : card.radius)
        radius: card.radius
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }
    Column {
        id: body
        width: parent.width
    }
    Rectangle {
        visible: !card.lastOfDay
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        height: 1
        anchors.bottom: body.bottom
        color: Theme.border
    }
}
