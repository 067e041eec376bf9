// A post-call section's label: a short violet bar and the text in upper case, with an optional
// control at the far right.
// Required: text. Optional: trailing (items placed at the right).
import QtQuick
import Vennari.Kit

Item {
    id: label
    required property string text
    default property alias trailing: right.data

    // qmllint disable
    implicitHeight: Math.max(22, right.childrenRect.height)
    Rectangle {
        id: bar
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 3
        radius: 1.5
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.assistantViolet
            }
            GradientStop {
                position: 1
                color: Theme.assistantVioletEnd
            }
        }
    }
    AppText {
        anchors.left: bar.right
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: label.text.toUpperCase()
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        font.weight: Font.Bold
        font.letterSpacing: 0.6
        color: Theme.assistantViolet
    }
    Item {
        id: right
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // qmllint disable
        width: childrenRect.width
        // qmllint disable
        height: childrenRect.height
    }
}
