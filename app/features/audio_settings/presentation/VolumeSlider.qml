// A level from 0 to 1 in steps of 0.02 (50 divisions): a track, its filled part and a handle.
// Required: label (its text), value. Signals: moved(real value) on every step of a drag or
// tap, released(real value) at the end of one.
import QtQuick
import Vennari.Kit

Column {
    id: slider
    required property string label
    required property real value
    signal moved(real value)
    signal released(real value)

    spacing: Theme.spacingXs

    FormLabel {
        text: slider.label
    }
    Item {
        id: area
        objectName: slider.objectName + "Track"
        Accessible.role: Accessible.Slider
        Accessible.name: slider.label
        width: parent.width
        height: Theme.tapArea - Theme.spacingL
        property real shown: slider.value

        function step(x) {
            const raw = Math.max(0, Math.min(1, x / width));
            return Math.round(raw * 50) / 50;
        }

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: Theme.border
            Rectangle {
                width: parent.width * area.shown
                height: parent.height
                radius: parent.radius
                color: Theme.brand
            }
        }
        Rectangle {
            x: area.width * area.shown - width / 2
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: Theme.surface
            border.width: 2
            border.color: Theme.brand
        }
        MouseArea {
            anchors.fill: parent
            onPressed: mouse => {
                area.shown = area.step(mouse.x);
                slider.moved(area.shown);
            }
            onPositionChanged: mouse => {
                const next = area.step(mouse.x);
                if (next !== area.shown) {
                    area.shown = next;
                    slider.moved(next);
                }
            }
            onReleased: {
                slider.released(area.shown);
                area.shown = Qt.binding(() => slider.value);
            }
        }
    }
}
