// The dial pad's green call button: green while calls can be placed, grey otherwise; a press
// places the call in either colour (the call state holder says what stops it).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: button
    signal pressed

    objectName: "callButton"
    Accessible.role: Accessible.Button
    Accessible.name: "Call button"
    Accessible.onPressAction: button.pressed()
    width: 70
    height: 70
    radius: 24
    color: face.enabled ? Theme.callAccept : Theme.callButtonIdle

    CallButtonFace {
        id: face
    }
    Icon {
        anchors.centerIn: parent
        width: 30
        height: 30
        name: "phone"
        color: Theme.textOnDark
    }
    MouseArea {
        anchors.fill: parent
        // Qt 6.4's type files lack the Qt namespace's cursor enums.
        // qmllint disable
        cursorShape: Qt.PointingHandCursor
        // qmllint enable
        onClicked: button.pressed()
    }
}
