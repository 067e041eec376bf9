// The in-call controls as they come in and go: invisible for 450 ms, then faded in over 280 ms
// (ease-out cubic), when they are made on the keypad tab and each time that tab is chosen again;
// made on another tab they stay out. When another tab is chosen the fade runs backward from
// where it is: out within 280 ms, and at once while they still wait. The keypad page, and the
// in-call screen on it, are made each time the keypad tab is shown or a call comes up there, so
// the controls come in that way each time; the same screen's controls made again (after its own
// keypad is closed) show at once. The fade takes no input away: the controls answer taps while
// it runs.
// Optional: shownBefore (this screen's controls came in already), onKeypadTab (the keypad tab is
// the selected one; true unless given). Read: fadingOut (on the way out and not yet invisible:
// the page waits for it before it goes). Signal: cameIn.
import QtQuick
import Vennari.Kit

Item {
    id: fade
    property bool shownBefore: false
    property bool onKeypadTab: true
    readonly property bool fadingOut: goOut.running
    // How far the fade itself has come (0 to 1, linear in time); the opacity is its ease-out.
    property real progress: 0
    signal cameIn

    objectName: "inCallControlsFade"
    opacity: 1 - Math.pow(1 - fade.progress, 3)
    Component.onCompleted: {
        if (!fade.onKeypadTab)
            return;
        if (fade.shownBefore)
            fade.progress = 1;
        else
            comeIn.start();
    }
    onOnKeypadTabChanged: {
        if (fade.onKeypadTab) {
            goOut.stop();
            fade.progress = 0;
            comeIn.restart();
        } else {
            comeIn.stop();
            // Backward from where it is: the part of the fade done, undone at the same pace.
            goOut.duration = Theme.durationControlsFade * fade.progress;
            goOut.restart();
        }
    }

    SequentialAnimation {
        id: comeIn
        objectName: "controlsComeIn"
        onFinished: fade.cameIn()
        PauseAnimation {
            duration: Theme.durationControlsDelay
        }
        NumberAnimation {
            target: fade
            property: "progress"
            to: 1
            duration: Theme.durationControlsFade
        }
    }
    NumberAnimation {
        id: goOut
        target: fade
        property: "progress"
        to: 0
    }
}
