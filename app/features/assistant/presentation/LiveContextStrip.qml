// The strip under the panel's header before and during a call: who the call is with and a meta
// line, with the "CRM" pill for a CRM contact before the call and the running call time during
// it. Texts from the contact are plain text.
// Required: name, meta, initials, crm, inCall, duration.
import QtQuick
import Vennari.Kit

Rectangle {
    id: strip
    required property string name
    required property string meta
    required property string initials
    required property bool crm
    required property bool inCall
    required property string duration

    implicitHeight: 52
    color: Theme.assistantLavender
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.assistantLavenderBorder
    }
    Avatar {
        id: avatar
        x: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        size: 34
        initials: strip.initials
        tint: Theme.assistantViolet
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: trailing.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        AppText {
            objectName: "contextStripName"
            width: parent.width
            text: strip.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            objectName: "contextStripMeta"
            width: parent.width
            text: strip.meta
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: strip.inCall ? metric.implicitWidth : crmPill.visible ? crmPill.width : 0
        height: parent.height
        Rectangle {
            id: crmPill
            objectName: "contextStripCrm"
            visible: !strip.inCall && strip.crm
            anchors.verticalCenter: parent.verticalCenter
            width: crmText.implicitWidth + 2 * Theme.spacingS
            height: 20
            radius: height / 2
            color: Theme.surface
            border.width: 1
            border.color: Theme.assistantLavenderBorder
            AppText {
                id: crmText
                anchors.centerIn: parent
                text: "CRM"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
                color: Theme.assistantViolet
            }
        }
        Column {
            id: metric
            visible: strip.inCall
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                objectName: "contextStripDuration"
                anchors.right: parent.right
                text: strip.duration
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                anchors.right: parent.right
                text: "DURATION"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.letterSpacing: 0.5
                color: Theme.textSecondary
            }
        }
    }
}
