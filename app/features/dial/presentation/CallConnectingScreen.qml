// The screen of an outgoing call being set up: the called party's avatar large in the middle
// with the "CONNECTING..." pill; 550 ms later it morphs into the in-call screen in 750 ms: the
// pill fades, the avatar glides and shrinks into the caller section's empty slot, its ring fades
// in and the rest of the in-call screen fades in behind it. Required: call (the page's CallFace).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Item {
    id: screen
    required property CallFace call
    // The morph's progress over its 750 ms, and the slot the avatar lands in.
    property real t: 0
    property bool measured: false
    property real destinationX: 16
    property real destinationY: 48
    property real destinationSide: 72

    readonly property real labelT: part(0, 0.12)
    readonly property real avatarT: easeInOutCubic(part(0.08, 1))
    readonly property real chromeT: easeOutCubic(part(0.24, 0.92))
    readonly property real ringT: easeOut(part(0.56, 1))
    readonly property real side: 120 - 48 * avatarT

    objectName: "callConnectingScreen"

    function part(from, to) {
        return Math.max(0, Math.min(1, (t - from) / (to - from)));
    }
    function easeInOutCubic(x) {
        return x < 0.5 ? 4 * x * x * x : 1 - Math.pow(-2 * x + 2, 3) / 2;
    }
    function easeOutCubic(x) {
        return 1 - Math.pow(1 - x, 3);
    }
    function easeOut(x) {
        return 1 - (1 - x) * (1 - x);
    }
    // Where the caller section's slot is; without a laid-out slot, 72 × 72 at 16 from the left
    // and 48 from the top.
    function measure() {
        measured = true;
        const slot = chrome.avatarSlot;
        if (!slot || slot.width <= 0)
            return;
        const at = slot.mapToItem(screen, 0, 0);
        destinationX = at.x;
        destinationY = at.y;
        destinationSide = slot.width;
    }
    onTChanged: if (!measured)
        measure()

    InCallScreen {
        id: chrome
        anchors.fill: parent
        call: screen.call
        connecting: true
        opacity: screen.chromeT
    }

    Item {
        id: group
        objectName: "connectingAvatarGroup"
        width: screen.side
        height: screen.side
        x: screen.width / 2 + (screen.destinationX + screen.destinationSide / 2 - screen.width / 2) * screen.avatarT - width / 2
        y: screen.height / 2 + (screen.destinationY + screen.destinationSide / 2 - screen.height / 2) * screen.avatarT - height / 2
        Canvas {
            anchors.fill: parent
            opacity: screen.ringT
            scale: 0.85 + 0.15 * screen.ringT
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.strokeStyle = Theme.brand;
                c.lineWidth = 3;
                c.lineCap = "round";
                c.beginPath();
                c.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.4);
                c.stroke();
            }
            onWidthChanged: requestPaint()
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: Theme.durationRing
                loops: Animation.Infinite
                running: screen.visible
            }
        }
        Avatar {
            objectName: "connectingAvatar"
            anchors.centerIn: parent
            size: Math.round(group.width * 5 / 6)
            initials: screen.call.initials
        }
    }

    Rectangle {
        objectName: "connectingPill"
        visible: screen.labelT < 1
        opacity: 1 - screen.labelT
        anchors.horizontalCenter: parent.horizontalCenter
        y: screen.height / 2 + 78
        width: pill.implicitWidth + 2 * Theme.spacingL
        height: pill.implicitHeight + Theme.spacingS
        radius: height / 2
        color: Theme.callPill
        border.width: 1
        border.color: Theme.borderDark
        AppText {
            id: pill
            anchors.centerIn: parent
            text: "CONNECTING..."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.letterSpacing: 1
            color: Theme.textOnDark
        }
    }

    SequentialAnimation {
        running: true
        PauseAnimation {
            duration: Theme.durationConnectingDelay
        }
        NumberAnimation {
            target: screen
            property: "t"
            from: 0
            to: 1
            duration: Theme.durationConnectingReveal
        }
    }
}
