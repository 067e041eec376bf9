// In place of the contact strip once the call has ended: "Call Completed", who it was with
// and how long ago it ended, and the call's length when known.
// Required: meta, length ("" when unknown).
import QtQuick
import Vennari.Kit

Rectangle {
    id: banner
    required property string meta
    required property string length

    implicitHeight: 56
    color: Theme.assistantTones["green"].pale
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.assistantTones["green"].light
    }
    Rectangle {
        id: check
        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        radius: 14
        color: Theme.success
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: "check"
            color: Theme.textOnBrand
        }
    }
    Column {
        anchors.left: check.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: badge.visible ? badge.left : parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        AppText {
            width: parent.width
            text: "Call Completed"
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.Bold
            color: Theme.assistantTones["green"].strong
        }
        AppText {
            objectName: "callCompletedMeta"
            width: parent.width
            text: banner.meta
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }
    Rectangle {
        id: badge
        objectName: "callLengthBadge"
        visible: banner.length.length > 0
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: lengthText.implicitWidth + 2 * Theme.spacingS
        height: 22
        radius: 11
        color: Theme.assistantTones["green"].light
        AppText {
            id: lengthText
            anchors.centerIn: parent
            text: banner.length
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.assistantTones["green"].strong
        }
    }
}
