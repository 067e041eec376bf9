// The whole application of a secondary window: a log viewer in the dark theme, or the page
// that names an unknown window type in the default light theme.
import QtQuick
import Vennari.Main
import Vennari.Kit
import Vennari.Logging

Rectangle {
    id: window
    objectName: "secondaryWindow"
    color: model.dark ? Theme.surfaceDark : Theme.surface

    SecondaryWindowModel {
        id: model
    }

    AppText {
        objectName: "unknownWindowType"
        visible: model.viewName.length === 0
        anchors.centerIn: parent
        text: model.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textPrimary
    }
    Loader {
        objectName: "logViewer"
        active: model.viewerKind.length > 0
        anchors.fill: parent
        // qmllint disable unqualified
        sourceComponent: LogViewerPage {
            kind: model.viewerKind
            filePath: model.filePath
            initialContent: model.initialContent
            logLevel: model.logLevel
            windowId: model.windowId
        }
        // qmllint enable unqualified
    }
}
