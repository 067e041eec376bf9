// The three stat tiles over the post-call bodies: the call's length, its sentiment and the
// number of next steps. A tile without a value yet shows pulsing dots.
// Required: duration, sentiment, sentimentTone, nextSteps, pending.
import QtQuick
import Vennari.Kit

Row {
    id: stats
    required property string duration
    required property string sentiment
    required property string sentimentTone
    required property string nextSteps
    required property bool pending

    spacing: Theme.spacingS
    height: 54

    component Tile: Rectangle {
        id: tile
        required property string label
        required property string value
        required property color tint
        property bool waiting: false
        // qmllint disable
        width: (stats.width - 2 * stats.spacing) / 3
        // qmllint disable
        height: stats.height
        radius: Theme.radiusM
        color: Theme.surface
        border.color: Theme.border
        Accessible.name: label + " " + value
        Column {
            anchors.centerIn: parent
            width: parent.width - Theme.spacingS
            spacing: 3
            AppText {
                objectName: tile.objectName + "Value"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: !tile.waiting
                text: tile.value
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody + 1
                font.weight: Font.Bold
                color: tile.tint
            }
            // Pending: the dots fill one, two, three in the value's place.
            LoadingDots {
                objectName: tile.objectName + "Pending"
                visible: tile.waiting
                anchors.horizontalCenter: parent.horizontalCenter
                height: Theme.fontBody + 3
                pixelSize: Theme.fontBody + 1
                color: tile.tint
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                font.letterSpacing: 0.4
                color: Theme.textSecondary
            }
        }
    }

    Tile {
        objectName: "postCallDuration"
        label: "DURATION"
        value: stats.duration
        tint: Theme.assistantViolet
    }
    Tile {
        objectName: "postCallSentiment"
        label: "SENTIMENT"
        value: stats.sentiment
        waiting: stats.pending
        tint: Theme.assistantTones[stats.pending ? "grey" : stats.sentimentTone].strong
    }
    Tile {
        objectName: "postCallNextSteps"
        label: "NEXT STEPS"
        value: stats.nextSteps
        waiting: stats.pending
        tint: Theme.assistantTones[stats.pending ? "grey" : "blue"].strong
    }
}
