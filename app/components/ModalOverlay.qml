// The modal layer: while shown, a black backdrop at 50 % over the screen and the modal across
// the full width, 60 pixels below the top inset. A tap on the backdrop asks for dismissal; the
// modal takes every press inside it.
// Optional: shown, topInset, modal (a Component). Signal: backdropTapped.
import QtQuick

Item {
    id: overlay
    property bool shown: false
    property int topInset: 0
    property Component modal: null
    signal backdropTapped

    objectName: "modalOverlay"
    anchors.fill: parent
    visible: shown

    Rectangle {
        objectName: "modalBackdrop"
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        Tap {
            onTapped: overlay.backdropTapped()
        }
    }
    Loader {
        objectName: "modalSlot"
        y: overlay.topInset + 60
        width: parent.width
        sourceComponent: overlay.shown ? overlay.modal : null
        Tap {}  // a press on the modal's blank parts does not reach the backdrop
    }
}
