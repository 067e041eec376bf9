// Shows a cursor over its area and tells its content whether the pointer is over it.
// Optional: cursorShape. Read: hovered (false at start). Default property: the content.
import QtQuick

Item {
    id: hover
    // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
    // qmllint disable
    property int cursorShape: Qt.PointingHandCursor
    readonly property bool hovered: handler.hovered
    default property alias content: holder.data

    objectName: "hoverBuilder"

    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler {
        id: handler
        cursorShape: hover.cursorShape
    }
    // qmllint enable
}
