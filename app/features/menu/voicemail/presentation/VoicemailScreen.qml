// "VOICEMAIL SETTINGS": the voicemail drop tab (the user's drops, added, viewed, edited and
// deleted here). Opening the page reloads the drops.
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "voicemailScreen"
    color: Theme.surface

    VoicemailDrops {
        id: face
        Component.onCompleted: face.load()
    }

    CAppBar {
        id: bar
        objectName: "voicemailAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "VOICEMAIL SETTINGS"
        onBack: face.back()
    }

    Row {
        id: tabs
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        TabItem {
            objectName: "voicemailDropTabHeader"
            label: "VOICEMAIL DROP"
            accessibleName: "Voicemail Drop tab"
            selected: true
        }
    }

    VoicemailDropTab {
        face: face
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
