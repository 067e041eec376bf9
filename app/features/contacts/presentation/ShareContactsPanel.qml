// The slide-up "SHARE WITH ORGANIZATION" panel: the user's private contacts with a search, a
// tick per chosen row, "Select all" or "Clear All", and Share (up to 50 at a time) or Cancel.
// The home screen's panel draws the title and the close control; everything here comes from
// the ShareContacts face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: panel
    objectName: "shareContactsPanel"
    color: Theme.surface

    ShareContacts {
        id: sharing
    }

    Column {
        id: top
        x: Theme.spacingL
        y: Theme.spacingS
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        AppText {
            width: parent.width
            text: "These are your private contacts. Select up to 50 contacts to change the sharing type from \"private\" to \"share with organization\"."
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        SearchBox {
            objectName: "shareContactsSearch"
            width: parent.width
            placeholder: "Search by number or name"
            Accessible.name: "Input search"
            onTextEdited: text => sharing.search(text)
        }
        AppButton {
            objectName: "shareContactsSelectAll"
            visible: sharing.hasRows
            kind: "tertiary"
            text: sharing.selectionText
            onTapped: sharing.selectAllOrClear()
        }
    }

    AppText {
        objectName: "shareContactsEmpty"
        visible: !sharing.hasRows
        anchors.centerIn: parent
        text: "Sorry, no contacts were found."
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    ListView {
        objectName: "shareContactsList"
        visible: sharing.hasRows
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: buttons.top
        anchors.bottomMargin: Theme.spacingS
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        clip: true
        spacing: Theme.spacingXs
        model: sharing.model
        delegate: Rectangle {
            id: row
            required property string key
            required property string name
            required property string detail
            required property bool selected
            objectName: "shareContactRow_" + key
            Accessible.role: Accessible.CheckBox
            Accessible.name: name
            Accessible.checked: selected
            // qmllint disable unqualified
            Accessible.onPressAction: sharing.toggle(row.key)
            // qmllint enable unqualified
            width: ListView.view.width
            height: 56
            radius: Theme.radiusS
            color: rowHover.hovered ? Theme.tileActiveFill : Theme.surface
            border.width: 1
            border.color: Theme.border
            HoverHandler {
                id: rowHover
            }
            MouseArea {
                anchors.fill: parent
                // qmllint disable unqualified
                onClicked: sharing.toggle(row.key)
                // qmllint enable unqualified
            }
            Column {
                x: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 3 * Theme.spacingM - 20
                AppText {
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    visible: text.length > 0
                    width: parent.width
                    text: row.detail
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Icon {
                objectName: "shareContactTick_" + row.key
                visible: row.selected
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: "check"
                color: Theme.brand
            }
        }
    }

    Row {
        id: buttons
        visible: sharing.hasRows
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        AppButton {
            objectName: "shareContactsShare"
            width: (parent.width - Theme.spacingM) / 2
            text: "Share"
            Accessible.name: "Share button"
            enabled: sharing.canShare
            busy: sharing.busy
            onTapped: sharing.share()
        }
        AppButton {
            objectName: "shareContactsCancel"
            width: (parent.width - Theme.spacingM) / 2
            kind: "secondary"
            text: "Cancel"
            Accessible.name: "Share cancel button"
            onTapped: sharing.cancel()
        }
    }
}
