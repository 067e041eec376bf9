// Wraps a feature that the user's plan may not include. The decision comes from the caller's
// state holder (the plan restrictions); this only draws it: the content dimmed and inert, with
// the plan text over it.
// Required: allowed, content (default property). Optional: restrictionText.
import QtQuick

Item {
    id: wrapper
    required property bool allowed
    property string restrictionText: ""
    default property alias content: holder.data

    objectName: "planRestricted"

    Item {
        id: holder
        anchors.fill: parent
        enabled: wrapper.allowed
        opacity: wrapper.allowed ? 1 : 0.35
    }
    Rectangle {
        objectName: "planRestrictedNotice"
        visible: !wrapper.allowed
        anchors.centerIn: parent
        width: Math.min(parent.width, notice.implicitWidth + 2 * Theme.spacingM)
        height: notice.implicitHeight + Theme.spacingS * 2
        radius: Theme.radiusS
        color: Theme.textPrimary
        AppText {
            id: notice
            anchors.centerIn: parent
            width: Math.min(implicitWidth, wrapper.width - 2 * Theme.spacingM)
            text: wrapper.restrictionText.length > 0 ? wrapper.restrictionText : "Not included in your plan"
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textOnBrand
        }
    }
}
