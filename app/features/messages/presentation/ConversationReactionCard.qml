// Who gave a reaction: a small card beside the tapped badge over a light dim; a tap outside the
// card closes it. Required: conversation (the page's face). Set by the list: badgeX, badgeY,
// badgeWidth, badgeHeight (where the badge is, in the page's coordinates).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Item {
    id: attribution
    required property Conversation conversation
    objectName: "messagesAttribution"
    visible: attribution.conversation.attributionEmoji.length > 0
    anchors.fill: parent
    property real badgeX: 0
    property real badgeY: 0
    property real badgeWidth: 0
    property real badgeHeight: 0
    readonly property real cardTop: badgeY + badgeHeight + 8 + 88 > height - 16 ? badgeY - 88 - 8 : badgeY + badgeHeight + 8
    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.15
        Tap {
            onTapped: attribution.conversation.closeAttribution()
        }
    }
    Rectangle {
        id: attributionCard
        objectName: "messagesAttributionCard"
        width: 140
        height: attributionColumn.implicitHeight + 24
        x: Math.max(16, Math.min(attribution.width - 140 - 16, attribution.badgeX + attribution.badgeWidth / 2 - 70))
        y: Math.max(16, Math.min(attribution.height - 88 - 16, attribution.cardTop))
        radius: 18
        color: Theme.surface
        border.color: Theme.border
        transformOrigin: Item.Top
        scale: attribution.visible ? 1 : 0.6
        Behavior on scale {
            NumberAnimation {
                duration: Theme.durationFast
                // qmllint disable
                easing.type: Easing.OutBack
                // qmllint enable
            }
        }
        Tap {}  // a tap on the card itself does nothing
        Column {
            id: attributionColumn
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                radius: 18
                color: attribution.conversation.attributionMine ? Theme.bubbleUnread : Theme.brand
                AppText {
                    anchors.centerIn: parent
                    text: attribution.conversation.attributionEmoji
                    font.family: Theme.emojiFontFamily
                    font.pixelSize: 20
                }
            }
            AppText {
                objectName: "messagesAttributionName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                text: attribution.conversation.attributionName
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
        }
    }
}
