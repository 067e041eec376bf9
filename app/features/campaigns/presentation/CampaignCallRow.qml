// One row of a campaign's Live, Past or Upcoming list: the status on a timeline and the call.
// Supervisors and admins see a card with the agent and the contact, the status, the dial time
// and the supervisor menu of a running call; agents see the contact and the call's result.
// Required: the row's roles (key, upcoming, status (CampaignCallStatus), statusText, agentName,
// agentInitials, agentNumber, contactName, contactInitials, contactNumber, dialledAt,
// statusLabel, trailing, canSupervise) and agent. Signal: supervised (key, mode).
import QtQuick
import Vennari.Kit
import Vennari.History

Item {
    id: row
    required property string key
    required property bool upcoming
    required property int status
    required property string statusText
    required property string agentName
    required property string agentInitials
    required property string agentNumber
    required property string contactName
    required property string contactInitials
    required property string contactNumber
    required property string dialledAt
    required property string statusLabel
    required property string trailing
    required property bool canSupervise
    required property bool agent
    signal supervised(string key, string mode)

    readonly property bool ongoing: status === CampaignCallStatus.Ongoing
    readonly property color statusColor: status === CampaignCallStatus.Done || ongoing ? Theme.success : (status === CampaignCallStatus.Failed ? Theme.danger : Theme.textSecondary)

    objectName: "campaignCallRow_" + key
    height: agent ? 80 : 120

    // The timeline: a line, the status disc, a line.
    Item {
        id: timeline
        visible: !(row.agent && row.ongoing)
        width: 40
        height: parent.height
        x: Theme.spacingS
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 2
            height: parent.height
            color: row.status === CampaignCallStatus.Upcoming ? Theme.border : Theme.success
        }
        Rectangle {
            objectName: "campaignCallStatus"
            anchors.centerIn: parent
            width: row.ongoing ? 32 : 24
            height: width
            radius: width / 2
            color: row.ongoing ? Theme.success : (row.status === CampaignCallStatus.Done ? Theme.successSurface : (row.status === CampaignCallStatus.Failed ? Qt.lighter(Theme.danger, 1.75) : Theme.border))
            Accessible.role: Accessible.Graphic
            Accessible.name: row.statusText
            Icon {
                objectName: "campaignCallStatusIcon"
                anchors.centerIn: parent
                width: parent.width * 0.6
                height: width
                name: row.ongoing ? "phone" : (row.status === CampaignCallStatus.Done ? "check" : (row.status === CampaignCallStatus.Failed ? "close" : "hourglass"))
                color: row.ongoing ? Theme.textOnBrand : (row.status === CampaignCallStatus.Upcoming ? Theme.textPrimary : row.statusColor)
            }
        }
    }

    // Supervisors and admins: the card.
    Rectangle {
        id: card
        visible: !row.agent
        anchors.left: timeline.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height - Theme.spacingS
        radius: Theme.radiusM
        color: Theme.surface
        border.width: 1
        border.color: row.ongoing ? Theme.brand : Theme.border
        Row {
            id: parties
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            height: 56
            Repeater {
                model: [
                    { who: "agent", initials: row.agentInitials, name: row.agentName, number: row.agentNumber },
                    { who: "contact", initials: row.contactInitials, name: row.contactName, number: row.contactNumber }
                ]
                // qmllint disable unqualified
                delegate: Item {
                    id: party
                    required property var modelData
                    width: parties.width / 2
                    height: parties.height
                    Rectangle {
                        id: placeholder
                        visible: row.upcoming && party.modelData.who === "agent"
                        width: 32
                        height: 32
                        radius: 16
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.surfaceMuted
                    }
                    Avatar {
                        id: face
                        visible: !placeholder.visible
                        anchors.verticalCenter: parent.verticalCenter
                        size: 32
                        initials: party.modelData.initials
                        tint: party.modelData.who === "agent" ? Theme.brand : Theme.textSecondary
                    }
                    Column {
                        anchors.left: face.right
                        anchors.leftMargin: Theme.spacingS
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingS
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        AppText {
                            objectName: "campaignCall_" + party.modelData.who + "Name"
                            visible: !placeholder.visible
                            width: parent.width
                            text: party.modelData.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                        AppText {
                            visible: !placeholder.visible
                            width: parent.width
                            text: party.modelData.number
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            color: Theme.textSecondary
                        }
                        Rectangle {
                            visible: placeholder.visible
                            width: parent.width * 0.7
                            height: 8
                            radius: 4
                            color: Theme.surfaceMuted
                        }
                        Rectangle {
                            visible: placeholder.visible
                            width: parent.width * 0.5
                            height: 8
                            radius: 4
                            color: Theme.surfaceMuted
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
        Rectangle {
            id: bar
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 1
            height: 36
            radius: Theme.radiusM
            color: Theme.surfaceMuted
            Row {
                visible: !row.upcoming
                x: Theme.spacingM
                height: parent.height
                spacing: Theme.spacingS
                AppText {
                    objectName: "campaignCallStatusLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.statusLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.DemiBold
                    color: row.statusColor
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 16
                    color: Theme.border
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.dialledAt
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
            }
            ActionBarButton {
                id: menuButton
                objectName: "campaignCallMenu_" + row.key
                visible: !row.upcoming
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                icon: "menu"
                label: "Monitor, whisper or barge"
                enabled: row.canSupervise
                onTapped: menu.visible = !menu.visible
            }
        }
        // The supervisor menu of a running call.
        Rectangle {
            id: menu
            objectName: "campaignCallMenuList_" + row.key
            visible: false
            z: 2
            // Inside the card, beside its button, so a list's edge never cuts it.
            anchors.right: parent.right
            anchors.rightMargin: 44
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingXs
            width: 140
            height: entries.implicitHeight + Theme.spacingS
            radius: Theme.radiusM
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Column {
                id: entries
                y: Theme.spacingXs
                width: parent.width
                Repeater {
                    model: [
                        { mode: "Monitor", icon: "audio" },
                        { mode: "Whisper", icon: "mute" },
                        { mode: "Barge", icon: "add" }
                    ]
                    // qmllint disable unqualified
                    delegate: Rectangle {
                        id: entry
                        required property var modelData
                        objectName: "campaignCall" + modelData.mode + "_" + row.key
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: modelData.mode
                        width: entries.width
                        height: 32
                        color: pick.hovered ? Theme.surfaceMuted : "transparent"
                        Row {
                            x: Theme.spacingM
                            height: parent.height
                            spacing: Theme.spacingS
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                name: entry.modelData.icon
                                color: Theme.brand
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.modelData.mode
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textPrimary
                            }
                        }
                        HoverHandler {
                            id: pick
                        }
                        Tap {
                            onTapped: {
                                menu.visible = false;
                                row.supervised(row.key, entry.modelData.mode);
                            }
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }

    // Agents: the contact and the call's result.
    Rectangle {
        visible: row.agent
        anchors.left: timeline.visible ? timeline.right : parent.left
        anchors.leftMargin: timeline.visible ? Theme.spacingS : Theme.spacingL
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height - Theme.spacingS
        radius: row.ongoing ? Theme.radiusM : 0
        color: Theme.surface
        border.width: row.ongoing ? 1 : 0
        border.color: Theme.brand
        Rectangle {
            id: disc
            visible: row.ongoing
            x: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 16
            color: Theme.success
            Icon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: "phone"
                color: Theme.textPrimary
            }
        }
        Avatar {
            id: contactFace
            anchors.left: disc.visible ? disc.right : parent.left
            anchors.leftMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            size: 40
            initials: row.contactInitials
            tint: Theme.textSecondary
        }
        Column {
            anchors.left: contactFace.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: result.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                width: parent.width
                text: row.contactName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                text: row.contactNumber
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        AppText {
            id: result
            objectName: "campaignCallResult"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            text: row.trailing
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: row.statusColor
        }
        Rectangle {
            visible: !row.ongoing
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }
}
