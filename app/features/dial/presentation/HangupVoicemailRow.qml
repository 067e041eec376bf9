// The row at the bottom of the in-call screen: the red hang-up button, centred. A tap runs
// `hangUp`; without an action the button does nothing. Optional: enabled.
import QtQuick
import Vennari.Kit

Item {
    id: row
    signal hangUp

    objectName: "hangupRow"
    implicitHeight: 56 + 2 * Theme.spacingL
    implicitWidth: 56

    Rectangle {
        id: button
        objectName: "hangupButton"
        Accessible.role: Accessible.Button
        Accessible.name: "Hang up button"
        Accessible.onPressAction: row.hangUp()
        anchors.centerIn: parent
        width: 56
        height: 56
        radius: width / 2
        color: area.containsMouse ? Theme.callEndHover : Theme.callEnd
        scale: area.containsMouse ? 1.05 : 1.0
        Behavior on scale {
            NumberAnimation {
                duration: 150
            }
        }
        Behavior on color {
            ColorAnimation {
                duration: 150
            }
        }
        Icon {
            anchors.centerIn: parent
            width: 26
            height: 26
            name: "hangup"
            color: Theme.textOnDark
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            // Qt 6.4's type files lack the Qt namespace's cursor enums.
            // qmllint disable
            cursorShape: row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            // qmllint enable
            onClicked: row.hangUp()
        }
    }
}
