// One campaign: the campaign mark, the name, the status pill and the counters, and the start or
// stop action where the user may use it.
// Required: the row's roles (key, name, status (CampaignStatus), statusText, counters, canStart, canStop, firstOfDay,
// lastOfDay). Signals: opened (key), startAsked, stopAsked (key, name).
import QtQuick
import Vennari.Kit
import Vennari.History

DayCard {
    id: row
    required property string key
    required property string name
    required property int status
    required property string statusText
    required property string counters
    required property bool canStart
    required property bool canStop
    signal opened(string key)
    signal startAsked(string key, string name)
    signal stopAsked(string key, string name)

    objectName: "campaignRow_" + key

    Item {
        objectName: "campaignRowOpen_" + row.key
        Accessible.role: Accessible.Button
        Accessible.name: row.name
        width: row.width
        height: 64
        // The start or stop button takes its own taps.
        Tap {
            onTapped: eventPoint => {
                if (!action.visible || eventPoint.position.x < action.x)
                    row.opened(row.key);
            }
        }
        Rectangle {
            id: mark
            x: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: Theme.brand
            Accessible.role: Accessible.Graphic
            Accessible.name: "Campaign"
            Icon {
                anchors.centerIn: parent
                name: "campaigns"
                width: 20
                height: 20
                color: Theme.textOnBrand
            }
        }
        Column {
            anchors.left: mark.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: action.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppText {
                objectName: "campaignName"
                width: parent.width
                text: row.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Row {
                spacing: Theme.spacingS
                Rectangle {
                    objectName: "campaignStatus"
                    width: statusText.implicitWidth + Theme.spacingS
                    height: statusText.implicitHeight + 2
                    radius: Theme.radiusS
                    color: row.status === CampaignStatus.Active ? Theme.successSurface : Theme.surfaceMuted
                    AppText {
                        id: statusText
                        anchors.centerIn: parent
                        text: row.statusText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        color: row.status === CampaignStatus.Active ? Theme.success : Theme.textSecondary
                    }
                }
                AppText {
                    objectName: "campaignCounters"
                    text: row.counters
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
            }
        }
        AppButton {
            id: action
            objectName: row.canStart ? "startCampaign_" + row.key : "stopCampaign_" + row.key
            visible: row.canStart || row.canStop
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? implicitWidth : 0
            kind: "tertiary"
            text: row.canStart ? "Start" : "Stop"
            onTapped: row.canStart ? row.startAsked(row.key, row.name) : row.stopAsked(row.key, row.name)
        }
    }
}
