// One voicemail: the avatar, the name or number with "NEW" while unread, the number line, the
// time and length; open, it plays the recording from its link (the waiting player until the
// link arrives) and offers the download and the copy and delete actions.
// Required: the row's roles (key, title, isNew, subtitle, initials, tint, time, length, link,
// canCall, canMessage, downloading, deleting, expanded, firstOfDay, lastOfDay). Optional:
// windowCanCall, windowCanConverse (the window's working actions).
// Signals: toggled, copied, downloaded, deleteAsked, played (each with the key); acted (action,
// key).
import QtQuick
import Vennari.Kit

DayCard {
    id: row
    required property string key
    required property string title
    required property bool isNew
    required property string subtitle
    required property string initials
    required property string tint
    required property string time
    required property string length
    required property string link
    required property bool canCall
    required property bool canMessage
    property bool windowCanCall: false
    property bool windowCanConverse: false
    required property bool downloading
    required property bool deleting
    required property bool expanded
    signal toggled(string key)
    signal copied(string key)
    signal downloaded(string key)
    signal deleteAsked(string key)
    signal played(string key)
    signal acted(string action, string key)

    objectName: "voicemailRow_" + key

    Column {
        width: row.width
        Item {
            objectName: "voicemailRowSummary_" + row.key
            Accessible.role: Accessible.Button
            Accessible.name: row.title
            width: parent.width
            height: 64
            Avatar {
                id: avatar
                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                initials: row.initials
                tint: row.tint
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: Theme.spacingM
                anchors.right: times.left
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    spacing: Theme.spacingXs
                    AppText {
                        objectName: "voicemailTitle"
                        text: row.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Rectangle {
                        objectName: "voicemailNew"
                        visible: row.isNew
                        width: newText.implicitWidth + Theme.spacingS
                        height: newText.implicitHeight + 2
                        radius: height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.callMissed
                        AppText {
                            id: newText
                            anchors.centerIn: parent
                            text: "NEW"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Font.Bold
                            color: Theme.callMissed
                        }
                    }
                }
                AppText {
                    text: row.subtitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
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
                    anchors.right: parent.right
                    text: row.length
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Tap {
                onTapped: row.toggled(row.key)
            }
        }
        Column {
            visible: row.expanded
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            height: visible ? implicitHeight + Theme.spacingS : 0
            spacing: Theme.spacingXs
            AudioPlayer {
                objectName: "voicemailPlayer_" + row.key
                width: parent.width
                // Only the open row holds a player, so closing a row stops its playback.
                source: row.expanded ? row.link : ""
                accessibleName: "Play voicemail"
                onStarted: row.played(row.key)
            }
            AppText {
                objectName: "voicemailDownload_" + row.key
                Accessible.role: Accessible.Button
                Accessible.name: text
                anchors.right: parent.right
                text: row.downloading ? "Downloading..." : "Download"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: row.link.length > 0 ? Theme.brand : Theme.textDisabled
                TextTap {
                    onTapped: row.downloaded(row.key)
                }
            }
            Rectangle {
                width: parent.width
                height: 40
                radius: Theme.radiusM
                color: Theme.surfaceMuted
                // Equal segments: call back and message where this window can, copy, delete.
                Row {
                    id: bar
                    anchors.fill: parent
                    readonly property int count: (row.windowCanCall ? 1 : 0) + (row.windowCanConverse ? 1 : 0) + 2
                    Item {
                        visible: row.windowCanCall
                        width: visible ? bar.width / bar.count : 0
                        height: bar.height
                        ActionBarButton {
                            objectName: "callVoicemail_" + row.key
                            anchors.centerIn: parent
                            icon: "phone"
                            label: "icbtnMakeCall"
                            enabled: row.canCall
                            onTapped: row.acted("call", row.key)
                        }
                    }
                    Item {
                        visible: row.windowCanConverse
                        width: visible ? bar.width / bar.count : 0
                        height: bar.height
                        ActionBarButton {
                            objectName: "messageVoicemail_" + row.key
                            anchors.centerIn: parent
                            icon: "messages"
                            label: "icbtnGoToMessages"
                            enabled: row.canMessage
                            onTapped: row.acted("message", row.key)
                        }
                    }
                    Item {
                        width: bar.width / bar.count
                        height: bar.height
                        ActionBarButton {
                            objectName: "copyVoicemailNumber_" + row.key
                            anchors.centerIn: parent
                            icon: "copy"
                            label: "Copy phone number"
                            onTapped: row.copied(row.key)
                        }
                    }
                    Item {
                        width: bar.width / bar.count
                        height: bar.height
                        ActionBarButton {
                            objectName: "deleteVoicemail_" + row.key
                            anchors.centerIn: parent
                            visible: !row.deleting
                            icon: "delete"
                            label: "Delete voicemail"
                            onTapped: row.deleteAsked(row.key)
                        }
                        Spinner {
                            visible: row.deleting
                            anchors.centerIn: parent
                            size: 16
                        }
                    }
                }
            }
        }
    }
}
