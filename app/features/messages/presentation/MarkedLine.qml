// One line of text with its search hit drawn bold on a pale mark; the three parts come from the
// face (the text before the hit, the hit, the text after it). Fades out at the right edge.
// Required: before, match, after. Optional: size, weight, tone.
import QtQuick
import Vennari.Kit

Item {
    id: line
    required property string before
    required property string match
    required property string after
    property int size: Theme.fontBody
    property int weight: Font.Normal
    property color tone: Theme.textPrimary

    implicitHeight: parts.implicitHeight
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: before + match + after

    Row {
        id: parts
        AppText {
            text: line.before
            font.family: Theme.fontFamily
            font.pixelSize: line.size
            font.weight: line.weight
            color: line.tone
        }
        Rectangle {
            visible: line.match.length > 0
            width: hit.implicitWidth
            height: hit.implicitHeight
            color: Theme.matchSurface
            AppText {
                id: hit
                text: line.match
                font.family: Theme.fontFamily
                font.pixelSize: line.size
                font.weight: Font.DemiBold
                color: Theme.matchText
            }
        }
        AppText {
            text: line.after
            font.family: Theme.fontFamily
            font.pixelSize: line.size
            font.weight: line.weight
            color: line.tone
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 24
        height: parent.height
        visible: parts.implicitWidth > line.width
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.surfaceFade
            }
            GradientStop {
                position: 1
                color: Theme.surface
            }
        }
    }
}
