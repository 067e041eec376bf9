// One ready-made prompt: its emoji and label in a pill, filled violet while its prompt is
// the one staged, running or answered. A delegate of the face's chip list.
// Required (roles): key, emoji, label, active.
import QtQuick
import Vennari.Kit

Rectangle {
    id: chip
    required property string key
    required property string emoji
    required property string label
    required property bool active
    signal picked(string key)

    objectName: "promptChip_" + chip.key
    Accessible.role: Accessible.Button
    Accessible.name: chip.label
    width: chipText.implicitWidth + 2 * Theme.spacingM
    height: 30
    radius: 18
    y: hover.hovered && !chip.active ? -1 : 0
    color: chip.active ? Theme.assistantViolet : (hover.hovered ? Theme.assistantLavenderBorder : Theme.assistantLavender)
    border.width: chip.active ? 0 : 1
    border.color: Theme.assistantLavenderBorder
    Behavior on color {
        ColorAnimation {
            duration: Theme.durationFast
        }
    }
    AppText {
        id: chipText
        anchors.centerIn: parent
        text: chip.emoji + " " + chip.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        color: chip.active ? Theme.textOnBrand : Theme.assistantViolet
    }
    HoverHandler {
        id: hover
    }
    Tap {
        onTapped: chip.picked(chip.key)
    }
}
