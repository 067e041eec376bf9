// A five-pointed star, filled or outlined, tinted by the theme.
// Required: filled.
import QtQuick
import Vennari.Kit

Canvas {
    id: star
    required property bool filled

    implicitWidth: 40
    implicitHeight: 40
    onFilledChanged: requestPaint()
    onWidthChanged: requestPaint()

    onPaint: {
        const c = getContext("2d");
        c.reset();
        const cx = width / 2, cy = height / 2, outer = width * 0.46, inner = outer * 0.45;
        c.beginPath();
        for (let i = 0; i < 10; ++i) {
            const r = i % 2 === 0 ? outer : inner;
            const a = -Math.PI / 2 + i * Math.PI / 5;
            const x = cx + r * Math.cos(a), y = cy + r * Math.sin(a);
            if (i === 0)
                c.moveTo(x, y);
            else
                c.lineTo(x, y);
        }
        c.closePath();
        c.lineWidth = 1.6;
        c.lineJoin = "round";
        c.strokeStyle = star.filled ? Theme.warning : Theme.textDisabled;
        c.fillStyle = Theme.warning;
        if (star.filled)
            c.fill();
        c.stroke();
    }
}
