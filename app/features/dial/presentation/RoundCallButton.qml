// A call control: a filled rounded square (or circle) with a white icon and an optional label
// under it. Required: icon, fill, accessibleName. Optional: side, radius, label, labelWidth (the
// label wraps within it), hoverFill.
import QtQuick
import Vennari.Kit

Column {
    id: control
    required property string icon
    required property color fill
    required property string accessibleName
    property color hoverFill: fill
    property int side: 56
    property real radius: side * 0.4
    property string label: ""
    property int labelWidth: 0
    signal tapped

    spacing: Theme.spacingM
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: control.tapped()

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: control.side
        height: control.side
        radius: control.radius
        color: area.containsMouse ? control.hoverFill : control.fill
        scale: area.containsMouse ? 1.05 : 1.0
        Behavior on scale {
            NumberAnimation {
                duration: Theme.durationFast
            }
        }
        Icon {
            anchors.centerIn: parent
            width: control.side * 0.45
            height: width
            name: control.icon
            color: Theme.textOnDark
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            // Qt 6.4's type files lack the Qt namespace's cursor enums.
            // qmllint disable
            cursorShape: Qt.PointingHandCursor
            // qmllint enable
            onClicked: control.tapped()
        }
    }
    AppText {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: control.label.length > 0
        width: control.labelWidth > 0 ? control.labelWidth : implicitWidth
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: control.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.letterSpacing: 1
        color: Theme.textMutedDark
    }
}
