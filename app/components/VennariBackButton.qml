// The back button: a 48 x 48 tap area around a 38 x 32 plate with the back arrow.
// Optional: label (accessibility name, "Back" when empty), plateColor, arrowColor.
// Signal: tapped. Without a handler connected the page's navigator should pop; the owner wires
// that, since a button cannot know the route it sits on.
import QtQuick

Item {
    id: back
    property string label: ""
    property color plateColor: Theme.surfaceMuted
    property color arrowColor: Theme.textPrimary
    signal tapped

    objectName: "vennariBackButton"
    Accessible.role: Accessible.Button
    Accessible.name: label.length > 0 ? label : "Back"
    width: Theme.tapArea
    height: Theme.tapArea

    Rectangle {
        anchors.centerIn: parent
        width: 38
        height: 32
        radius: Theme.radiusM
        color: back.plateColor
        Icon {
            anchors.centerIn: parent
            name: "back"
            width: 18
            height: 18
            color: back.arrowColor
        }
    }
    Tap {
        onTapped: back.tapped()
    }
}
