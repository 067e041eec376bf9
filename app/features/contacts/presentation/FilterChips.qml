// The chosen values of one filter section as chips, each with a clear control.
// Required: names (list of texts), prefix (objectName prefix of the chips). Optional: colours
// (one "#AARRGGBB" per chip: a gradient towards it and a border of it; without one, the
// lavender chip). Signal: removed(int index).
import QtQuick
import Vennari.Kit

Flow {
    id: chips
    required property var names
    required property string prefix
    property var colours: []
    signal removed(int index)

    width: parent ? parent.width : 0
    spacing: Theme.spacingS
    // The delegates reach the component's signal and prefix.
    // qmllint disable unqualified
    Repeater {
        model: chips.names
        delegate: Rectangle {
            id: chip
            required property int index
            required property string modelData
            objectName: chips.prefix + chip.index
            Accessible.role: Accessible.StaticText
            Accessible.name: chip.modelData
            width: chipText.implicitWidth + clear.width + 3 * Theme.spacingS
            height: 28
            readonly property bool coloured: chip.index < chips.colours.length
            readonly property color hue: coloured ? chips.colours[chip.index] : Theme.brandSoft
            radius: Theme.radiusM
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: chip.coloured ? Qt.tint("white", Qt.rgba(chip.hue.r, chip.hue.g, chip.hue.b, 0.14)) : Theme.tileActiveFill
                }
                GradientStop {
                    position: 1
                    color: chip.coloured ? Qt.tint("white", Qt.rgba(chip.hue.r, chip.hue.g, chip.hue.b, 0.28)) : Theme.tileActiveFill
                }
            }
            border.width: 1
            border.color: chip.coloured ? Qt.rgba(chip.hue.r, chip.hue.g, chip.hue.b, 0.55) : Theme.brandSoft
            AppText {
                id: chipText
                x: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                text: chip.modelData
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
            }
            Rectangle {
                id: clear
                objectName: chip.objectName + "Clear"
                Accessible.role: Accessible.Button
                Accessible.name: "Remove " + chip.modelData
                Accessible.onPressAction: chips.removed(chip.index)
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: clearHover.hovered ? Theme.brandSoft : "transparent"
                border.width: 1
                border.color: Theme.textSecondary
                Icon {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    name: "close"
                    color: Theme.textSecondary
                }
                HoverHandler {
                    id: clearHover
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: chips.removed(chip.index)
                }
            }
        }
    }
    // qmllint enable unqualified
}
