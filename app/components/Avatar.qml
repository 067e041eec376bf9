// A round avatar: the person's picture when it has one and it has loaded; else their initials
// (computed by the caller's state holder) on a colour of their own; else the placeholder figure.
// A picture is loaded through the engine's guarded network access, so only addresses the faces
// have trusted go out; while it loads, or when it cannot be loaded, the initials or the figure
// show.
// Optional: initials, source (the picture's address; empty: none), size, tint,
// presence ("", "available", "busy", "offline").
import QtQuick

Item {
    id: avatar
    property string initials: ""
    property string source: ""
    property int size: 40
    property color tint: Theme.brand
    property string presence: ""
    // What is drawn: "picture", "initials" or "placeholder".
    readonly property string shows: picture.status === Image.Ready && avatar.source.length > 0 ? "picture" : (avatar.initials.length > 0 ? "initials" : "placeholder")

    objectName: "avatar"
    Accessible.role: Accessible.Graphic
    Accessible.name: initials
    width: size
    height: size

    // Loads the picture (through the engine's network access) and tells its state and size.
    Image {
        id: picture
        visible: false
        source: avatar.source
        asynchronous: true
        onStatusChanged: {
            if (status === Image.Ready && round.drawn !== avatar.source) {
                // The canvas keeps what it loaded: the picture it no longer draws goes.
                if (round.drawn.length > 0)
                    round.unloadImage(round.drawn);
                round.drawn = avatar.source;
                round.loadImage(round.drawn);
            }
            round.requestPaint();
        }
    }

    // The picture in a circle, cropped to fill it.
    Canvas {
        id: round
        // The address of the picture the canvas has loaded; empty: none.
        property string drawn: ""
        objectName: avatar.objectName + "_picture"
        anchors.fill: parent
        visible: avatar.shows === "picture"
        onImageLoaded: requestPaint()
        onVisibleChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const c = getContext("2d");
            c.reset();
            const url = round.drawn;
            if (picture.status !== Image.Ready || url !== avatar.source || !isImageLoaded(url))
                return;
            const iw = picture.implicitWidth, ih = picture.implicitHeight;
            if (iw <= 0 || ih <= 0)
                return;
            const side = Math.min(iw, ih);
            c.save();
            c.beginPath();
            c.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI);
            c.closePath();
            c.clip();
            c.drawImage(url, (iw - side) / 2, (ih - side) / 2, side, side, 0, 0, width, height);
            c.restore();
        }
    }

    Rectangle {
        objectName: avatar.objectName + "_initials"
        anchors.fill: parent
        visible: avatar.shows === "initials"
        radius: width / 2
        color: avatar.tint
        AppText {
            anchors.centerIn: parent
            text: avatar.initials
            font.family: Theme.fontFamily
            font.pixelSize: Math.round(avatar.size * 0.38)
            font.weight: Font.DemiBold
            color: Theme.textOnBrand
        }
    }

    // The placeholder: a figure's head and shoulders on a muted disc.
    Image {
        objectName: avatar.objectName + "_placeholder"
        anchors.fill: parent
        visible: avatar.shows === "placeholder"
        // Drawn at the avatar's size, whatever it is. Qt 6.4's type files lack the size type, so
        // the linter cannot see this property.
        // qmllint disable
        sourceSize: Qt.size(width, height)
        // qmllint enable
        source: "assets/images/ic_avatar.svg"
    }

    Rectangle {
        objectName: "avatarPresence"
        visible: avatar.presence.length > 0
        width: Math.round(avatar.size * 0.3)
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        border.width: 2
        border.color: Theme.surface
        color: avatar.presence === "available" ? Theme.success : (avatar.presence === "busy" ? Theme.danger : Theme.textSecondary)
    }
}
