// The "SELECT CONTACT" sheet over the page below it: the user's private and shared contacts with
// a search, one highlighted pick, and Choose (opens the contact form to add the number) or
// Cancel. Everything shown comes from the AddToExistingContact face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Item {
    id: page
    readonly property bool ownsAppBar: true
    objectName: "addToExistingContactSheet"

    AddToExistingContact {
        id: picker
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: picker.cancel()
        }
    }

    Rectangle {
        id: sheet
        objectName: "addToExistingSheet"
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * 0.75
        radius: Theme.radiusL
        color: Theme.surface
        MouseArea {
            anchors.fill: parent
        }

        Item {
            id: header
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            height: 56
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "SELECT CONTACT"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            BottomSheetCloseButton {
                objectName: "addToExistingClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onTapped: picker.cancel()
            }
        }
        SearchBox {
            id: search
            objectName: "addToExistingSearch"
            anchors.top: header.bottom
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            placeholder: "Search by name or number"
            Accessible.name: "Input search"
            onTextEdited: text => picker.search(text)
        }

        Spinner {
            objectName: "addToExistingSpinner"
            visible: picker.status === ListStatus.Loading
            anchors.centerIn: parent
            size: 32
        }
        AppText {
            objectName: "addToExistingEmpty"
            visible: picker.status === ListStatus.Empty
            anchors.centerIn: parent
            text: "Sorry, no contacts were found."
            Accessible.name: "Empty list text"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
        ListView {
            id: list
            objectName: "addToExistingList"
            visible: picker.status === ListStatus.List
            anchors.top: search.bottom
            anchors.topMargin: Theme.spacingS
            anchors.bottom: buttons.top
            anchors.bottomMargin: Theme.spacingS
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            clip: true
            model: picker.model
            onContentYChanged: picker.scrolled(contentY, Math.max(0, contentHeight - height))
            delegate: Rectangle {
                id: row
                required property string key
                required property string name
                required property bool selected
                objectName: "addToExistingRow_" + key
                Accessible.role: Accessible.Button
                Accessible.name: name
                // qmllint disable unqualified
                Accessible.onPressAction: picker.select(row.key)
                // qmllint enable unqualified
                width: ListView.view.width
                height: 50
                color: selected ? Theme.brandSoft : Theme.surface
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
                    visible: row.selected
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
                MouseArea {
                    anchors.fill: parent
                    // qmllint disable unqualified
                    onClicked: picker.select(row.key)
                    // qmllint enable unqualified
                }
            }
        }
        Row {
            id: buttons
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingL
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            spacing: Theme.spacingS
            AppButton {
                objectName: "addToExistingCancel"
                kind: "secondary"
                text: "Cancel"
                Accessible.name: "Cancel button"
                onTapped: picker.cancel()
            }
            AppButton {
                objectName: "addToExistingChoose"
                text: "Choose"
                enabled: picker.canChoose
                Accessible.name: "Choose button"
                onTapped: picker.choose()
            }
        }
    }
}
