// One drop of the list: shared or private, the name with its creator, the date and the length,
// and a menu of View, Edit and Delete (the last two only for private drops).
// Required: name, creator, shared, duration, date. Signals: viewRequested, editRequested,
// deleteRequested.
import QtQuick
import Vennari.Kit

Rectangle {
    id: tile
    required property string name
    required property string creator
    required property bool shared
    required property string duration
    required property string date
    signal viewRequested
    signal editRequested
    signal deleteRequested

    objectName: "voicemailDropTile"
    implicitHeight: 64
    color: hover.hovered ? Theme.surfaceMuted : Theme.surface
    Behavior on color {
        ColorAnimation {
            duration: Theme.durationFast
        }
    }
    HoverHandler {
        id: hover
    }

    Icon {
        id: kindIcon
        objectName: tile.shared ? "dropSharedIcon" : "dropPrivateIcon"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        name: tile.shared ? "contacts" : "lock"
        color: Theme.textSecondary
        width: 18
        height: 18
    }
    Column {
        anchors.left: kindIcon.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: menuButton.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXs
        Item {
            width: parent.width
            height: nameText.implicitHeight
            AppText {
                id: nameText
                anchors.left: parent.left
                anchors.right: creatorText.left
                anchors.rightMargin: Theme.spacingS
                elide: Text.ElideRight
                maximumLineCount: 1
                text: tile.name
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                id: creatorText
                anchors.right: parent.right
                text: tile.creator
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        Item {
            width: parent.width
            height: dateText.implicitHeight
            AppText {
                id: dateText
                text: tile.date
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
            AppText {
                anchors.right: parent.right
                text: tile.duration
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
    }
    Rectangle {
        id: menuButton
        objectName: "dropMenuButton"
        Accessible.role: Accessible.Button
        Accessible.name: "Voicemail drop actions"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconButton
        height: Theme.iconButton
        radius: width / 2
        color: menuArea.containsMouse ? Theme.keyFill : Theme.surface
        AppText {
            anchors.centerIn: parent
            text: "\u22EE"
            font.pixelSize: Theme.fontTitle
            color: Theme.textPrimary
        }
        MouseArea {
            id: menuArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: menu.visible = !menu.visible
        }
    }
    Rectangle {
        id: menu
        objectName: "dropMenu"
        visible: false
        z: 5
        anchors.right: menuButton.right
        anchors.top: menuButton.bottom
        width: 220
        height: entries.implicitHeight + 2 * Theme.spacingXs
        radius: Theme.radiusS
        color: Theme.surface
        border.color: Theme.border
        Column {
            id: entries
            x: 0
            y: Theme.spacingXs
            width: parent.width
            MenuEntry {
                objectName: "dropViewDetails"
                label: "View Details"
                icon: "eye"
                active: true
                onChosen: {
                    menu.visible = false;
                    tile.viewRequested();
                }
            }
            MenuEntry {
                objectName: "dropEdit"
                label: "Edit Voicemail Drop"
                icon: "edit"
                active: !tile.shared
                onChosen: {
                    menu.visible = false;
                    tile.editRequested();
                }
            }
            MenuEntry {
                objectName: "dropDelete"
                label: "Delete Voicemail Drop"
                icon: "delete"
                active: !tile.shared
                onChosen: {
                    menu.visible = false;
                    tile.deleteRequested();
                }
            }
        }
    }

    component MenuEntry: Rectangle {
        id: entry
        required property string label
        required property string icon
        required property bool active
        signal chosen

        Accessible.role: Accessible.MenuItem
        Accessible.name: label
        width: parent ? parent.width : 0
        height: 36
        color: entryArea.containsMouse && active ? Theme.surfaceMuted : Theme.surface
        opacity: active ? 1 : 0.4
        Icon {
            id: entryIcon
            x: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            name: entry.icon
            color: Theme.textPrimary
            width: 16
            height: 16
        }
        AppText {
            anchors.left: entryIcon.right
            anchors.leftMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: entry.label
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        MouseArea {
            id: entryArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                if (entry.active)
                    entry.chosen();
            }
        }
    }
}
