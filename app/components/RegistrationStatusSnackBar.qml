// The amber bar of a failed SIP registration: an error icon, the message and a close button.
// Required: message. Signal: closed.
import QtQuick

Rectangle {
    id: bar
    required property string message
    signal closed

    objectName: "registrationStatusSnackBar"
    implicitWidth: 390
    implicitHeight: Math.max(48, label.implicitHeight + 2 * Theme.spacingM)
    color: Theme.warningSurface

    Icon {
        id: icon
        name: "warning"
        width: 20
        height: 20
        color: Theme.textPrimary
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
    }
    AppText {
        id: label
        objectName: "registrationStatusText"
        anchors.left: icon.right
        anchors.right: close.left
        anchors.margins: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        text: bar.message
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textPrimary
    }
    Item {
        id: close
        objectName: "registrationStatusClose"
        Accessible.role: Accessible.Button
        Accessible.name: "Close"
        width: 40
        height: 40
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "close"
            width: 16
            height: 16
            color: Theme.textPrimary
        }
        Tap {
            onTapped: bar.closed()
        }
    }
}
