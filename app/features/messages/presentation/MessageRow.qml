// One entry of the conversation list: a day separator, the "Load More" control, or a message
// row (the selection circle while messages are selected, the resend button of a failed send of
// this side, the bubble with its text, status line and reaction badges, each of which asks
// who gave it).
// Required: the list model's roles (key, kind, text, marked, own, bubble, status, statusText,
// reactions, reactionKeys, selected, canResend, busy) and selecting; optional: face. Signals: tapped, menuAsked, resendAsked
// and reactionAsked with the entry's key, and loadMoreAsked.
import QtQuick
import Vennari.Kit
import Vennari.Messages

Item {
    id: row
    required property string key
    required property int kind
    required property string text
    required property string marked
    required property bool own
    required property int bubble
    required property int status
    required property string statusText
    required property var reactions
    required property var reactionKeys
    required property bool selected
    required property bool canResend
    required property bool busy
    required property bool selecting
    // The page's face: a badge asks it once whether its reaction is new, and then pops in.
    property Conversation face: null
    signal tapped(string key)
    // With the bubble's rectangle in window coordinates, where the menu opens beside it.
    signal menuAsked(string key, rect where)
    signal resendAsked(string key)
    // A reaction badge tapped: its place among the badges and its rectangle in window
    // coordinates, where the card naming who reacted opens.
    signal reactionAsked(string key, int index, rect where)
    signal loadMoreAsked

    readonly property bool isMessage: kind === MessageEntry.Message
    readonly property int leadWidth: (selecting ? 48 : 0) + (canResend ? 28 : 0)
    readonly property color fill: bubble === MessageEntry.BubbleSelected ? Theme.bubbleSelected : bubble === MessageEntry.BubbleFailed ? Theme.bubbleFailed : bubble === MessageEntry.BubbleOwn ? Theme.brand : bubble === MessageEntry.BubbleRead ? Theme.bubbleRead : bubble === MessageEntry.BubbleMarkedUnread ? Theme.bubbleMarkedUnread : Theme.bubbleUnread
    readonly property color ink: bubble === MessageEntry.BubbleOwn ? Theme.textOnBrand : Theme.bubbleText
    readonly property color statusInk: bubble === MessageEntry.BubbleSelected ? Theme.bubbleStatusSelected : bubble === MessageEntry.BubbleFailed ? Theme.failure : bubble === MessageEntry.BubbleOwn ? Theme.bubbleStatusOwn : Theme.bubbleStatus

    objectName: "messageRow_" + key
    height: kind === MessageEntry.Date ? 40 : kind === MessageEntry.LoadMore ? 56 : body.height + 8 + (reactions.length > 0 ? 14 : 3) + 3

    AppText {
        objectName: "messageDate_" + row.key
        visible: row.kind === MessageEntry.Date
        anchors.centerIn: parent
        text: row.kind === MessageEntry.Date ? row.text : ""
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.bubbleStatus
    }

    Item {
        visible: row.kind === MessageEntry.LoadMore
        anchors.fill: parent
        Spinner {
            visible: row.busy
            anchors.centerIn: parent
            size: 24
            strokeWidth: 2
        }
        AppButton {
            objectName: "messagesLoadMore"
            visible: !row.busy
            anchors.centerIn: parent
            kind: "secondary"
            text: "Load More"
            onTapped: row.loadMoreAsked()
        }
    }

    // The selection circle.
    Rectangle {
        objectName: "messageSelect_" + row.key
        visible: row.isMessage && row.selecting
        Accessible.role: Accessible.CheckBox
        Accessible.name: "Select message"
        x: 12
        anchors.verticalCenter: body.verticalCenter
        width: 24
        height: 24
        radius: 12
        border.width: 2
        border.color: row.selected ? Theme.brand : Theme.textSecondary
        color: row.selected ? Theme.brand : "transparent"
        Icon {
            visible: row.selected
            anchors.centerIn: parent
            name: "check"
            width: 14
            height: 14
            color: Theme.textOnBrand
        }
        Tap {
            onTapped: row.tapped(row.key)
        }
    }

    // Resend a failed send.
    Rectangle {
        objectName: "messageResend_" + row.key
        visible: row.isMessage && row.canResend
        Accessible.role: Accessible.Button
        Accessible.name: "Resend message"
        x: body.x - width - 4
        anchors.verticalCenter: body.verticalCenter
        width: 24
        height: 24
        radius: 12
        color: Theme.failure
        AppText {
            anchors.centerIn: parent
            text: "!"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.Bold
            color: Theme.textOnBrand
        }
        Tap {
            onTapped: row.resendAsked(row.key)
        }
    }

    Rectangle {
        id: body
        objectName: "messageBubble_" + row.key
        visible: row.isMessage
        Accessible.role: Accessible.StaticText
        Accessible.name: row.text
        readonly property real room: row.width - row.leadWidth - 70
        y: row.reactions.length > 0 ? 14 : 3
        width: Math.min(Math.max(message.implicitWidth, stamp.implicitWidth) + 2 * Theme.spacingM, room)
        height: column.implicitHeight + 2 * Theme.spacingS
        x: row.own ? row.width - width - 10 : row.leadWidth + 10
        radius: 18
        color: row.fill
        opacity: row.selected ? 0.5 : row.status === MessageEntry.Sending ? 0.6 : 1
        Behavior on color {
            ColorAnimation {
                duration: Theme.durationBubbleTint
            }
        }
        // The tail on the sender's side: the body's corner there is square, and the tail
        // droops 8 px below it.
        Rectangle {
            visible: row.isMessage
            x: row.own ? parent.width - width : 0
            y: parent.height - height
            width: 18
            height: 18
            color: body.color
        }
        Canvas {
            id: tail
            visible: row.isMessage
            x: row.own ? parent.width - width : 0
            y: parent.height
            width: 10
            height: 8
            readonly property color ink: body.color
            onInkChanged: requestPaint()
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.fillStyle = ink;
                c.beginPath();
                if (row.own) {
                    // Local coordinates: the body's right edge is x = 10, its bottom y = 0.
                    c.moveTo(10, 0);
                    c.quadraticCurveTo(10, 6.8, 8, 8);
                    c.quadraticCurveTo(5, 2.8, 0, 0);
                } else {
                    c.moveTo(10, 0);
                    c.quadraticCurveTo(5, 2.8, 2, 8);
                    c.quadraticCurveTo(0, 6.8, 0, 0);
                }
                c.closePath();
                c.fill();
            }
        }

        Column {
            id: column
            x: Theme.spacingM
            y: Theme.spacingS
            width: body.width - 2 * Theme.spacingM
            spacing: 2
            AppText {
                id: message
                objectName: "messageText_" + row.key
                width: Math.min(implicitWidth, parent.width)
                anchors.right: row.own ? parent.right : undefined
                // With the search's hits marked, the face's escaped runs; else the plain text.
                textFormat: row.marked.length > 0 ? Text.RichText : Text.PlainText // markup: the face escapes every run of the message (conversation_rows highlightMarkup)
                text: !row.isMessage ? "" : row.marked.length > 0 ? row.marked : row.text
                wrapMode: Text.Wrap
                lineHeight: 24
                lineHeightMode: Text.FixedHeight
                // Rich text keeps its font's own line height: the marked text gets the rest of
                // the bubble's 24 px line around it.
                topPadding: row.marked.length > 0 ? 3 : 0
                bottomPadding: row.marked.length > 0 ? 3 : 0
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: row.ink
            }
            Row {
                id: stamp
                anchors.right: row.own ? parent.right : undefined
                spacing: Theme.spacingXs
                Spinner {
                    visible: row.status === MessageEntry.Sending
                    anchors.verticalCenter: parent.verticalCenter
                    size: 10
                    strokeWidth: 1.5
                    color: Theme.bubbleStatusOwn
                }
                Icon {
                    visible: row.status === MessageEntry.Failed
                    anchors.verticalCenter: parent.verticalCenter
                    name: "warning"
                    width: 14
                    height: 14
                    color: Theme.failure
                }
                AppText {
                    objectName: "messageStatus_" + row.key
                    text: row.statusText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTileLabel
                    color: row.statusInk
                }
            }
        }

        function askMenu() {
            row.menuAsked(row.key, body.mapToItem(null, 0, 0, body.width, body.height));
        }
        // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
        // qmllint disable
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        Tap {
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onTapped: (point, button) => {
                if (button === Qt.RightButton || (point.modifiers & (Qt.ControlModifier | Qt.MetaModifier)))
                    body.askMenu();
                else
                    row.tapped(row.key);
            }
            onLongPressed: body.askMenu()
        }
        // qmllint enable
    }

    // The reaction badges over the bubble's corner towards the middle of the list.
    Row {
        objectName: "messageReactions_" + row.key
        visible: row.isMessage && row.reactions.length > 0
        spacing: Theme.spacingXs
        y: body.y - 12
        x: row.own ? body.x - 8 : body.x + body.width + 12 - width
        // The badges read the row; the linter cannot see the easing enums of Qt 6.4.
        // qmllint disable
        // One badge per reaction key (the badge's identity: a changed emoji or reactor is a new
        // badge), its emoji from the reactions in the same order.
        Repeater {
            model: row.reactionKeys
            delegate: Rectangle {
                id: badge
                required property string modelData
                required property int index
                readonly property string emoji: row.reactions[index] || ""
                objectName: "messageReaction_" + row.key + "_" + index
                Accessible.role: Accessible.Button
                Accessible.name: "Reaction " + emoji
                width: 32
                height: 32
                radius: 16
                color: row.own ? Theme.bubbleUnread : Theme.brand
                transformOrigin: row.own ? Item.BottomRight : Item.BottomLeft
                AppText {
                    id: badgeEmoji
                    anchors.centerIn: parent
                    anchors.horizontalCenterOffset: 2
                    text: badge.emoji
                    font.family: Theme.emojiFontFamily
                    font.pixelSize: 18
                }
                // A reaction that came while the conversation showed pops in, once.
                Component.onCompleted: {
                    if (row.face && row.face.takeReactionAnimation(modelData))
                        popIn.start();
                }
                SequentialAnimation {
                    id: popIn
                    PropertyAction {
                        target: badge
                        property: "scale"
                        value: 0
                    }
                    PropertyAction {
                        target: badgeEmoji
                        property: "opacity"
                        value: 0
                    }
                    ParallelAnimation {
                        NumberAnimation {
                            target: badge
                            property: "scale"
                            to: 1
                            duration: Theme.durationReactionPop
                            easing.type: Easing.OutElastic
                        }
                        SequentialAnimation {
                            PauseAnimation {
                                duration: Theme.durationReactionWait
                            }
                            NumberAnimation {
                                target: badgeEmoji
                                property: "opacity"
                                to: 1
                                duration: Theme.durationReactionFade
                                easing.type: Easing.OutQuad
                            }
                        }
                    }
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                Tap {
                    onTapped: row.reactionAsked(row.key, badge.index, badge.mapToItem(null, 0, 0, badge.width, badge.height))
                }
            }
        }
        // qmllint enable
    }
}
