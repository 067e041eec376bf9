// The mark of an available assistant on the AI ASSIST tile: a small violet dot in a soft violet
// glow. Once it can be seen it swells and fades back a few times (a 2 s swell, eased both ways:
// opacity 0.4 to 1, scale 1 to 1.3), then rests lit; a dot pulsing for a whole call would redraw
// the window every frame for as long as the call lasts. Hidden (another tab, a minimised window)
// it stops, and it pulses again once it can be seen again.
// Optional: pulses (how many swells before it rests).
import QtQuick
import Vennari.Kit

Item {
    id: dot
    property int pulses: 3
    // The eased place in the swell: 0 at rest small, 1 full.
    property real t: 1
    readonly property bool seen: dot.visible && dot.Window.visibility !== Window.Hidden && dot.Window.visibility !== Window.Minimized

    objectName: "aiSparkDot"
    width: 6
    height: 6
    opacity: 0.4 + 0.6 * dot.t
    scale: 1 + 0.3 * dot.t

    function follow() {
        if (dot.seen) {
            dot.t = 0;
            pulse.restart();
        } else {
            pulse.stop();
            dot.t = 1;
        }
    }
    onSeenChanged: dot.follow()
    Component.onCompleted: dot.follow()

    // The glow: rings of the violet, fainter outwards.
    Repeater {
        model: 3
        Rectangle {
            required property int index
            anchors.centerIn: parent
            width: 14 - 3 * index
            height: width
            radius: width / 2
            color: Theme.assistantVioletEnd
            opacity: 0.14
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 3
        color: Theme.assistantVioletEnd
    }

    SequentialAnimation {
        id: pulse
        objectName: "sparkPulse"
        SequentialAnimation {
            loops: dot.pulses
            NumberAnimation {
                target: dot
                property: "t"
                to: 1
                duration: Theme.durationSpark
                // Qt 6.4 qmllint knows no easing group.
                // qmllint disable
                easing.type: Easing.InOutQuad
                // qmllint enable
            }
            NumberAnimation {
                target: dot
                property: "t"
                to: 0
                duration: Theme.durationSpark
                // Qt 6.4 qmllint knows no easing group.
                // qmllint disable
                easing.type: Easing.InOutQuad
                // qmllint enable
            }
        }
        NumberAnimation {
            target: dot
            property: "t"
            to: 1
            duration: Theme.durationSpark
            // Qt 6.4 qmllint knows no easing group.
            // qmllint disable
            easing.type: Easing.InOutQuad
            // qmllint enable
        }
    }
}
