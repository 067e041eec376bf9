// The composer's emoji picker: the category tabs (recently used first), the emoji of the chosen
// category in ten columns (or those whose English name holds the searched words), and a bottom
// bar with the skin tones, the search field and backspace. Signals: picked(emoji) for the
// composer to insert at its cursor, erased() for its backspace.
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: panel
    signal picked(string emoji)
    signal erased

    objectName: "messagesEmojiPicker"
    color: Theme.surface

    EmojiPicker {
        id: picker
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    // The delegates read the panel's picker.
    // qmllint disable unqualified
    Row {
        id: tabs
        y: 1
        width: parent.width
        height: 40
        Repeater {
            model: picker.categoryGlyphs
            delegate: Item {
                id: tab
                required property string modelData
                required property int index
                objectName: "messagesEmojiCategory_" + index
                Accessible.role: Accessible.PageTab
                Accessible.name: picker.categories[index]
                width: tabs.width / picker.categoryGlyphs.length
                height: tabs.height
                AppText {
                    anchors.centerIn: parent
                    text: tab.modelData
                    font.pixelSize: 20
                    opacity: picker.category === tab.index && picker.searchText.length === 0 ? 1 : 0.5
                }
                Rectangle {
                    visible: picker.category === tab.index && picker.searchText.length === 0
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: Theme.brand
                }
                Tap {
                    onTapped: picker.choose(tab.index)
                }
            }
        }
    }
    GridView {
        id: grid
        objectName: "messagesEmojiGrid"
        anchors.top: tabs.bottom
        anchors.bottom: bottomBar.top
        x: Theme.spacingS
        width: parent.width - 2 * Theme.spacingS
        clip: true
        cellWidth: width / 10
        cellHeight: 44
        model: picker.model
        delegate: Item {
            id: cell
            required property string emoji
            required property int index
            objectName: "messagesEmoji_" + index
            Accessible.role: Accessible.Button
            Accessible.name: emoji
            width: grid.cellWidth
            height: grid.cellHeight
            AppText {
                anchors.centerIn: parent
                text: cell.emoji
                font.family: Theme.emojiFontFamily
                font.pixelSize: 28
            }
            Tap {
                onTapped: {
                    picker.pick(cell.emoji);
                    panel.picked(cell.emoji);
                }
            }
        }
    }
    // qmllint enable unqualified
    AppText {
        objectName: "messagesEmojiEmpty"
        visible: text.length > 0
        anchors.centerIn: grid
        text: picker.emptyText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }
    Rectangle {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 40
        color: Theme.surfaceMuted
        // The skin tone of the hands and people in the grid.
        // qmllint disable unqualified
        Row {
            x: Theme.spacingS
            height: parent.height
            Repeater {
                model: picker.skinTones
                delegate: Rectangle {
                    id: tone
                    required property string modelData
                    required property int index
                    objectName: "messagesEmojiSkinTone_" + index
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: index === 0 ? "Default skin tone" : "Skin tone " + index
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    radius: 16
                    color: picker.skinTone === index ? Theme.brandTint : "transparent"
                    border.color: picker.skinTone === index ? Theme.brand : "transparent"
                    AppText {
                        anchors.centerIn: parent
                        text: tone.modelData
                        font.family: Theme.emojiFontFamily
                        font.pixelSize: 18
                    }
                    Tap {
                        onTapped: picker.chooseSkinTone(tone.index)
                    }
                }
            }
        }
        // qmllint enable unqualified
        Rectangle {
            x: 6 * 32 + 2 * Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - Theme.tapArea - 2 * Theme.spacingM
            height: 30
            radius: 15
            color: Theme.surface
            border.color: emojiSearch.activeFocus ? Theme.brand : Theme.border
            TextInput {
                id: emojiSearch
                objectName: "messagesEmojiSearch"
                Accessible.role: Accessible.EditableText
                Accessible.name: "Search"
                x: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                height: parent.height
                clip: true
                verticalAlignment: TextInput.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
                onTextEdited: picker.search(text)
                // A category tab leaves the search: the field empties with it.
                readonly property string held: picker.searchText
                onHeldChanged: {
                    if (held.length === 0)
                        text = "";
                }
                AppText {
                    visible: emojiSearch.text.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Search"
                    font: emojiSearch.font
                    color: Theme.textSecondary
                }
            }
        }
        Item {
            objectName: "messagesEmojiBackspace"
            Accessible.role: Accessible.Button
            Accessible.name: "Backspace"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            width: Theme.tapArea
            height: parent.height
            Icon {
                anchors.centerIn: parent
                name: "backspace"
                width: 22
                height: 22
                color: Theme.brand
            }
            Tap {
                onTapped: panel.erased()
            }
        }
    }

    // Where the composer's backspace starts before `cursor`.
    function eraseFrom(text: string, cursor: int): int {
        return picker.eraseFrom(text, cursor);
    }
}
