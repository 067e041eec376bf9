// One emergency location of the list: its radio mark, title, address lines and callback number;
// the user's own locations add edit and delete.
// Required (model roles): index, name, lines, phone, editable, active.
// Signals: selected, editRequested, deleteRequested.
import QtQuick
import Vennari.Kit

Rectangle {
    id: tile
    required property int index
    required property string name
    required property string lines
    required property string phone
    required property bool editable
    required property bool active
    signal selected
    signal editRequested
    signal deleteRequested

    objectName: "locationTile_" + tile.index
    Accessible.role: Accessible.RadioButton
    Accessible.name: tile.name
    Accessible.checked: tile.active
    implicitHeight: content.implicitHeight + 2 * Theme.spacingL
    radius: Theme.radiusM
    border.width: 1
    border.color: Theme.border
    color: hover.hovered ? Theme.keyFill : Theme.surface
    Behavior on color {
        ColorAnimation {
            duration: Theme.durationFast
        }
    }

    HoverBuilder {
        id: hover
        anchors.fill: parent
        MouseArea {
            anchors.fill: parent
            onClicked: tile.selected()
        }
    }

    Row {
        id: content
        x: Theme.spacingL
        y: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM

        Rectangle {
            objectName: "locationRadio_" + tile.index
            width: 20
            height: 20
            radius: 10
            border.width: 2
            border.color: tile.active ? Theme.brand : Theme.textSecondary
            color: "transparent"
            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: Theme.brand
                visible: tile.active
            }
        }

        Column {
            width: content.width - 20 - buttons.width - 2 * content.spacing
            spacing: Theme.spacingXs
            AppText {
                // The active address's title has a name of its own, for the tests to read.
                objectName: tile.active ? "activeLocationName" : "locationName_" + tile.index
                width: parent.width
                text: tile.name
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                width: parent.width
                text: tile.lines
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
            AppText {
                visible: tile.phone.length > 0
                text: tile.phone
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
        }

        Row {
            id: buttons
            spacing: Theme.spacingXs
            visible: tile.editable
            width: tile.editable ? implicitWidth : 0
            TileButton {
                objectName: "editLocation_" + tile.index
                icon: "edit"
                label: "Edit address"
                onTapped: tile.editRequested()
            }
            TileButton {
                objectName: "deleteLocation_" + tile.index
                icon: "delete"
                label: "Delete address"
                danger: true
                onTapped: tile.deleteRequested()
            }
        }
    }

    component TileButton: Rectangle {
        id: button
        required property string icon
        required property string label
        property bool danger: false
        signal tapped
        Accessible.role: Accessible.Button
        Accessible.name: button.label
        width: 32
        height: 32
        radius: Theme.radiusM
        color: over.hovered ? Theme.border : "transparent"
        Behavior on color {
            ColorAnimation {
                duration: Theme.durationFast
            }
        }
        HoverBuilder {
            id: over
            anchors.fill: parent
            MouseArea {
                anchors.fill: parent
                onClicked: button.tapped()
            }
        }
        Icon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: button.icon
            color: button.danger && over.hovered ? Theme.danger : Theme.textPrimary
        }
    }
}
