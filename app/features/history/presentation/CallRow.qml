// One row of a call list: the avatar, the name or number, the direction and number line, the
// queue chip of a queue call, the time and length; a tap opens it into its action bar (call
// back, message, call details, open contact, copy the number) and scrolls it into view.
// Required: the row's roles (index, key, title, subtitle, direction, initials, time, length,
// abandoned, queueName, chipColor, canMessage, canOpenContact, expanded, firstOfDay,
// lastOfDay, number, tint: the avatar's contact colour). Optional: canCall, canConverse, detailsBuilt, canAssign,
// assignsWithoutNumber (the window's working actions).
// Signals: toggled, copied (key), acted (action, key).
import QtQuick
import Vennari.Kit
import Vennari.History

DayCard {
    id: row
    required property string key
    required property string title
    required property string subtitle
    required property int direction
    required property string initials
    required property string tint
    required property string time
    required property string length
    required property bool abandoned
    required property string queueName
    required property string chipColor
    required property bool canMessage
    required property bool canOpenContact
    required property string number
    required property bool expanded
    required property int index
    property bool canCall: false
    property bool canConverse: false
    property bool detailsBuilt: false
    // "Assign contact" works in this window; a row without a number also offers it when
    // `assignsWithoutNumber` (a direct call: it asks how to save the contact).
    property bool canAssign: false
    property bool assignsWithoutNumber: false
    signal toggled(string key)
    signal copied(string key)
    signal acted(string action, string key)

    objectName: "callRow_" + key
    onExpandedChanged: if (expanded)
        reveal.restart()

    Column {
        width: row.width
        Item {
            id: summary
            objectName: "callRowSummary_" + row.key
            Accessible.role: Accessible.Button
            Accessible.name: row.title
            width: parent.width
            height: Math.max(64, texts.implicitHeight + 2 * Theme.spacingM)
            Avatar {
                id: avatar
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                initials: row.initials
                tint: row.tint
            }
            Column {
                id: texts
                anchors.left: avatar.right
                anchors.leftMargin: Theme.spacingM
                anchors.right: times.left
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    objectName: "callRowTitle"
                    width: parent.width
                    text: row.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Row {
                    spacing: Theme.spacingXs
                    Icon {
                        objectName: "callRowDirection"
                        name: row.direction === CallDirection.Missed ? "missed" : (row.direction === CallDirection.Inbound ? "inbound" : "outbound")
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        color: row.direction === CallDirection.Missed ? Theme.callMissed : (row.direction === CallDirection.Inbound ? Theme.callInbound : Theme.callOutbound)
                        Accessible.name: row.direction === CallDirection.Missed ? "icMissedCall" : (row.direction === CallDirection.Inbound ? "icIncomingCall" : "icOutgoingCall")
                    }
                    AppText {
                        objectName: "callRowSubtitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.subtitle
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    objectName: "queueChip"
                    visible: row.queueName.length > 0
                    width: chip.implicitWidth + 2 * Theme.spacingS
                    height: chip.implicitHeight + 4
                    radius: Theme.radiusS
                    color: row.chipColor.length > 0 ? row.chipColor : Theme.brand
                    AppText {
                        id: chip
                        anchors.centerIn: parent
                        text: row.queueName
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        color: Theme.textOnBrand
                    }
                }
            }
            Column {
                id: times
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    anchors.right: parent.right
                    text: row.time
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
                AppText {
                    objectName: "callRowLength"
                    anchors.right: parent.right
                    text: row.length
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: row.abandoned ? Font.Bold : Font.Normal
                    color: row.abandoned ? Theme.callMissed : Theme.textSecondary
                }
            }
            Tap {
                onTapped: row.toggled(row.key)
            }
        }
        Rectangle {
            objectName: "callRowActions_" + row.key
            visible: row.expanded
            opacity: row.expanded ? 1 : 0
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            height: visible ? 40 : 0
            radius: Theme.radiusM
            color: Theme.surfaceMuted
            Behavior on opacity {
                NumberAnimation {
                    duration: Theme.durationRowReveal
                }
            }
            Row {
                id: actions
                anchors.fill: parent
                // The working actions share the bar.
                readonly property int count: (row.canCall ? 1 : 0) + (row.canConverse ? 1 : 0) + (row.detailsBuilt ? 1 : 0) + (row.canAssign ? 1 : 0) + 2
                readonly property var all: [
                    { action: "call", icon: "phone", label: "icbtnMakeCall", on: row.canCall, enabled: true },
                    { action: "message", icon: "messages", label: "icbtnGoToMessages", on: row.canConverse, enabled: row.canMessage },
                    { action: "details", icon: "notes", label: "View call details", on: row.detailsBuilt, enabled: true },
                    { action: "contact", icon: "contacts", label: "Open contact", on: true, enabled: row.canOpenContact },
                    { action: "copy", icon: "copy", label: "Copy phone number", on: true, enabled: true },
                    { action: "assign", icon: "add", label: "Assign contact", on: row.canAssign, enabled: row.number.length > 0 || row.assignsWithoutNumber }
                ]
                Repeater {
                    model: actions.all
                    // qmllint disable unqualified
                    delegate: Item {
                        id: segment
                        required property var modelData
                        visible: modelData.on
                        width: visible ? actions.width / actions.count : 0
                        height: actions.height
                        ActionBarButton {
                            objectName: segment.modelData.action + "Action_" + row.key
                            anchors.centerIn: parent
                            icon: segment.modelData.icon
                            label: segment.modelData.label
                            enabled: segment.modelData.enabled
                            onTapped: segment.modelData.action === "copy" ? row.copied(row.key) : row.acted(segment.modelData.action, row.key)
                        }
                        Rectangle {
                            visible: segment.x > 0
                            width: 1
                            height: parent.height * 0.5
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.border
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }
        // An opened row shows itself whole once its bar has faded in.
        PauseAnimation {
            id: reveal
            duration: Theme.durationRowReveal
            onFinished: if (row.expanded && row.ListView.view)
                row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
        }
        Item {
            width: 1
            height: row.expanded ? Theme.spacingS : 0
        }
    }
}
