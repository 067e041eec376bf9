// One contact of the contact list: the avatar in the entity's colour, the name, the type and
// entity line and the call and message segments (and the insights one when the assistant's
// panel can open). Everything shown is a role of the ContactList face's model. Signals:
// opened(key), called(key), messaged(key).
import QtQuick
import Vennari.Kit

Rectangle {
    id: row
    required property string key
    required property string accessibleName
    required property string initials
    required property string tint
    required property string name
    required property string detail
    required property bool callEnabled
    required property bool messageEnabled
    required property bool insightsShown
    required property bool insightsEnabled
    required property bool insightsMuted
    required property string insightsLabel
    signal opened(string key)
    signal insightsTapped(string key)
    signal called(string key)
    signal messaged(string key)

    objectName: "contactRow_" + key
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName
    implicitHeight: 64
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    radius: Theme.radiusS

    // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
    // qmllint disable
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    // qmllint enable
    Tap {
        onTapped: row.opened(row.key)
    }

    Avatar {
        id: avatar
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        initials: row.initials
        tint: row.tint
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: actions.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            objectName: "contactRowName"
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
            objectName: "contactRowDetail"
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
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        ActionBarButton {
            objectName: "contactCall_" + row.key
            icon: "phone"
            label: "Call button"
            enabled: row.callEnabled
            onTapped: row.called(row.key)
        }
        ActionBarButton {
            objectName: "contactMessage_" + row.key
            icon: "messages"
            label: "Message button"
            enabled: row.messageEnabled
            onTapped: row.messaged(row.key)
        }
        ActionBarButton {
            objectName: "contactInsights_" + row.key
            icon: "logo"
            label: row.insightsLabel
            visible: row.insightsShown
            enabled: row.insightsEnabled
            muted: row.insightsMuted
            onTapped: row.insightsTapped(row.key)
        }
    }
}
