// Placeholder root view until the start-up screens exist: the product name and whether the
// native plug-in answers.
import QtQuick
import Vennari.Main

Rectangle {
    id: root
    objectName: "shellRoot"
    color: "#ffffff"

    Shell {
        id: shell
    }

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            objectName: "shellTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Vennari"
            font.pixelSize: 28
            color: "#1a1a2e"
        }
        Text {
            objectName: "nativeBridgeStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Native audio: " + root.nativeBridgeLabel(shell.nativeBridge)
            font.pixelSize: 14
            color: "#555555"
        }
    }

    function nativeBridgeLabel(state) {
        switch (state) {
        case Shell.Checking:
            return "checking";
        case Shell.Connected:
            return "connected";
        default:
            return "unavailable";
        }
    }
}
