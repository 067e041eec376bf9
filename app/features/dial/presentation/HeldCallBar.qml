// The bar under the caller section while another call waits on hold behind the shown one: a
// pause sign, "ON HOLD" and who is held; a tap swaps to that call (the shown one goes on hold).
// Required: name (the held party, plain text). Signal: tapped.
import QtQuick
import Vennari.Kit

Rectangle {
    id: bar
    required property string name
    signal tapped

    objectName: "heldCallBar"
    Accessible.role: Accessible.Button
    Accessible.name: "Call on hold with " + bar.name + ", swap to it"
    Accessible.onPressAction: bar.tapped()
    implicitHeight: 36
    color: hover.hovered ? Theme.callPill : Theme.callCard

    Row {
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.right: swapLabel.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: 2
                Rectangle {
                    width: 3
                    height: 10
                    color: Theme.warning
                }
            }
        }
        AppText {
            objectName: "heldCallLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: "ON HOLD"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.letterSpacing: 1
            color: Theme.warning
        }
        AppText {
            objectName: "heldCallName"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x
            text: bar.name
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textOnDark
            elide: Text.ElideRight
        }
    }
    AppText {
        id: swapLabel
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        text: "SWAP"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.letterSpacing: 1
        color: Theme.brandSoft
    }
    HoverHandler {
        id: hover
        // Qt 6.4's type files lack the Qt namespace's cursor enums.
        // qmllint disable
        cursorShape: Qt.PointingHandCursor
        // qmllint enable
    }
    Tap {
        onTapped: bar.tapped()
    }
}
