// The in-call controls as they come in: invisible for 450 ms once made, then faded in over
// 280 ms (ease-out cubic). The keypad page, and the in-call screen on it, are made each time the
// keypad tab is shown or a call comes up there, so the controls come in that way each time; the
// same screen's controls made again (after its own keypad is closed) show at once. The fade
// takes no input away: the controls answer taps while it runs.
// Optional: shownBefore (this screen's controls came in already). Signal: cameIn.
import QtQuick
import Vennari.Kit

Item {
    id: fade
    property bool shownBefore: false
    signal cameIn

    objectName: "inCallControlsFade"
    opacity: fade.shownBefore ? 1 : 0
    Component.onCompleted: if (!fade.shownBefore)
        comeIn.start()

    SequentialAnimation {
        id: comeIn
        onFinished: fade.cameIn()
        PauseAnimation {
            duration: Theme.durationControlsDelay
        }
        NumberAnimation {
            target: fade
            property: "opacity"
            to: 1
            duration: Theme.durationControlsFade
            // Qt 6.4 qmllint knows no easing group.
            // qmllint disable
            easing.type: Easing.OutCubic
            // qmllint enable
        }
    }
}
