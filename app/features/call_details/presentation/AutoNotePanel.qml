// The slide-up panel of the open call details page's AI AutoNote: the call's accepted note (or,
// opened by a link, the call's note) to read; closing it closes the panel.
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: panel
    objectName: "autoNotePanel"
    color: Theme.surface

    AutoNote {
        id: face
        panel: true
    }
    AutoNoteSheet {
        anchors.fill: parent
        note: face
    }
}
