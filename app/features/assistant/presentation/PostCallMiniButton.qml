// A small outlined action of the post-call tabs (Copy, Export); while busy its label gives way
// to dots and taps do nothing.
// Required: text. Optional: busy. Signal: tapped.
import QtQuick
import Vennari.Kit

Rectangle {
    id: button
    required property string text
    property bool busy: false
    signal tapped

    Accessible.role: Accessible.Button
    Accessible.name: text
    implicitWidth: label.implicitWidth + 2 * Theme.spacingM
    implicitHeight: 26
    radius: Theme.radiusS
    color: hover.hovered ? Theme.surfaceMuted : "transparent"
    border.color: Theme.border
    LoadingDots {
        anchors.centerIn: parent
        visible: button.busy
        color: label.color
    }
    AppText {
        id: label
        anchors.centerIn: parent
        opacity: button.busy ? 0 : 1
        text: button.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        font.weight: Font.Medium
        color: hover.hovered ? Theme.textPrimary : Theme.textSecondary
    }
    HoverHandler {
        id: hover
        // qmllint disable
        cursorShape: button.busy ? Qt.WaitCursor : Qt.PointingHandCursor
    }
    Tap {
        enabled: !button.busy
        onTapped: button.tapped()
    }
}
