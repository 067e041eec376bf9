// A faint violet band that sweeps left to right across its parent every 2.5 s, over a card
// whose contents are still being made. It takes no input, and its clock runs only while shown.
import QtQuick
import Vennari.Kit

Item {
    id: shimmer
    property real sweep

    objectName: "shimmerSweep"
    clip: true
    Rectangle {
        width: shimmer.width
        height: shimmer.height
        x: -shimmer.width + 2 * shimmer.width * shimmer.sweep
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: "transparent"
            }
            GradientStop {
                position: 0.5
                color: Theme.assistantShimmer
            }
            GradientStop {
                position: 1
                color: "transparent"
            }
        }
    }
    NumberAnimation on sweep {
        running: shimmer.visible
        loops: Animation.Infinite
        from: 0
        to: 1
        duration: Theme.durationShimmer
    }
}
