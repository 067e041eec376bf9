// Three dots that fill in one, two, three in turn (350 ms each) while something is on its way;
// the row keeps the width of three dots. The clock runs only while the dots are shown.
// Optional: color, pixelSize.
import QtQuick
import Vennari.Kit

Row {
    id: dots
    property color color: Theme.textSecondary
    property int pixelSize: Theme.fontCaption
    // 0 to 1 over one cycle of 1050 ms.
    property real cycle
    readonly property int lit: Math.floor(dots.cycle * 3) % 3

    objectName: "loadingDots"
    spacing: 1
    // qmllint disable unqualified
    Repeater {
        model: 3
        delegate: AppText {
            required property int index
            text: "•"
            font.family: Theme.fontFamily
            font.pixelSize: dots.pixelSize
            font.weight: Font.Medium
            color: index <= dots.lit ? dots.color : "transparent"
        }
    }
    // qmllint enable unqualified
    NumberAnimation on cycle {
        running: dots.visible
        loops: Animation.Infinite
        from: 0
        to: 1
        duration: Theme.durationLoadingDots
    }
}
