// The settings hub: the settings pages this build has, as tiles.
import QtQuick
import Vennari.Kit
import Vennari.Settings

Rectangle {
    id: page
    // The page draws its own app bar.
    readonly property bool ownsAppBar: true

    objectName: "settingsScreen"
    color: Theme.surface

    SettingsHub {
        id: face
    }

    // Diagnostic logging on or off with every key-down, the keyboard's repeats of a held key
    // too (unlike the side menu's); the key goes on to the rest of the window. The developer
    // options tile follows.
    LoggingKey {
        objectName: "toggleLoggingKey"
        repeats: true
        onPressed: face.toggleLogging()
    }

    CAppBar {
        id: bar
        objectName: "settingsAppBar"
        width: parent.width
        title: "SETTINGS"
        onBack: face.back()
    }

    ListView {
        id: tiles
        objectName: "settingsTiles"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: face.tiles
        // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
        // qmllint disable unqualified
        delegate: SettingsRowItem {
            id: tile
            width: tiles.width
            onTapped: face.openTile(tile.key)
        }
        // qmllint enable unqualified
    }
}
