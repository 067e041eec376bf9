// The slide-up "IMPORT CONTACTS FROM PHONE" panel: the computer's address-book contacts with a
// search, a tick per chosen row and an A to Z strip that jumps to a letter, then Next (to the
// contact-type sheet) or Cancel. The home screen's panel draws the title and the close control;
// everything here comes from the ImportContacts face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: panel
    objectName: "importContactsPage"
    color: Theme.surface

    ImportContacts {
        id: importing
    }

    Column {
        id: top
        x: Theme.spacingL
        y: Theme.spacingS
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        AppText {
            width: parent.width
            text: "Contacts are imported 50 at a time"
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        SearchBox {
            objectName: "importContactsSearch"
            width: parent.width
            placeholder: "Search by number or name"
            Accessible.name: "Input search"
            onTextEdited: text => importing.search(text)
        }
    }

    AppText {
        objectName: "importContactsEmpty"
        visible: !importing.hasRows
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: importing.emptyText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    ListView {
        id: list
        objectName: "importContactsList"
        visible: importing.hasRows
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: buttons.top
        anchors.bottomMargin: Theme.spacingS
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL - letters.width
        clip: true
        model: importing.model
        delegate: Rectangle {
            id: row
            required property string key
            required property string name
            required property bool ticked
            objectName: "importContactRow_" + key
            Accessible.role: Accessible.CheckBox
            Accessible.name: name
            Accessible.checked: ticked
            // qmllint disable unqualified
            Accessible.onPressAction: importing.toggle(row.key)
            // qmllint enable unqualified
            width: ListView.view.width
            height: 60
            color: ticked ? Theme.tileActiveFill : Theme.surface
            MouseArea {
                anchors.fill: parent
                // qmllint disable unqualified
                onClicked: importing.toggle(row.key)
                // qmllint enable unqualified
            }
            AppText {
                x: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 3 * Theme.spacingM - 20
                text: row.name
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Icon {
                objectName: "importContactTick_" + row.key
                visible: row.ticked
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: "check"
                color: Theme.brand
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }
    }

    NumberAnimation {
        id: jump
        target: list
        property: "contentY"
        duration: Theme.durationPanel
        // qmllint disable
        easing.type: Easing.InOutQuad
        // qmllint enable
    }

    // The A to Z strip: a letter jumps to the first contact whose name starts with it.
    Column {
        id: letters
        objectName: "importContactsLetters"
        visible: importing.hasRows
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingXs
        anchors.top: list.top
        width: 30
        Repeater {
            model: ["A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
                "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"]
            delegate: AppText {
                id: letter
                required property string modelData
                objectName: "importLetter_" + modelData
                Accessible.role: Accessible.Button
                Accessible.name: "Jump to " + modelData
                // qmllint disable unqualified
                width: letters.width
                height: Math.max(12, list.height / 26)
                // qmllint enable unqualified
                text: modelData
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                color: Theme.brand
                MouseArea {
                    anchors.fill: parent
                    // qmllint disable unqualified
                    onClicked: {
                        const offset = importing.letterOffset(letter.modelData);
                        if (offset < 0)
                            return;
                        jump.stop();
                        jump.to = Math.min(offset, Math.max(0, list.contentHeight - list.height));
                        jump.start();
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }

    Row {
        id: buttons
        visible: importing.hasRows
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        AppButton {
            objectName: "importContactsNext"
            width: (parent.width - Theme.spacingM) / 2
            text: "Next"
            Accessible.name: "Import button"
            enabled: importing.canNext
            onTapped: importing.next()
        }
        AppButton {
            objectName: "importContactsCancel"
            width: (parent.width - Theme.spacingM) / 2
            kind: "secondary"
            text: "Cancel"
            Accessible.name: "Import cancel button"
            onTapped: importing.cancel()
        }
    }
}
