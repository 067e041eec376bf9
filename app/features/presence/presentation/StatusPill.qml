// One status as a pill: icon, code text, and at the right end a spinner while an update is
// pending or a down arrow. Required: code (the shown text), status (PresenceStatus.Status),
// pillColor, textColor. Optional: showArrow, pending,
// topRounded, bottomRounded, hovered.
import QtQuick
import Vennari.Kit

Rectangle {
    id: pill
    required property string code
    required property int status
    required property color pillColor
    required property color textColor
    property bool showArrow: true
    property bool pending: false
    property bool topRounded: true
    property bool bottomRounded: true
    property bool hovered: false

    // Room for the arrow (or the spinner) after the code, so a long code never runs under it.
    implicitWidth: Math.max(120, row.implicitWidth + 2 * Theme.spacingM + (showArrow ? 14 + Theme.spacingS : 0))
    implicitHeight: 32
    radius: Theme.radiusL
    // Hovering blends the text colour at 14 % over the background.
    color: hovered ? Qt.tint(pillColor, Qt.rgba(textColor.r, textColor.g, textColor.b, 0.14))
                   : pillColor

    // Square corners where the menu's items meet.
    Rectangle {
        visible: !pill.topRounded
        anchors.top: parent.top
        width: parent.width
        height: parent.radius
        color: parent.color
    }
    Rectangle {
        visible: !pill.bottomRounded
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
    }
    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS
        StatusIcon {
            anchors.verticalCenter: parent.verticalCenter
            status: pill.status
            color: pill.textColor
        }
        AppText {
            objectName: "statusPillCode"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.code
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: pill.textColor
        }
    }
    Spinner {
        visible: pill.showArrow && pill.pending
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
    }
    Icon {
        objectName: "statusPillArrow"
        visible: pill.showArrow && !pill.pending
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        name: "chevron"
        color: pill.textColor
    }
}
