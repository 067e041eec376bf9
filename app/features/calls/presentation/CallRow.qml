// One row of a call list: the avatar, the name or number, the direction and number line, the
// queue chip of a queue call, the time and length; a tap opens it into its action bar.
// Required: the row's roles (key, title, subtitle, direction, initials, time, length,
// abandoned, queueName, chipColor, expanded, firstOfDay, lastOfDay). Signals: toggled, copied.
import QtQuick
import Vennari.Kit

DayCard {
    id: row
    required property string key
    required property string title
    required property string subtitle
    required property string direction
    required property string initials
    required property string time
    required property string length
    required property bool abandoned
    required property string queueName
    required property string chipColor
    required property bool expanded
    signal toggled(string key)
    signal copied(string key)

    objectName: "callRow_" + key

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
                tint: Theme.textSecondary
            }
            Column {
                id: texts
                anchors.left: avatar.right
                anchors.leftMargin: Theme.spacingM
                anchors.right: times.left
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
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
                        name: "calls"
                        width: 14
                        height: 14
                        color: row.direction === "missed" ? Theme.callMissed : (row.direction === "inbound" ? Theme.callInbound : Theme.callOutbound)
                        Accessible.name: row.direction === "missed" ? "icMissedCall" : (row.direction === "inbound" ? "icIncomingCall" : "icOutgoingCall")
                    }
                    Text {
                        objectName: "callRowSubtitle"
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
                    Text {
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
                Text {
                    anchors.right: parent.right
                    text: row.time
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "callRowLength"
                    anchors.right: parent.right
                    text: row.length
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: row.abandoned ? Font.Bold : Font.Normal
                    color: row.abandoned ? Theme.callMissed : Theme.textSecondary
                }
            }
            TapHandler {
                onTapped: row.toggled(row.key)
            }
        }
        Rectangle {
            objectName: "callRowActions_" + row.key
            visible: row.expanded
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            height: visible ? 40 : 0
            radius: Theme.radiusM
            color: Theme.surfaceMuted
            AppButton {
                objectName: "copyNumber_" + row.key
                anchors.centerIn: parent
                kind: "tertiary"
                text: "Copy phone number"
                onTapped: row.copied(row.key)
            }
        }
        Item {
            width: 1
            height: row.expanded ? Theme.spacingS : 0
        }
    }
}
