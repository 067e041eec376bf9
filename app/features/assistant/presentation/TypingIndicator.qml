// Shown under the question while its answer is on its way: the assistant's round "ai" mark and
// a bubble of three dots that rise and fall one after another.
import QtQuick
import Vennari.Kit

Row {
    id: indicator
    spacing: Theme.spacingS
    Accessible.role: Accessible.Indicator
    Accessible.name: "Zaderarid is typing"

    Rectangle {
        width: 24
        height: 24
        radius: 12
        anchors.verticalCenter: parent.verticalCenter
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Theme.assistantViolet
            }
            GradientStop {
                position: 1
                color: Theme.assistantVioletEnd
            }
        }
        AppText {
            anchors.centerIn: parent
            text: "ai"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            color: Theme.textOnBrand
        }
    }
    Rectangle {
        width: dots.width + 2 * Theme.spacingM
        height: 30
        radius: 15
        color: Theme.assistantLavender
        Row {
            id: dots
            anchors.centerIn: parent
            spacing: 4
            Repeater {
                model: 3
                delegate: Rectangle {
                    id: dot
                    required property int index
                    // The phase of the dot's 1,200 ms cycle, from 0 to 1.
                    property real phase: 0
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.assistantViolet
                    // Rises 5 px while fading in over the first 40 %, falls back while fading
                    // out over the next 40 %, rests for the last 20 %.
                    y: dot.phase < 0.4 ? -5 * (1 - Math.pow(1 - dot.phase / 0.4, 2)) : dot.phase < 0.8 ? 5 * Math.pow((dot.phase - 0.4) / 0.4, 2) - 5 : 0
                    opacity: dot.phase < 0.4 ? 0.5 + dot.phase / 0.4 * 0.5 : dot.phase < 0.8 ? 1 - (dot.phase - 0.4) / 0.4 * 0.5 : 0.5
                    // Each dot waits its own delay once, then cycles for as long as it is shown.
                    SequentialAnimation {
                        running: true
                        PauseAnimation {
                            duration: dot.index * Theme.durationTypingStagger
                        }
                        NumberAnimation {
                            target: dot
                            property: "phase"
                            loops: Animation.Infinite
                            from: 0
                            to: 1
                            duration: Theme.durationTyping
                        }
                    }
                }
            }
        }
    }
}
