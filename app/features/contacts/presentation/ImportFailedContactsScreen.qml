// CONTACTS that could not be imported: one row per contact the import's result card named.
// Everything shown comes from the ImportFailedContacts face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: page
    readonly property bool ownsAppBar: true
    objectName: "importFailedContactsScreen"
    color: Theme.surface

    ImportFailedContacts {
        id: failed
    }

    CAppBar {
        id: bar
        objectName: "importFailedAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "CONTACTS"
        onBack: failed.back()
    }

    AppText {
        id: line
        anchors.top: bar.bottom
        anchors.topMargin: Theme.spacingM
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        text: "Could not import these contacts."
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textPrimary
    }

    ListView {
        objectName: "importFailedList"
        anchors.top: line.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: parent.bottom
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        clip: true
        model: failed.model
        delegate: Rectangle {
            id: row
            required property string key
            required property string name
            objectName: "importFailedRow_" + key
            width: ListView.view.width
            height: 50
            color: Theme.surface
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: row.name
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }
    }
}
