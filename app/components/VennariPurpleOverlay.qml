// A full-window cover in the brand purple. With animate off it is there at once; with animate
// on it slides in from the right over 300 ms and its content appears 1 s after the slide ends.
// The content (shown only with showContent) is the splash mark, a 16-pixel gap and a small
// white progress indicator.
// Optional: showContent, animate.
import QtQuick

Rectangle {
    id: cover
    property bool showContent: true
    property bool animate: false
    property bool contentRevealed: !animate

    objectName: "vennariPurpleOverlay"
    color: Theme.brand
    width: parent ? parent.width : 390
    height: parent ? parent.height : 780
    x: animate ? width : 0

    Component.onCompleted: if (animate) slide.start()

    SequentialAnimation {
        id: slide
        NumberAnimation {
            target: cover
            property: "x"
            to: 0
            duration: Theme.durationPanel
            // qmllint disable
            easing.type: Easing.OutCubic
            // qmllint enable
        }
        PauseAnimation {
            duration: Theme.durationOverlayHold
        }
        PropertyAction {
            target: cover
            property: "contentRevealed"
            value: true
        }
    }
    Column {
        objectName: "purpleOverlayContent"
        visible: cover.showContent && cover.contentRevealed
        anchors.centerIn: parent
        spacing: 16
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "logo"
            width: 80
            height: 80
            stroke: 6
            color: Theme.textOnBrand
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 20
            strokeWidth: 3
            color: Theme.textOnBrand
        }
    }
}
