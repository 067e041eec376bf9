// The avatar of a phone-number row: the number's country flag, square and cut to a circle,
// else a light grey circle with a call icon.
// Optional: flag (the flag's glyphs, which the row's state holder gives only for a country the
// emoji font has a flag for; empty: none), backdrop (the colour the avatar sits on: the flag's
// corners outside the circle are painted in it, as Qt Quick clips only to rectangles), underlay
// (what shows through a translucent backdrop; the page's colour by default).
import QtQuick

Item {
    id: avatar
    property string flag: ""
    property color backdrop: Theme.surface
    property color underlay: Theme.surfaceMuted
    readonly property bool showsFlag: flag.length > 0

    objectName: "phoneAvatar"
    Accessible.role: Accessible.Graphic
    width: 32
    height: 32

    Rectangle {
        visible: !avatar.showsFlag
        anchors.fill: parent
        radius: width / 2
        color: Theme.border
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: "phone"
            color: Theme.textSecondary
        }
    }
    Item {
        objectName: "phoneAvatarFlag"
        visible: avatar.showsFlag
        anchors.fill: parent
        clip: true
        // The font draws a flag about 4:3 in its em square: this size makes its height cover
        // the circle.
        AppText {
            anchors.centerIn: parent
            text: avatar.flag
            font.pixelSize: 46
        }
        Canvas {
            id: corners
            anchors.fill: parent
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.fillRule = Qt.OddEvenFill;
                c.beginPath();
                c.rect(0, 0, width, height);
                c.arc(width / 2, height / 2, width / 2, 0, Math.PI * 2);
                c.fillStyle = avatar.underlay;
                c.fill();
                c.fillStyle = avatar.backdrop;
                c.fill();
            }
        }
    }
    onBackdropChanged: corners.requestPaint()
    onUnderlayChanged: corners.requestPaint()
}
