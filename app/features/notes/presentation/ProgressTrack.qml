// A thin progress bar: filled to `value` (0 to 1) when `determinate`, else a moving segment.
import QtQuick
import Vennari.Kit

Rectangle {
    id: track
    property bool determinate: false
    property real value: 0
    height: 6
    radius: 3
    color: Theme.surfaceMuted
    clip: true
    Rectangle {
        visible: track.determinate
        width: track.width * Math.max(0, Math.min(1, track.value))
        height: track.height
        radius: track.radius
        color: Theme.brand
    }
    Rectangle {
        id: segment
        visible: !track.determinate
        width: track.width / 3
        height: track.height
        radius: track.radius
        color: Theme.brand
        NumberAnimation on x {
            running: !track.determinate && track.visible
            from: -segment.width
            to: track.width
            duration: Theme.durationIndeterminate
            loops: Animation.Infinite
        }
    }
}
