// Places the application column and the assistant's side panel. Wide enough (600 and more) the
// panel sits beside the column; narrower, it slides over the column from the right edge.
// Two layouts: the persistent one keeps the panel mounted at x = 391, 440 wide, and fades it in
// and out, with a 1-pixel line at x = 390; the side-by-side one puts a 6-pixel drag handle
// between a column the user can widen or narrow and the panel filling the rest.
// Required: none. Set primaryContent and panelContent to the two items (each fills its frame),
// persistent to choose the layout, and panelVisible / showDivider (persistent) or panelOpen
// (side by side). overlayTop is the height the sliding panel leaves uncovered at the top.
import QtQuick
import Vennari.Kit

Item {
    id: shell
    objectName: "panelShell"

    property alias primaryContent: primaryFrame.data
    property alias panelContent: panelFrame.data
    property bool persistent: false
    property bool panelVisible: false
    property bool showDivider: false
    property bool panelOpen: false
    property real overlayTop: 0
    // A slide-up panel of the column (the notes sheet) is up: a panel sliding over the column
    // steps aside until it is down again, so the sheet is seen and takes its taps. The panel's
    // request and its view are kept.
    property bool yieldToColumn: false

    // The side-by-side column's width as the user left it; what is drawn is clamped to the
    // window on every layout, so a narrower window narrows the column without losing this.
    property real primaryWidth: Theme.appColumnWidth

    readonly property bool wide: shell.width >= Theme.assistantDockWidth
    // The panel is meant to be seen (what the view inside it waits for).
    readonly property bool panelShown: shell.persistent ? shell.panelVisible : shell.panelOpen
    readonly property bool sideBySide: !shell.persistent && shell.wide && shell.panelOpen
    // The shown panel lies over the column below the title bar. The column's pages must then
    // take no pointer events: their tap handlers see every press under the panel, also one an
    // item of the panel has taken.
    readonly property bool panelYields: shell.yieldToColumn && !panelFrame.beside
    readonly property bool columnCovered: shell.panelShown && !panelFrame.beside && !shell.panelYields
    readonly property real columnWidth: {
        if (shell.sideBySide)
            return shell.clampPrimaryWidth(shell.primaryWidth, shell.width);
        if (shell.persistent && shell.wide && shell.panelVisible)
            return Math.min(Theme.appColumnWidth, shell.width);
        return shell.width;
    }

    // Leaves room for the narrowest panel and the handle, and never lets the column go below
    // 380 or above 520.
    function clampPrimaryWidth(wanted, available) {
        const room = available - Theme.assistantPanelMinWidth - Theme.panelHandleWidth;
        const upper = Math.min(Math.max(room, Theme.appColumnMinWidth), Theme.appColumnMaxWidth);
        return Math.min(Math.max(wanted, Theme.appColumnMinWidth), upper);
    }
    function dragBy(dx) {
        shell.primaryWidth = shell.clampPrimaryWidth(shell.primaryWidth + dx, shell.width);
    }

    Item {
        id: primaryFrame
        objectName: "panelShellPrimary"
        x: 0
        y: 0
        width: shell.columnWidth
        height: shell.height
    }

    Item {
        id: panelFrame
        objectName: "panelShellPanel"
        readonly property bool beside: shell.wide && (shell.persistent || shell.sideBySide)
        // Where the sliding panel is, kept moving even while the panel stands beside the
        // column, so a window narrowed under an open panel finds it in place.
        property real overlayX: shell.panelShown && !shell.panelYields ? 0 : shell.width
        x: {
            if (shell.sideBySide)
                return shell.columnWidth + Theme.panelHandleWidth;
            if (panelFrame.beside)
                return Theme.appColumnWidth + 1;
            return panelFrame.overlayX;
        }
        y: panelFrame.beside ? 0 : shell.overlayTop
        width: {
            if (shell.sideBySide)
                return shell.width - shell.columnWidth - Theme.panelHandleWidth;
            return panelFrame.beside ? Theme.assistantPanelWidth : shell.width;
        }
        height: shell.height - y
        opacity: !shell.persistent || !shell.wide || shell.panelShown ? 1 : 0
        enabled: shell.panelShown && !shell.panelYields
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.durationAssistantFade
                // Qt 6.4's type files lack the animations' easing group.
                // qmllint disable
                easing.type: Easing.OutCubic
                // qmllint enable
            }
        }
        // Only the sliding panel moves on its own; beside the column it follows the handle.
        Behavior on overlayX {
            NumberAnimation {
                duration: Theme.durationAssistantFade
                // qmllint disable
                easing.type: Easing.InOutCubic
                // qmllint enable
            }
        }
    }

    Rectangle {
        objectName: "assistantDivider"
        x: Theme.appColumnWidth
        width: 1
        height: shell.height
        color: Theme.panelDivider
        visible: shell.persistent && shell.wide
        opacity: shell.showDivider ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.durationFast
                // qmllint disable
                easing.type: Easing.OutCubic
                // qmllint enable
            }
        }
    }

    // The drag handle between the column and the panel: a violet line while the pointer is
    // over it, the column-resize cursor, and every move of a press widens or narrows the column.
    Item {
        objectName: "panelDragHandle"
        visible: shell.sideBySide
        x: shell.columnWidth
        width: Theme.panelHandleWidth
        height: shell.height
        Accessible.role: Accessible.Separator
        Accessible.name: "Resize the panel"
        Rectangle {
            objectName: "panelDragHandleLine"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 1
            height: parent.height
            color: handleArea.containsMouse ? Theme.assistantViolet : Theme.panelDivider
        }
        MouseArea {
            id: handleArea
            objectName: "panelDragHandleArea"
            // The handle moves with the column, so the pointer is followed in the shell's
            // coordinates.
            property real lastX: 0
            anchors.fill: parent
            hoverEnabled: true
            // Qt 6.4's type files lack the Qt namespace's cursor enums.
            // qmllint disable
            cursorShape: Qt.SplitHCursor
            // qmllint enable
            preventStealing: true
            onPressed: mouse => handleArea.lastX = handleArea.mapToItem(shell, mouse.x, 0).x
            onPositionChanged: mouse => {
                if (!handleArea.pressed)
                    return;
                const at = handleArea.mapToItem(shell, mouse.x, 0).x;
                const dx = at - handleArea.lastX;
                handleArea.lastX = at;
                shell.dragBy(dx);
            }
        }
    }
}
