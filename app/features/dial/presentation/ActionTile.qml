// One tile of the in-call action grid: an icon in a circle and a label under it. Active tiles
// are magenta on a faint violet fill, with a magenta glow behind the icon; disabled ones are
// dimmed and ignore taps.
// Required: icon, label. Optional: active, disabled, padding (above and below the content),
// gap (between icon and label), showSparkDot (the assistant's dot at the icon's top right).
import QtQuick
import Vennari.Kit

Rectangle {
    id: tile
    required property string icon
    required property string label
    property bool active: false
    property bool disabled: false
    property bool showSparkDot: false
    property real padding: 16
    property real gap: 8
    signal tapped

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (!tile.disabled)
        tile.tapped()
    implicitHeight: 2 * tile.padding + 36 + tile.gap + 11
    radius: Theme.radiusM
    color: tile.active ? Theme.tileActiveFill : (area.containsMouse && !tile.disabled ? Theme.borderDark : "transparent")
    border.width: tile.active ? 1 : 0
    border.color: Theme.brand
    Behavior on color {
        ColorAnimation {
            duration: Theme.durationHover
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: tile.gap
        opacity: tile.disabled ? 0.35 : 1
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            // The active tile's glow: rings of magenta, fainter outwards; no drawing while off.
            Item {
                objectName: tile.objectName + "Glow"
                anchors.centerIn: parent
                width: 48
                height: 48
                opacity: tile.active ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation {
                        duration: Theme.durationHover
                    }
                }
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        anchors.centerIn: parent
                        width: 48 - 6 * index
                        height: width
                        radius: width / 2
                        color: Theme.accentMagenta
                        opacity: 0.07
                    }
                }
            }
            Loader {
                active: tile.showSparkDot
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.rightMargin: -2
                sourceComponent: AiSparkDot {}
            }
            Icon {
                anchors.centerIn: parent
                width: 24
                height: 24
                name: tile.icon
                color: tile.active ? Theme.accentMagenta : Theme.textOnDark
            }
        }
        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: tile.width - 12
            horizontalAlignment: Text.AlignHCenter
            height: 11
            verticalAlignment: Text.AlignVCenter
            text: tile.label
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTileLabel
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            color: tile.active ? Theme.accentMagenta : (tile.disabled ? Theme.textSecondary : Theme.textMutedDark)
            elide: Text.ElideRight
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: !tile.disabled
        // Qt 6.4's type files lack the Qt namespace's cursor enums.
        // qmllint disable
        cursorShape: tile.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
        // qmllint enable
        onClicked: tile.tapped()
    }
}
