// The signed-in user's own status dot, drawn on the user's avatar. Optional: size.
import QtQuick
import Vennari.Presence

Rectangle {
    id: dot
    property int size: 10

    objectName: "userPresenceDot"
    width: size
    height: size
    radius: size / 2
    color: face.color
    border.width: 1
    border.color: face.borderColor

    UserPresenceDot {
        id: face
    }
}
