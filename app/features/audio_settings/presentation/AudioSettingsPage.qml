// The audio settings page (route "/settings/audio-settings"): the top bar with its back action
// over the full audio settings view.
import QtQuick
import Vennari.Kit
import Vennari.AudioSettings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "audioSettingsPage"
    color: Theme.surface

    AudioSettings {
        id: face
        bottomSheet: false
    }

    CAppBar {
        id: bar
        objectName: "audioSettingsAppBar"
        Accessible.name: "Audio Settings back"
        width: parent.width
        title: "AUDIO SETTINGS"
        onBack: face.back()
    }

    AudioSettingsView {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        face: face
    }
}
