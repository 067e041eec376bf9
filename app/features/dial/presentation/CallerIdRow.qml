// One number of the caller-ID picker: its country's flag, its name, the number, the ownership
// pill and a check mark on the default number; the row lights up under the pointer.
// Required (from the model): index, name, number, ownership, isDefault, flag. Signal: picked.
import QtQuick
import Vennari.Kit

Rectangle {
    id: row
    required property int index
    required property string name
    required property string number
    required property string ownership
    required property bool isDefault
    required property string flag
    signal picked

    objectName: "callerIdRow_" + index
    Accessible.role: Accessible.Button
    Accessible.name: name + " " + number
    Accessible.onPressAction: row.picked()
    height: 56
    color: hover.hovered ? Theme.surfaceMuted : Theme.surface
    Behavior on color {
        ColorAnimation {
            duration: Theme.durationFast
        }
    }

    Rectangle {
        visible: row.index > 0
        width: parent.width
        height: 1
        color: Theme.border
    }
    PhoneAvatar {
        id: avatar
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        flag: row.flag
        backdrop: row.color
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: trailing.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: row.name
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            elide: Text.ElideRight
        }
        AppText {
            width: parent.width
            text: row.number
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS
        Item {
            width: 110
            height: 22
            Rectangle {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.ownership.length > 0
                width: label.implicitWidth + 2 * Theme.spacingS
                height: 20
                radius: 10
                color: hover.hovered ? Theme.keyFillPressed : Theme.keyFill
                AppText {
                    id: label
                    anchors.centerIn: parent
                    text: row.ownership
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textPrimary
                }
            }
        }
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Icon {
                objectName: "callerIdDefaultMark"
                anchors.fill: parent
                visible: row.isDefault
                name: "check"
                color: Theme.brand
            }
        }
    }
    HoverBuilder {
        id: hover
        anchors.fill: parent
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.picked()
    }
}
