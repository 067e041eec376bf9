// The whole application of a secondary window: a log viewer in the dark theme, or the page
// that names an unknown window type in the default light theme.
import QtQuick
import Vennari.Main
import Vennari.Kit

Rectangle {
    id: window
    objectName: "secondaryWindow"
    color: model.dark ? Theme.surfaceDark : Theme.surface

    SecondaryWindowModel {
        id: model
    }

    Text {
        objectName: "unknownWindowType"
        visible: model.viewName.length === 0
        anchors.centerIn: parent
        text: model.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textPrimary
    }
    EmptyState {
        objectName: "logViewer"
        visible: model.viewName.length > 0
        anchors.centerIn: parent
        title: model.viewName
        hint: model.text
    }
}
