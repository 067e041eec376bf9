// The shared audio player: play and pause, a seek bar with the position and length, and the
// speed pill with its menu; a line that says why the source cannot be played, with Retry. Without
// a source it is the waiting player (an inactive play button and "00:00 / 00:00").
// Optional: source (an address or a file), accessibleName, showSpeed. Read: playback (the
// player's face, for its status). Signal: started (playback is running).
import QtQuick
import Vennari.Kit

Item {
    id: player
    property string source: ""
    property string accessibleName: "Play audio"
    property bool showSpeed: true
    readonly property alias playback: playback
    signal started

    objectName: "audioPlayer"
    implicitWidth: 320
    implicitHeight: 48 + (error.visible ? error.implicitHeight + Theme.spacingXs : 0)

    AudioPlayback {
        id: playback
        source: player.source
        onStarted: player.started()
    }

    Rectangle {
        id: button
        objectName: "audioPlayerToggle"
        Accessible.role: Accessible.Button
        Accessible.name: playback.playing ? "Pause" : player.accessibleName
        enabled: player.source.length > 0
        x: 0
        y: 4
        width: 40
        height: 40
        radius: 20
        color: enabled ? Theme.brand : Theme.textDisabled
        Spinner {
            visible: playback.status === AudioPlayback.Loading
            anchors.centerIn: parent
            size: 20
        }
        // Play: a triangle; pause: two bars.
        Canvas {
            id: glyph
            visible: playback.status !== AudioPlayback.Loading
            anchors.centerIn: parent
            width: 16
            height: 16
            property bool pause: playback.playing
            onPauseChanged: requestPaint()
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.fillStyle = Theme.textOnBrand;
                if (pause) {
                    c.fillRect(2, 1, 4, 14);
                    c.fillRect(10, 1, 4, 14);
                } else {
                    c.beginPath();
                    c.moveTo(3, 1);
                    c.lineTo(15, 8);
                    c.lineTo(3, 15);
                    c.closePath();
                    c.fill();
                }
            }
        }
        Tap {
            onTapped: playback.toggle()
        }
    }

    Item {
        id: bar
        objectName: "audioPlayerSeek"
        Accessible.role: Accessible.Slider
        Accessible.name: "Playback position"
        anchors.left: button.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: time.left
        anchors.rightMargin: Theme.spacingS
        y: 4
        height: 40
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: Theme.border
            Rectangle {
                objectName: "audioPlayerProgress"
                width: parent.width * playback.progress
                height: parent.height
                radius: 2
                color: Theme.brand
            }
        }
        Tap {
            onTapped: eventPoint => playback.seekTo(eventPoint.position.x / bar.width)
        }
    }

    AppText {
        id: time
        objectName: "audioPlayerTime"
        anchors.right: speed.visible ? speed.left : parent.right
        anchors.rightMargin: speed.visible ? Theme.spacingS : 0
        y: 4
        height: 40
        verticalAlignment: Text.AlignVCenter
        text: playback.timeText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }

    Rectangle {
        id: speed
        objectName: "audioPlayerSpeed"
        Accessible.role: Accessible.Button
        Accessible.name: "Playback speed " + playback.speedText
        visible: player.showSpeed
        anchors.right: parent.right
        y: 14
        width: 40
        height: 20
        radius: 10
        color: Theme.surfaceMuted
        border.width: 1
        border.color: Theme.border
        AppText {
            anchors.centerIn: parent
            text: playback.speedText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Tap {
            onTapped: speeds.open()
        }
    }

    // The speed menu lies over the whole window while open, so it is drawn above whatever
    // follows the player (a row's action bar, the next row) and takes the presses there; a
    // press anywhere else only closes it, as a menu's does.
    Item {
        id: speeds
        objectName: "audioPlayerSpeedMenu"
        visible: false
        parent: player.Window.contentItem ? player.Window.contentItem : player
        anchors.fill: parent
        z: 1000
        // Where the pill is, taken when the menu opens.
        property real pillRight: 0
        property real pillBottom: 0
        function open() {
            const corner = speed.mapToItem(speeds, speed.width, speed.height);
            pillRight = corner.x;
            pillBottom = corner.y;
            visible = true;
        }
        Tap {
            onTapped: speeds.visible = false
        }
        Rectangle {
            objectName: "audioPlayerSpeeds"
            x: speeds.pillRight - width
            y: speeds.pillBottom + Theme.spacingXs
            width: 64
            height: choices.implicitHeight + Theme.spacingXs
            radius: Theme.radiusM
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Tap {}
            Column {
                id: choices
                y: 2
                width: parent.width
                Repeater {
                    model: [0.5, 1, 1.5, 2]
                    // qmllint disable unqualified
                    delegate: Rectangle {
                        id: choice
                        required property real modelData
                        objectName: "audioPlayerSpeed_" + modelData
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: modelData + "x"
                        width: choices.width
                        height: 28
                        color: playback.speed === modelData ? Theme.surfaceMuted : "transparent"
                        AppText {
                            anchors.centerIn: parent
                            text: choice.modelData + "x"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textPrimary
                        }
                        Tap {
                            onTapped: {
                                speeds.visible = false;
                                playback.chooseSpeed(choice.modelData);
                            }
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }

    // Why the source did not play, and a fresh try.
    Item {
        id: error
        objectName: "audioPlayerFailure"
        visible: playback.status === AudioPlayback.Failed
        anchors.top: button.bottom
        anchors.topMargin: Theme.spacingXs
        width: parent.width
        implicitHeight: Math.max(reason.implicitHeight, retry.implicitHeight)
        AppText {
            id: reason
            objectName: "audioPlayerError"
            anchors.left: parent.left
            anchors.right: retry.left
            anchors.rightMargin: Theme.spacingS
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: playback.errorText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.danger
        }
        AppText {
            id: retry
            objectName: "audioPlayerRetry"
            Accessible.role: Accessible.Button
            Accessible.name: "Retry"
            anchors.right: parent.right
            text: "Retry"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.brand
            TextTap {
                onTapped: playback.retry()
            }
        }
    }
}
