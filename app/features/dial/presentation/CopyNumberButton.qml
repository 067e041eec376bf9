// The caller section's copy button: a small grey copy icon in a 24 tap area. Signal: copy.
import QtQuick
import Vennari.Kit

Item {
    id: button
    signal copy

    Accessible.role: Accessible.Button
    Accessible.name: "call-screen-copy-number-button"
    Accessible.onPressAction: button.copy()
    width: 24
    height: 24
    Icon {
        anchors.centerIn: parent
        width: 16
        height: 16
        name: "copy"
        color: Theme.textMutedDark
    }
    MouseArea {
        anchors.fill: parent
        // Qt 6.4's type files lack the Qt namespace's cursor enums.
        // qmllint disable
        cursorShape: Qt.PointingHandCursor
        // qmllint enable
        onClicked: button.copy()
    }
}
