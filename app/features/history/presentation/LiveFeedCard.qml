// One call of the live feed: its kind (queue or campaign), the user's side and the other
// party, and a strip with the direction, the start time, the running waiting or talking time
// and, on an ongoing call, the supervisor's Monitor, Whisper and Barge buttons or the desk-phone
// marker with its notes. Required: the row's roles. Signals: supervised(key, option),
// deskPhoneNotesOpened(key).
import QtQuick
import QtQuick.Controls
import Vennari.Kit
import Vennari.History

Rectangle {
    id: card
    required property string key
    required property string label
    required property string callerInitials
    required property string callerName
    required property string callerNumber
    required property string calleeInitials
    required property string calleeTint
    required property string calleeName
    required property string calleeNumber
    required property int direction
    required property bool waiting
    required property string startTime
    required property string runningTime
    required property bool deskPhone
    required property bool deskPhoneNotes
    required property bool mwbEnabled
    required property bool mwbPlanRestricted
    signal supervised(string key, string option)
    signal deskPhoneNotesOpened(string key)

    objectName: "liveFeedCard_" + key
    height: 112
    radius: Theme.radiusM
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    clip: true

    Column {
        anchors.fill: parent
        anchors.margins: 1
        Item {
            width: parent.width
            height: 78
            AppText {
                objectName: "liveFeedLabel"
                x: Theme.spacingS
                y: Theme.spacingXs
                height: 14
                text: card.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
            Row {
                y: 22
                width: parent.width
                Side {
                    width: card.width / 2
                    initials: card.callerInitials
                    name: card.callerName
                    number: card.callerNumber
                }
                Side {
                    width: card.width / 2
                    initials: card.calleeInitials
                    tint: card.calleeTint
                    name: card.calleeName
                    number: card.calleeNumber
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 32
            color: Theme.surfaceMuted
            Row {
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingS
                spacing: Theme.spacingS
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.direction === CallDirection.Outbound ? "outbound" : "inbound"
                    width: 18
                    height: 18
                    color: card.direction === CallDirection.Outbound ? Theme.callOutbound : Theme.callInbound
                    Accessible.name: card.direction === CallDirection.Outbound ? "icOutgoingCall" : "icIncomingCall"
                }
                AppText {
                    visible: !card.waiting
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.startTime
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
                AppText {
                    objectName: "liveFeedRunning"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.runningTime
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.DemiBold
                    color: card.waiting ? Theme.callMissed : Theme.callOutbound
                }
                // The user's desk-phone call: the marker, and its notes when they are kept here.
                Row {
                    visible: !card.waiting && card.deskPhone
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingS
                    StripIcon {
                        objectName: "deskPhoneMarker_" + card.key
                        icon: "deskphone"
                        tip: "DESKPHONE"
                        tint: Theme.textSecondary
                    }
                    StripIcon {
                        id: notes
                        objectName: "deskPhoneNotes_" + card.key
                        visible: card.deskPhoneNotes
                        icon: "notes"
                        tip: "NOTES"
                        tint: Theme.brand
                        Accessible.role: Accessible.Button
                        Tap {
                            onTapped: {
                                // The panel slides up over the icon: its tooltip goes.
                                notes.tipDismissed = true;
                                card.deskPhoneNotesOpened(card.key);
                            }
                        }
                    }
                }
                Repeater {
                    model: !card.waiting && !card.deskPhone ? ["Monitor", "Whisper", "Barge"] : []
                    // A plan without monitor, whisper and barge greys them, and a tap gives the
                    // plan notice instead.
                    delegate: PlanRestricted {
                        id: option
                        required property string modelData
                        // Qt 6.4's linter loses the file's ids inside delegates with required
                        // properties; they resolve at run time.
                        // qmllint disable unqualified
                        objectName: "mwb_" + modelData + "_" + card.key
                        restricted: card.mwbPlanRestricted
                        // qmllint enable unqualified
                        feature: "mwb"
                        label: "MWB " + modelData + " - plan restricted"
                        anchors.verticalCenter: parent.verticalCenter
                        StripIcon {
                            // qmllint disable unqualified
                            objectName: "supervise_" + option.modelData + "_" + card.key
                            tint: card.mwbEnabled ? Theme.brand : Theme.textDisabled
                            // qmllint enable unqualified
                            icon: option.modelData === "Monitor" ? "headphone" : option.modelData
                                                                   === "Whisper" ? "whisper" : "barge"
                            tip: option.modelData
                            Accessible.role: Accessible.Button
                            Tap {
                                // qmllint disable unqualified
                                onTapped: card.supervised(card.key, option.modelData)
                                // qmllint enable unqualified
                            }
                        }
                    }
                }
            }
        }
    }

    // A 24-point picture of the strip, named by its tooltip while hovered.
    component StripIcon: Item {
        id: strip
        required property string icon
        required property string tip
        property color tint: Theme.textSecondary
        // Set by a tap that covers the icon; the pointer's leaving clears it.
        property bool tipDismissed: false
        implicitWidth: 24
        implicitHeight: 24
        Accessible.name: tip
        Icon {
            anchors.fill: parent
            name: strip.icon
            color: strip.tint
        }
        HoverHandler {
            id: hover
            onHoveredChanged: if (!hovered)
                strip.tipDismissed = false
        }
        ToolTip.visible: hover.hovered && !strip.tipDismissed
        ToolTip.delay: 300
        ToolTip.text: strip.tip
    }

    // One party of the call: the avatar with its initials, the name and the number.
    component Side: Row {
        id: side
        required property string initials
        required property string name
        required property string number
        property color tint: Theme.textSecondary
        leftPadding: Theme.spacingS
        spacing: Theme.spacingS
        Avatar {
            size: 24
            initials: side.initials
            tint: side.tint
        }
        Column {
            width: side.width - 24 - 3 * Theme.spacingS
            AppText {
                width: parent.width
                text: side.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                text: side.number
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
        }
    }
}
