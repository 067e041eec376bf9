// A one-line search field with a magnifier and a clear control.
// Optional: placeholder, text (two-way through textEdited). Signal: textEdited(string text).
import QtQuick

Rectangle {
    id: box
    property string placeholder: "Search"
    property alias text: input.text
    signal textEdited(string text)

    objectName: "searchBox"
    implicitWidth: 300
    implicitHeight: 40
    radius: Theme.radiusM
    color: Theme.surfaceMuted
    border.width: input.activeFocus ? 1 : 0
    border.color: Theme.brand

    Icon {
        id: glass
        name: "search"
        width: 16
        height: 16
        color: Theme.textSecondary
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
    }
    TextInput {
        id: input
        objectName: "searchInput"
        Accessible.role: Accessible.EditableText
        Accessible.name: box.placeholder
        anchors.left: glass.right
        anchors.right: clear.left
        anchors.margins: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textPrimary
        clip: true
        onTextEdited: box.textEdited(text)
        AppText {
            visible: input.text.length === 0
            text: box.placeholder
            font: input.font
            color: Theme.textSecondary
        }
    }
    Item {
        id: clear
        objectName: "searchClear"
        Accessible.role: Accessible.Button
        Accessible.name: "Clear search"
        visible: input.text.length > 0
        width: visible ? 32 : 0
        height: 32
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "close"
            width: 14
            height: 14
            color: Theme.textSecondary
        }
        Tap {
            onTapped: {
                input.clear();
                box.textEdited("");
            }
        }
    }
}
