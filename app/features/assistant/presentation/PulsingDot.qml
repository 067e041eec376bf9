// A small violet dot that fades in and out while `pulsing`, after its own start delay.
// Optional: pulsing, delay (ms).
import QtQuick
import Vennari.Kit

Rectangle {
    id: dot
    property bool pulsing: true
    property int delay: 0

    width: 6
    height: 6
    radius: 3
    color: Theme.assistantViolet
    SequentialAnimation on opacity {
        running: dot.pulsing
        PauseAnimation {
            duration: dot.delay
        }
        SequentialAnimation {
            loops: Animation.Infinite
            NumberAnimation {
                from: 1
                to: 0.3
                duration: Theme.durationTyping / 2
            }
            NumberAnimation {
                from: 0.3
                to: 1
                duration: Theme.durationTyping / 2
            }
        }
    }
}
