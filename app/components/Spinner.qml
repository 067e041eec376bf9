// A circular progress indicator, turning while it can be seen.
// Optional: size, color, strokeWidth.
import QtQuick

Item {
    id: spinner
    property int size: 20
    property color color: Theme.brand
    property real strokeWidth: 3

    objectName: "spinner"
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Loading"

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const c = getContext("2d");
            c.reset();
            c.strokeStyle = spinner.color;
            c.lineWidth = spinner.strokeWidth;
            c.lineCap = "round";
            c.beginPath();
            c.arc(width / 2, height / 2, (Math.min(width, height) - spinner.strokeWidth) / 2, 0, Math.PI * 1.5);
            c.stroke();
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: Theme.durationSpin
            loops: Animation.Infinite
            // Only while it can be seen: a hidden or minimised window, or a hidden item (a
            // closed sheet is not visible), draws no frame for it.
            running: spinner.visible && spinner.Window.visibility !== Window.Hidden && spinner.Window.visibility !== Window.Minimized
        }
    }
}
