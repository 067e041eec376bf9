// The form's callback-number choice: the offered numbers, those outside North America greyed
// and not choosable. Required: model (number, choosable), current, error. Signal: chosen(int).
import QtQuick
import Vennari.Kit

Item {
    id: dropdown
    required property var model
    required property string current
    required property string error
    property bool open: false
    signal chosen(int index)

    implicitHeight: 48 + (message.visible ? message.implicitHeight + Theme.spacingXs : 0)
    z: open ? 10 : 0

    Rectangle {
        id: box
        objectName: "phoneDropdownField"
        Accessible.role: Accessible.ComboBox
        Accessible.name: "Select Phone Number"
        width: parent.width
        height: 48
        radius: Theme.radiusS
        color: Theme.surface
        border.width: 1
        border.color: dropdown.error.length > 0 ? Theme.danger : dropdown.open ? Theme.brand : Theme.border
        AppText {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            text: dropdown.current.length > 0 ? dropdown.current : "Phone number"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: dropdown.current.length > 0 ? Theme.textPrimary : Theme.textSecondary
        }
        Icon {
            name: "chevron"
            width: 16
            height: 16
            color: Theme.textSecondary
            rotation: dropdown.open ? 180 : 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
        }
        MouseArea {
            anchors.fill: parent
            onClicked: dropdown.open = !dropdown.open
        }
    }
    AppText {
        id: message
        objectName: "phoneNumberError"
        anchors.top: box.bottom
        anchors.topMargin: Theme.spacingXs
        visible: dropdown.error.length > 0
        text: dropdown.error
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.danger
    }
    Rectangle {
        visible: dropdown.open
        y: box.height + 2
        width: parent.width
        height: choices.height
        radius: Theme.radiusM
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: choices
            width: parent.width
            Repeater {
                model: dropdown.model
                delegate: Rectangle {
                    id: option
                    required property int index
                    required property string number
                    required property bool choosable
                    objectName: "phoneOption_" + option.index
                    Accessible.role: Accessible.ListItem
                    Accessible.name: option.number
                    // qmllint disable unqualified
                    width: choices.width
                    // qmllint enable unqualified
                    height: 40
                    color: "transparent"
                    AppText {
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.number
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: option.choosable ? Theme.textPrimary : Theme.bubbleStatus
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: option.choosable
                        onClicked: {
                            // qmllint disable unqualified
                            dropdown.open = false;
                            // qmllint enable unqualified
                            dropdown.chosen(option.index);
                        }
                    }
                }
            }
        }
    }
}
