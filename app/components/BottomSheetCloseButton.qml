// The small close (x) button of panels: an 18-pixel icon in a 32-pixel tap area.
// Optional: label (accessibility name, "Close" by default). Signal: tapped.
import QtQuick

Item {
    id: close
    property string label: "Close"
    signal tapped

    objectName: "bottomSheetCloseButton"
    Accessible.role: Accessible.Button
    Accessible.name: label
    width: 32
    height: 32

    Icon {
        anchors.centerIn: parent
        name: "close"
        width: 18
        height: 18
        color: Theme.textSecondary
    }
    Tap {
        onTapped: close.tapped()
    }
}
