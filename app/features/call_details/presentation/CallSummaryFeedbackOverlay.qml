// The confirmation of a thumb given to a call's summary, drawn at `progress` (0 to 1) of its
// run: over the summary's area a white veil, and a filled light violet thumb (up or down) that
// grows from half to full size while it drifts 40 px away from where it started (left for up,
// right for down), the whole fading in, staying, then fading out. It takes no pointer input.
// Required: progress, positive. Optional: originX and originY with hasOrigin (where the thumb
// starts, in this item's coordinates: the tapped thumb's centre, which may lie outside the area;
// the area's centre without one).
import QtQuick
import Vennari.Kit

Item {
    id: overlay
    required property real progress
    required property bool positive
    property real originX: 0
    property real originY: 0
    property bool hasOrigin: false

    // The CSS timing curve cubic-bezier(x1, y1, x2, y2) at time t: its height where it has run
    // t of its way (found by halving, as its run only grows).
    function curve(x1: real, y1: real, x2: real, y2: real, t: real): real {
        if (t <= 0)
            return 0;
        if (t >= 1)
            return 1;
        const along = (p1, p2, s) => ((1 - 3 * p2 + 3 * p1) * s + (3 * p2 - 6 * p1)) * s * s + 3 * p1 * s;
        let low = 0;
        let high = 1;
        for (let i = 0; i < 24; ++i) {
            const s = (low + high) / 2;
            if (along(x1, x2, s) < t)
                low = s;
            else
                high = s;
        }
        return along(y1, y2, (low + high) / 2);
    }
    function part(from: real, length: real): real {
        return Math.max(0, Math.min(1, (overlay.progress - from) / length));
    }
    // Ease-out over the first 22 %, ease-in over the last 28 %, ease-out-cubic travel over the
    // first 60 %.
    readonly property real fadeIn: overlay.curve(0, 0, 0.58, 1, overlay.part(0, 0.22))
    readonly property real fadeOut: overlay.progress > 0.72 ? overlay.curve(0.42, 0, 1, 1, overlay.part(0.72, 0.28)) : 0
    readonly property real travel: overlay.curve(0.215, 0.61, 0.355, 1, overlay.part(0, 0.6))
    readonly property real centreX: overlay.hasOrigin ? overlay.originX : overlay.width / 2
    readonly property real centreY: overlay.hasOrigin ? overlay.originY : overlay.height / 2

    enabled: false
    opacity: overlay.fadeIn * (1 - overlay.fadeOut)

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
        opacity: 0.18
    }
    Canvas {
        id: thumb
        objectName: "callSummaryConfirmationThumb"
        width: 36
        height: 36
        x: overlay.centreX - width / 2 + (overlay.positive ? -40 : 40) * overlay.travel
        y: overlay.centreY - height / 2
        scale: 0.5 + 0.5 * overlay.travel
        // The thumb down is the thumb up turned over.
        rotation: overlay.positive ? 0 : 180
        opacity: 0.55
        onPaint: {
            const c = getContext("2d");
            const w = width, h = height;
            c.reset();
            c.fillStyle = Theme.brandSoft;
            c.beginPath();
            // The cuff.
            c.rect(w * 0.06, h * 0.44, w * 0.2, h * 0.5);
            // The hand: the thumb raised over the closed fingers.
            c.moveTo(w * 0.32, h * 0.46);
            c.lineTo(w * 0.48, h * 0.12);
            c.quadraticCurveTo(w * 0.6, h * 0.02, w * 0.64, h * 0.16);
            c.lineTo(w * 0.6, h * 0.38);
            c.lineTo(w * 0.84, h * 0.38);
            c.quadraticCurveTo(w * 0.96, h * 0.4, w * 0.92, h * 0.52);
            c.lineTo(w * 0.84, h * 0.86);
            c.quadraticCurveTo(w * 0.82, h * 0.94, w * 0.72, h * 0.94);
            c.lineTo(w * 0.32, h * 0.94);
            c.closePath();
            c.fill();
        }
    }
}
