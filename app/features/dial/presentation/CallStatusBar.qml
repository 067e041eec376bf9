// The strip at the top of the in-call screen: the call's status text in the middle and the
// running call time at the right, the REC badge at the left while recording. Required: label,
// timerText. Optional: showTimer, showRecBadge.
import QtQuick
import Vennari.Kit

Item {
    id: bar
    required property string label
    required property string timerText
    property bool showTimer: true
    property bool showRecBadge: false

    objectName: "callStatusBar"
    implicitHeight: 40

    RecBadge {
        visible: bar.showRecBadge
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        objectName: "callStatusLabel"
        anchors.centerIn: parent
        width: parent.width - 2 * 96
        horizontalAlignment: Text.AlignHCenter
        text: bar.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.letterSpacing: 1
        color: Theme.textMutedDark
        elide: Text.ElideRight
    }
    Rectangle {
        objectName: "callTimer"
        visible: bar.showTimer
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: timer.implicitWidth + 2 * Theme.spacingS
        height: timer.implicitHeight + Theme.spacingXs
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.brand
            }
            GradientStop {
                position: 1
                color: Theme.brandSoft
            }
        }
        Text {
            id: timer
            anchors.centerIn: parent
            text: bar.timerText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textOnDark
        }
    }
}
