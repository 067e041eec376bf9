// The participants panel of the shown call, as the home screen's slide-up panel shows it: how
// the call came (inbound or outbound, its queue or campaign), the CRM bar (OPEN IN CRM and CRM
// SYNC CONTACT, unless the plan restricts CRM contacts) and a row per party with its avatar,
// name and number. Everything shown comes from the CallParticipants face. Signal: finished
// (CRM SYNC CONTACT handed over to its panel).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: root
    signal finished

    objectName: "participantsPanel"
    color: Theme.surface

    CallParticipants {
        id: face
    }

    Column {
        id: head
        x: Theme.spacingL
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingXs
        AppText {
            objectName: "participantsDirection"
            text: face.directionLine
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.letterSpacing: 1
            color: Theme.textSecondary
        }
        AppText {
            objectName: "participantsContext"
            visible: text.length > 0
            width: parent.width
            text: face.contextLine
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
    }

    Rectangle {
        id: crmBar
        objectName: "participantsCrmBar"
        visible: face.crmBarShown
        anchors.top: head.bottom
        anchors.topMargin: Theme.spacingM
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        height: visible ? 64 : 0
        radius: Theme.radiusM
        color: Theme.surfaceMuted
        Row {
            anchors.fill: parent
            // The segments call the panel's face.
            // qmllint disable unqualified
            Repeater {
                model: [
                    {
                        "name": "participantsOpenInCrm",
                        "icon": "forward",
                        "label": "OPEN IN CRM"
                    },
                    {
                        "name": "participantsSync",
                        "icon": "transfer",
                        "label": "CRM SYNC CONTACT"
                    }
                ]
                delegate: Item {
                    id: segment
                    required property var modelData
                    required property int index
                    readonly property bool looksEnabled: index === 0 ? face.openInCrmEnabled : face.syncEnabled
                    objectName: modelData.name
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.onPressAction: segment.act()
                    width: parent.width / 2
                    height: parent.height
                    function act() {
                        if (index === 0)
                            face.openInCrm();
                        else if (face.syncContact())
                            root.finished();
                    }
                    HoverHandler {
                        id: segmentHover
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: segment.act()
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 2
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 20
                            height: 20
                            name: segment.modelData.icon
                            color: !segment.looksEnabled ? Theme.textDisabled : (segmentHover.hovered ? Qt.darker(Theme.brand, 1.2) : Theme.brand)
                        }
                        AppText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: segment.modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: !segment.looksEnabled ? Theme.textDisabled : (segmentHover.hovered ? Qt.darker(Theme.brand, 1.2) : Theme.brand)
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }
        Rectangle {
            anchors.centerIn: parent
            width: 1
            height: 32
            color: Theme.border
        }
    }

    ListView {
        objectName: "participantsList"
        anchors.top: crmBar.bottom
        anchors.topMargin: Theme.spacingM
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: face.participants
        delegate: Item {
            id: row
            required property string key
            required property string name
            required property string number
            required property string initials
            objectName: "participant_" + key
            width: ListView.view.width
            height: 64
            Avatar {
                id: avatar
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                initials: row.initials
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: Theme.spacingM
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    objectName: "participantName"
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    visible: text.length > 0
                    width: parent.width
                    text: row.number
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
        }
    }
}
