// The notice of an account without the assistant as a dialog over the whole window, for the
// buttons that would open the assistant: "Got it" or a tap outside it closes it and leaves the
// screen below as it was. open() shows it; the user sets its parent to the window's content.
import QtQuick
import Vennari.Kit

Item {
    id: dialog
    property bool shown: false
    function open() {
        shown = true;
    }

    objectName: "assistantDisabledDialog"
    anchors.fill: parent
    visible: shown
    z: 1000
    Rectangle {
        objectName: "assistantDisabledBarrier"
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.45
        Tap {
            onTapped: dialog.shown = false
        }
    }
    // The card takes the presses inside it.
    Item {
        x: notice.x
        y: notice.y
        width: notice.width
        height: notice.height
        Tap {}
    }
    AssistantDisabledNotice {
        id: notice
        objectName: "assistantDisabledNotice"
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 2 * Theme.spacingL)
        onDismissed: dialog.shown = false
    }
}
