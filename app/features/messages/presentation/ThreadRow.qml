// One conversation of the MESSAGES list: the avatar, the name and the preview line (the search
// hit marked), the time and the unread badge. Everything shown is a role of the Threads face's
// model. Signals: opened(key), deleteAsked(key) (a right-click, or a click with Control held).
import QtQuick
import Vennari.Kit

Rectangle {
    id: row
    required property string key
    required property string accessibleName
    required property string initials
    required property string nameBefore
    required property string nameMatch
    required property string nameAfter
    required property string previewBefore
    required property string previewMatch
    required property string previewAfter
    required property bool previewIsReaction
    required property string time
    required property string badge
    signal opened(string key)
    signal deleteAsked(string key)

    objectName: "threadRow_" + key
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName
    implicitHeight: 78
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    radius: Theme.radiusS

    // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
    // qmllint disable
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    Tap {
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (point, button) => {
            if (button === Qt.RightButton || (point.modifiers & (Qt.ControlModifier | Qt.MetaModifier)))
                row.deleteAsked(row.key);
            else
                row.opened(row.key);
        }
    }
    // qmllint enable

    Avatar {
        id: avatar
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        size: 42
        initials: row.initials
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: side.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXs
        MarkedLine {
            objectName: "threadRowName"
            width: parent.width
            before: row.nameBefore
            match: row.nameMatch
            after: row.nameAfter
            size: Theme.fontTitle
            weight: Font.Medium
            tone: Theme.textPrimary
        }
        MarkedLine {
            objectName: "threadRowPreview"
            width: parent.width
            before: row.previewBefore
            match: row.previewMatch
            after: row.previewAfter
            size: Theme.fontBody
            weight: Font.Normal
            tone: Theme.textSecondary
        }
    }
    Column {
        id: side
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: Theme.spacingM
        anchors.bottomMargin: Theme.spacingM
        width: Math.max(timeText.implicitWidth, badgePill.width)
        AppText {
            id: timeText
            objectName: "threadRowTime"
            anchors.right: parent.right
            text: row.time
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        Item {
            width: 1
            height: parent.height - timeText.height - badgePill.height
        }
        Rectangle {
            id: badgePill
            objectName: "threadRowBadge"
            anchors.right: parent.right
            visible: row.badge.length > 0
            height: 24
            width: Math.max(height, badgeText.implicitWidth + 2 * (row.badge.length > 1 ? 8 : 10))
            radius: height / 2
            color: Theme.unreadBadge
            AppText {
                id: badgeText
                anchors.centerIn: parent
                text: row.badge
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.Bold
                color: Theme.textOnBrand
            }
        }
    }
}
