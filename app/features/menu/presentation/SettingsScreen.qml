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

    // Diagnostic logging on or off; the developer options tile follows.
    Shortcut {
        objectName: "toggleLoggingShortcut"
        sequences: ["Ctrl+D"]
        onActivated: face.toggleLogging()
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
