// A white card of the post-call tabs: a tinted tile with the card's icon, the title, an optional
// small text at the right, and the card's content under them.
// Required: title, icon (a kit icon name), tone (an assistant tone). Optional: trailing.
import QtQuick
import Vennari.Kit

Rectangle {
    id: card
    required property string title
    required property string icon
    required property string tone
    property string trailing: ""
    default property alias content: body.data

    implicitHeight: header.height + body.implicitHeight + 3 * Theme.spacingS + 2
    radius: Theme.radiusM
    color: Theme.surface
    border.color: Theme.border

    Row {
        id: header
        x: Theme.spacingM
        y: Theme.spacingS + 2
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingS
        Rectangle {
            width: 26
            height: 26
            radius: Theme.radiusS
            color: Theme.assistantTones[card.tone].pale
            Icon {
                anchors.centerIn: parent
                width: 14
                height: 14
                name: card.icon
                color: Theme.assistantTones[card.tone].strong
            }
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 34 - trailingText.width - Theme.spacingS
            text: card.title
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall + 1
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            id: trailingText
            anchors.verticalCenter: parent.verticalCenter
            text: card.trailing
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }
    Column {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingS
        x: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingXs
    }
}
