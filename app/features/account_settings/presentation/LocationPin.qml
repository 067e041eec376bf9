// A map pin: a drop-shaped outline with a dot. Optional: color.
import QtQuick
import Vennari.Kit

Canvas {
    id: pin
    property color color: Theme.callMissed

    implicitWidth: 20
    implicitHeight: 28
    onColorChanged: requestPaint()
    onPaint: {
        const c = getContext("2d");
        const w = width, h = height;
        c.reset();
        c.fillStyle = pin.color;
        c.beginPath();
        c.moveTo(w * 0.5, h * 0.98);
        c.bezierCurveTo(w * 0.1, h * 0.6, 0, h * 0.45, 0, h * 0.36);
        c.arc(w * 0.5, h * 0.36, w * 0.5, Math.PI, 0);
        c.bezierCurveTo(w, h * 0.45, w * 0.9, h * 0.6, w * 0.5, h * 0.98);
        c.closePath();
        c.fill();
        c.fillStyle = Theme.surface;
        c.beginPath();
        c.arc(w * 0.5, h * 0.36, w * 0.2, 0, Math.PI * 2);
        c.fill();
    }
}
