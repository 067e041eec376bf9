// The connection bar: offline, and back online.
// Required: offline. Optional: dismissible (shows the dismiss control). Signal: dismissed.
import QtQuick

Rectangle {
    id: bar
    required property bool offline
    property bool dismissible: false
    signal dismissed

    objectName: "connectionStatusSnackBar"
    implicitWidth: 390
    implicitHeight: Math.max(48, label.implicitHeight + 2 * Theme.spacingM)
    color: offline ? Theme.offline : Theme.online

    AppText {
        id: label
        objectName: "connectionStatusText"
        anchors.left: parent.left
        anchors.right: close.left
        anchors.margins: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        text: bar.offline ? "You are offline. Some features\n may be unavailable." : "Connection restored."
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textOnBrand
    }
    Item {
        id: close
        objectName: "connectionStatusDismiss"
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss"
        visible: bar.dismissible
        width: visible ? 40 : 0
        height: 40
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Icon {
            anchors.centerIn: parent
            name: "close"
            width: 16
            height: 16
            color: Theme.textOnBrand
        }
        Tap {
            onTapped: bar.dismissed()
        }
    }
}
