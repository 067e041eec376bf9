// One colleague: the avatar with the presence dot, the name and the role and extension line.
// The pill at the right calls the colleague or the colleague's voicemail. Everything shown is a
// role of the ColleagueList face's model. Signals: opened(key), called(key), voicemailed(key).
import QtQuick
import Vennari.Kit

Rectangle {
    id: row
    required property string key
    required property string initials
    required property string presence
    required property string presenceText
    required property string name
    required property string detail
    required property bool hasDetail
    required property bool showActions
    signal opened(string key)
    signal called(string key)
    signal voicemailed(string key)

    objectName: "colleagueRow_" + key
    Accessible.role: Accessible.ListItem
    Accessible.name: name + ", " + presenceText
    implicitHeight: 64
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    radius: Theme.radiusS

    Tap {
        onTapped: row.opened(row.key)
    }

    Avatar {
        id: avatar
        objectName: "colleagueAvatar"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        initials: row.initials
        presence: row.presence
        Accessible.name: row.presenceText
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: actions.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            objectName: "colleagueRowName"
            width: parent.width
            text: row.name
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            objectName: "colleagueRowDetail"
            visible: row.hasDetail
            width: parent.width
            text: row.detail
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
    }
    Row {
        id: actions
        visible: row.showActions
        width: visible ? implicitWidth : 0
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        ActionBarButton {
            objectName: "colleagueCall_" + row.key
            icon: "phone"
            label: "Call button"
            onTapped: row.called(row.key)
        }
        Rectangle {
            width: 1
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.border
        }
        ActionBarButton {
            objectName: "colleagueVoicemail_" + row.key
            icon: "voicemail"
            label: "Call voicemail button"
            onTapped: row.voicemailed(row.key)
        }
    }
}
