// The resize grip that the root view pins to the window's bottom-right corner.
import QtQuick

Item {
    id: handle
    objectName: "desktopResizeHandle"
    width: 16
    height: 16
    Accessible.role: Accessible.Grip
    Accessible.name: "Resize window"

    Icon {
        anchors.fill: parent
        name: "grip"
        color: Theme.textSecondary
        stroke: 1.2
    }
    // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
    // qmllint disable
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.SizeFDiagCursor
        onPressed: if (handle.Window.window) handle.Window.window.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
    }
    // qmllint enable
}
