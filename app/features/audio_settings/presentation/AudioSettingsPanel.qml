// The audio settings in the home screen's slide-up panel (under the host's header and close
// button): microphone and speaker with their volumes; outside a call the choices wait for
// "Confirm", which also lowers the panel.
import QtQuick
import Vennari.Kit
import Vennari.AudioSettings

Rectangle {
    id: panel
    objectName: "audioSettingsPanel"
    Accessible.name: "Audio Settings"
    color: Theme.surface

    AudioSettings {
        id: face
        bottomSheet: true
    }

    AudioSettingsView {
        anchors.fill: parent
        face: face
    }
}
