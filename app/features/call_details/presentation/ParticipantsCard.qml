// The participants card of a call's details: the other party (type pill, name, number after its
// direction arrow, duration or ABANDONED), the agent row when the record names one, the
// participant's actions (call, message, open the contact, copy the number, assign a contact), and
// the call's identifier with its copy control.
// Required: details (the page's CallDetails face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: card
    required property CallDetails details

    objectName: "callDetailsParticipants"
    height: cardColumn.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusL
    color: Theme.surface

    Column {
        id: cardColumn
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingS

        Row {
            width: parent.width
            spacing: Theme.spacingM
            Avatar {
                size: 48
                initials: card.details.participantInitials
            }
            Column {
                width: parent.width - 48 - duration.implicitWidth - 2 * Theme.spacingM
                spacing: 2
                Row {
                    spacing: Theme.spacingXs
                    AppText {
                        objectName: "callDetailsParticipantType"
                        text: card.details.participantType
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        color: Theme.textSecondary
                    }
                    Rectangle {
                        objectName: "callDetailsCallType"
                        width: typeText.implicitWidth + 2 * Theme.spacingXs
                        height: typeText.implicitHeight + 2
                        radius: Theme.radiusS
                        color: Theme.surfaceMuted
                        AppText {
                            id: typeText
                            anchors.centerIn: parent
                            text: card.details.callType
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Font.DemiBold
                            color: Theme.brand
                        }
                    }
                }
                AppText {
                    objectName: "callDetailsParticipantName"
                    width: parent.width
                    text: card.details.participantName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Row {
                    visible: card.details.participantNumber.length > 0
                    spacing: Theme.spacingXs
                    Icon {
                        objectName: "callDetailsDirection"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        name: card.details.directionIcon
                        color: card.details.direction === CallDetails.Missed ? Theme.callMissed : (card.details.direction === CallDetails.Inbound ? Theme.callInbound : Theme.callOutbound)
                        Accessible.role: Accessible.Graphic
                        Accessible.name: card.details.directionText
                    }
                    AppText {
                        objectName: "callDetailsParticipantNumber"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.details.participantNumber
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    objectName: "callDetailsQueueChip"
                    visible: card.details.queueChip.length > 0
                    width: Math.min(parent.width, queueText.implicitWidth + 2 * Theme.spacingS)
                    height: queueText.implicitHeight + 4
                    radius: height / 2
                    color: Theme.surfaceMuted
                    AppText {
                        id: queueText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingS)
                        text: card.details.queueChip
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                    }
                }
            }
            AppText {
                id: duration
                objectName: "callDetailsDuration"
                anchors.verticalCenter: parent.verticalCenter
                text: card.details.durationText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }

        Rectangle {
            visible: card.details.agentShown
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            objectName: "callDetailsAgent"
            visible: card.details.agentShown
            width: parent.width
            spacing: Theme.spacingM
            Avatar {
                size: 48
                initials: card.details.agentInitials
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    text: card.details.agentName
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    spacing: Theme.spacingS
                    AppText {
                        visible: text.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.details.agentNumber
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                    Rectangle {
                        objectName: "callDetailsDeskphone"
                        visible: card.details.deskphoneShown
                        anchors.verticalCenter: parent.verticalCenter
                        width: deskphoneRow.implicitWidth + 2 * Theme.spacingS
                        height: 22
                        radius: 11
                        color: Theme.surfaceMuted
                        Row {
                            id: deskphoneRow
                            anchors.centerIn: parent
                            spacing: 4
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "phone"
                                width: 12
                                height: 12
                                color: Theme.textSecondary
                            }
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Deskphone"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                color: Theme.textSecondary
                            }
                        }
                    }
                    AppText {
                        objectName: "callDetailsPhoneType"
                        visible: text.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.details.phoneTypeText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        color: Theme.textSecondary
                    }
                }
            }
        }

        Rectangle {
            id: actions
            // Each action shows while it can act; the shown ones share the bar.
            readonly property int count: (card.details.canCall ? 1 : 0) + (card.details.canMessage ? 1 : 0) + (card.details.canOpenContact ? 1 : 0) + (card.details.canCopyNumber ? 1 : 0) + (card.details.canAssign ? 1 : 0)
            readonly property real segment: width / Math.max(1, count)

            objectName: "callDetailsActions"
            visible: count > 0
            width: parent.width
            height: 44
            radius: Theme.radiusM
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Row {
                anchors.fill: parent
                ActionBarButton {
                    objectName: "callDetailsMakeCall"
                    visible: card.details.canCall
                    width: actions.segment
                    height: parent.height
                    icon: "phone"
                    label: "Make Call"
                    onTapped: card.details.makeCall()
                }
                ActionBarButton {
                    objectName: "callDetailsSendMessage"
                    visible: card.details.canMessage
                    width: actions.segment
                    height: parent.height
                    icon: "messages"
                    label: "Send Message"
                    onTapped: card.details.sendMessage()
                }
                ActionBarButton {
                    objectName: "callDetailsOpenContact"
                    visible: card.details.canOpenContact
                    width: actions.segment
                    height: parent.height
                    icon: "contacts"
                    label: "Open contact"
                    onTapped: card.details.openContact()
                }
                ActionBarButton {
                    objectName: "callDetailsCopyNumber"
                    visible: card.details.canCopyNumber
                    width: actions.segment
                    height: parent.height
                    icon: "copy"
                    label: "Copy phone number"
                    onTapped: card.details.copyNumber()
                }
                ActionBarButton {
                    objectName: "callDetailsAssignContact"
                    visible: card.details.canAssign
                    width: actions.segment
                    height: parent.height
                    icon: "add"
                    label: "Assign contact"
                    onTapped: card.details.assignContact()
                }
            }
        }

        Row {
            visible: card.details.identifier.length > 0
            width: parent.width
            spacing: Theme.spacingXs
            AppText {
                objectName: "callDetailsIdentifier"
                width: parent.width - copyId.width - Theme.spacingXs
                anchors.verticalCenter: parent.verticalCenter
                text: card.details.identifierLabel + ": " + card.details.identifier
                elide: Text.ElideMiddle
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
            Icon {
                id: copyId
                objectName: "callDetailsCopyIdentifier"
                name: "copy"
                width: 16
                height: 16
                color: Theme.textSecondary
                Accessible.role: Accessible.Button
                Accessible.name: card.details.copyIdentifierName
                Tap {
                    onTapped: card.details.copyIdentifier()
                }
            }
        }
    }
}
