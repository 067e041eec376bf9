// The assistant's mark in a violet disc with a ring that grows and fades behind it every 2 s,
// while the post-call insights are being made. The clock runs only while the icon is shown.
import QtQuick
import Vennari.Kit

Item {
    id: icon
    // 0 to 1 over one pulse.
    property real pulse

    objectName: "analyzingIcon"
    implicitWidth: 32
    implicitHeight: 32
    Rectangle {
        objectName: "analyzingRing"
        anchors.centerIn: parent
        width: 24
        height: 24
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: Theme.assistantViolet
        opacity: 0.2 * (1 - icon.pulse)
        scale: 1 + 0.15 * icon.pulse
    }
    Rectangle {
        anchors.centerIn: parent
        width: 24
        height: 24
        radius: 12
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
        Icon {
            anchors.centerIn: parent
            width: 12
            height: 12
            name: "spark"
            color: Theme.textOnBrand
            Accessible.name: "Zaderarid"
        }
    }
    NumberAnimation on pulse {
        running: icon.visible
        loops: Animation.Infinite
        from: 0
        to: 1
        duration: Theme.durationAnalyzingGlow
    }
}
