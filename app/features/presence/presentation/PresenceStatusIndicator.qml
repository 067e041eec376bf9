// A colleague's status dot, drawn on teammate avatars. Required: userId. Optional: size.
import QtQuick
import Vennari.Presence

Rectangle {
    id: dot
    required property string userId
    property int size: 10

    objectName: "presenceDot"
    width: size
    height: size
    radius: size / 2
    color: face.color
    border.width: 1
    border.color: face.borderColor

    PresenceDot {
        id: face
        userId: dot.userId
    }
}
