// An on/off switch with its label on the left. Required: label, checked. Optional: changeable
// (false: drawn off-grey and ignores taps). Signal: toggled(bool value), the wanted value.
import QtQuick
import Vennari.Kit

Item {
    id: control
    required property string label
    required property bool checked
    property bool changeable: true
    signal toggled(bool value)

    Accessible.role: Accessible.CheckBox
    Accessible.name: control.label
    Accessible.checked: control.checked
    implicitWidth: 320
    implicitHeight: 40

    AppText {
        anchors.left: parent.left
        anchors.right: track.left
        anchors.verticalCenter: parent.verticalCenter
        text: control.label
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Font.Medium
        color: control.changeable ? Theme.textPrimary : Theme.textDisabled
    }
    Rectangle {
        id: track
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 24
        radius: height / 2
        color: control.checked ? Theme.brand : Theme.border
        opacity: control.changeable ? 1 : 0.5
        Rectangle {
            width: 18
            height: 18
            radius: width / 2
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: Theme.surface
            Behavior on x {
                NumberAnimation {
                    duration: Theme.durationFast
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: control.changeable
        onClicked: control.toggled(!control.checked)
    }
}
