// The signed-in user's status chooser: a pill with the current status; clicking opens a menu
// right under it, as wide as the pill, with AVAILABLE, BUSY and OFFLINE. No required
// properties: it reads the user state holder through its face.
import QtQuick
import Vennari.Kit
import Vennari.Presence

Item {
    id: chooser

    implicitWidth: hover.width
    implicitHeight: hover.height

    function choose(index: int) {
        menu.visible = false;
        face.choose(index);
    }

    PresenceStatus {
        id: face
    }

    HoverBuilder {
        id: hover
        width: current.implicitWidth
        height: current.implicitHeight
        StatusPill {
            id: current
            anchors.fill: parent
            objectName: "presenceStatusPill"
            Accessible.role: Accessible.ComboBox
            Accessible.name: "Presence " + face.code
            code: face.code
            status: face.status
            pillColor: face.pillColor
            textColor: face.textColor
            pending: face.pending
            hovered: hover.hovered
        }
        Tap {
            onTapped: menu.visible = !menu.visible
        }
    }

    Column {
        id: menu
        objectName: "presenceStatusMenu"
        visible: false
        z: 10
        anchors.top: hover.bottom
        width: hover.width

        StatusChoice {
            objectName: "presenceStatusChoice0"
            width: menu.width
            code: face.codeAt(0)
            status: face.statusAt(0)
            pillColor: face.pillColorAt(0)
            textColor: face.textColorAt(0)
            first: true
            last: false
            onChosen: chooser.choose(0)
        }
        StatusChoice {
            objectName: "presenceStatusChoice1"
            width: menu.width
            code: face.codeAt(1)
            status: face.statusAt(1)
            pillColor: face.pillColorAt(1)
            textColor: face.textColorAt(1)
            first: false
            last: false
            onChosen: chooser.choose(1)
        }
        StatusChoice {
            objectName: "presenceStatusChoice2"
            width: menu.width
            code: face.codeAt(2)
            status: face.statusAt(2)
            pillColor: face.pillColorAt(2)
            textColor: face.textColorAt(2)
            first: false
            last: true
            onChosen: chooser.choose(2)
        }
    }
}
