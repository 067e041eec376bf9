// The tests' full-width outlined button, 42 high: an icon (or a spinner while busy) and a text.
// Required: text, icon. Optional: busy, pulsing (the icon pulses from black to the brand
// colour). Signal: tapped.
import QtQuick
import Vennari.Kit

Rectangle {
    id: button
    required property string text
    required property string icon
    property bool busy: false
    property bool pulsing: false
    signal tapped

    Accessible.role: Accessible.Button
    Accessible.name: button.text
    height: 42
    radius: Theme.radiusM
    color: Theme.surface
    border.width: 1
    border.color: Theme.brand

    Row {
        anchors.centerIn: parent
        spacing: Theme.spacingS
        Item {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Spinner {
                anchors.centerIn: parent
                visible: button.busy
                size: 16
            }
            Icon {
                id: glyph
                anchors.fill: parent
                visible: !button.busy
                name: button.icon
                color: Theme.textPrimary
                SequentialAnimation on color {
                    running: button.pulsing
                    loops: Animation.Infinite
                    ColorAnimation {
                        to: Theme.brand
                        duration: Theme.durationTestPulse
                    }
                    ColorAnimation {
                        to: Theme.textPrimary
                        duration: Theme.durationTestPulse
                    }
                    onRunningChanged: if (!running)
                        glyph.color = Theme.textPrimary
                }
            }
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.Medium
            color: Theme.brand
        }
    }
    Tap {
        onTapped: button.tapped()
    }
}
