// A text field's caret (its cursorDelegate) that blinks for a while after the user has worked in
// the field and then stays lit, as desktops stop a caret's blinking: a blinking caret redraws
// the whole window twice a second, which at rest under a software renderer took several percent
// of a core.
import QtQuick

Rectangle {
    id: caret
    // The field (a TextInput), which also makes and moves the caret.
    readonly property TextInput field: caret.parent as TextInput
    // How many times (of a second each) the caret blinks after the field last showed it or
    // moved it.
    property int blinks: 10
    width: 2
    height: caret.field ? caret.field.font.pixelSize * 1.2 : 0
    color: Theme.textPrimary
    visible: caret.field !== null && caret.field.cursorVisible

    function wake() {
        caret.opacity = 1;
        if (caret.visible)
            blink.restart();
    }
    // Typing moves the caret.
    onXChanged: caret.wake()

    // Ends lit; started again each time the field shows the caret.
    SequentialAnimation on opacity {
        id: blink
        objectName: "caretBlink"
        running: caret.visible
        loops: caret.blinks
        PauseAnimation {
            duration: Theme.durationCaretBlink
        }
        PropertyAction {
            value: 0
        }
        PauseAnimation {
            duration: Theme.durationCaretBlink
        }
        PropertyAction {
            value: 1
        }
    }
}
