// A message's context menu: the reaction bar and the actions beside the message, placed where
// there is room on the page. Its delegates read the page's face. Required: conversation (the
// page's face), page (the page it keeps inside). Set by the list: anchorX, anchorY, anchorWidth,
// anchorHeight (where the message's bubble is, in the page's coordinates).
import QtQuick
import Vennari.Kit
import Vennari.Messages

// qmllint disable unqualified
Item {
    id: menu
    required property Conversation conversation
    required property Item page
    objectName: "messagesMenu"
    visible: menu.conversation.menuKey.length > 0
    anchors.fill: parent
    // Where the message's bubble is, in the page's coordinates.
    property real anchorX: 0
    property real anchorY: 0
    property real anchorWidth: 0
    property real anchorHeight: 0
    readonly property bool roomAbove: anchorY >= 56
    readonly property bool roomBelow: menu.page.height - (anchorY + anchorHeight) >= 228
    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.25
        Tap {
            onTapped: menu.conversation.backdropTapped()
        }
    }
    // The message's bubble, kept in place over the veil; a tap on it is one on the backdrop.
    Rectangle {
        objectName: "messagesMenuBubble"
        x: menu.anchorX
        y: menu.anchorY
        width: menu.anchorWidth
        height: Math.max(menu.anchorHeight, bubbleCopy.implicitHeight + 2 * Theme.spacingS)
        radius: 18
        color: menu.conversation.menuOwn ? Theme.brand : Theme.bubbleRead
        Tap {
            onTapped: menu.conversation.backdropTapped()
        }
        Column {
            id: bubbleCopy
            x: Theme.spacingM
            y: Theme.spacingS
            width: parent.width - 2 * Theme.spacingM
            spacing: 2
            AppText {
                width: parent.width
                horizontalAlignment: menu.conversation.menuOwn ? Text.AlignRight : Text.AlignLeft
                text: menu.conversation.menuText
                wrapMode: Text.Wrap
                lineHeight: 24
                lineHeightMode: Text.FixedHeight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: menu.conversation.menuOwn ? Theme.textOnBrand : Theme.bubbleText
            }
            AppText {
                width: parent.width
                horizontalAlignment: menu.conversation.menuOwn ? Text.AlignRight : Text.AlignLeft
                text: menu.conversation.menuTime
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTileLabel
                color: menu.conversation.menuOwn ? Theme.bubbleStatusOwn : Theme.bubbleStatus
            }
        }
    }
    Rectangle {
        id: emojiBar
        objectName: "messagesMenuEmoji"
        width: 328
        height: 48
        radius: 24
        color: Theme.surface
        Tap {}  // the bar's gaps keep their presses from the backdrop
        y: Math.max(8, Math.min(menu.page.height - 56, menu.roomAbove ? (menu.roomBelow ? menu.anchorY - 56 : actions.y - 56) : menu.anchorY + menu.anchorHeight + 8))
        x: Math.max(8, Math.min(menu.page.width - width - 8, menu.conversation.menuOwn ? menu.anchorX + menu.anchorWidth - width : menu.anchorX))
        Row {
            anchors.centerIn: parent
            Repeater {
                model: menu.conversation.menuEmoji
                delegate: Rectangle {
                    id: cell
                    required property string modelData
                    required property int index
                    objectName: "messagesMenuEmoji_" + index
                    Accessible.role: Accessible.Button
                    Accessible.name: "React " + modelData
                    width: 40
                    height: 36
                    radius: 18
                    color: modelData === menu.conversation.menuCurrentEmoji ? Theme.bubbleRead : "transparent"
                    AppText {
                        anchors.centerIn: parent
                        text: cell.modelData
                        font.family: Theme.emojiFontFamily
                        font.pixelSize: 24
                    }
                    Tap {
                        onTapped: menu.conversation.react(cell.modelData)
                    }
                }
            }
        }
    }
    Rectangle {
        id: actions
        objectName: "messagesMenuActions"
        width: 220
        height: actionColumn.implicitHeight
        radius: 14
        color: Theme.menuSurface
        clip: true
        Tap {}  // the menu's gaps keep their presses from the backdrop
        y: Math.max(8, Math.min(menu.page.height - height - 8, menu.roomAbove ? (menu.roomBelow ? menu.anchorY + menu.anchorHeight + 8 : menu.anchorY - height - 8) : emojiBar.y + 56))
        x: Math.max(8, Math.min(menu.page.width - width - 8, menu.conversation.menuOwn ? menu.anchorX + menu.anchorWidth - width : menu.anchorX))
        Column {
            id: actionColumn
            width: parent.width
            Repeater {
                model: menu.conversation.menuActions
                delegate: Item {
                    id: action
                    required property int modelData
                    required property int index
                    readonly property string label: menu.conversation.menuActionText(modelData)
                    readonly property bool destructive: modelData === Conversation.MenuDelete
                    objectName: "messagesMenuAction_" + label
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: label
                    width: actionColumn.width
                    height: 44
                    Rectangle {
                        visible: action.index > 0
                        x: 48
                        width: parent.width - 48
                        height: 1
                        color: Theme.border
                    }
                    AppText {
                        x: 48
                        anchors.verticalCenter: parent.verticalCenter
                        text: action.label
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTitle
                        color: action.destructive ? Theme.failure : Theme.textPrimary
                    }
                    Icon {
                        x: Theme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "messagesMenuActionIcon"
                        name: action.destructive ? "delete" : action.modelData === Conversation.MenuCopy ? "notes" : action.modelData === Conversation.MenuMarkUnread ? "messages" : "check"
                        width: 18
                        height: 18
                        color: action.destructive ? Theme.failure : Theme.textPrimary
                    }
                    Tap {
                        onTapped: menu.conversation.chooseAction(action.modelData)
                    }
                }
            }
        }
    }
}
