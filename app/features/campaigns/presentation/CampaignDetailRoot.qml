// One campaign's details: the breadcrumb header with the information button, the Live, Past
// and Upcoming pills and the chosen list; the information panel with the completed calls, the
// total call time and, for a supervisor or admin of an active campaign, the stop that asks
// first. Everything shown comes from the CampaignDetail face, which makes the page's holders.
import QtQuick
import Vennari.Kit
import Vennari.History

Rectangle {
    id: page
    objectName: "campaignDetailPage"
    color: Theme.surfaceMuted

    BackKeys {
        enabled: page.visible && page.enabled
        onActivated: detail.close()
    }
    property bool askStop: false

    CampaignDetail {
        id: detail
    }

    Rectangle {
        id: header
        width: parent.width
        height: 64
        color: Theme.brand
        VennariBackButton {
            id: back
            objectName: "campaignDetailBack"
            x: Theme.spacingXs
            anchors.verticalCenter: parent.verticalCenter
            plateColor: "transparent"
            arrowColor: Theme.textOnBrand
            onTapped: detail.close()
        }
        Row {
            anchors.left: back.right
            anchors.right: info.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingXs
            AppText {
                id: crumb
                objectName: "campaignBreadcrumbCampaigns"
                Accessible.role: Accessible.Link
                Accessible.name: "CAMPAIGNS"
                anchors.verticalCenter: parent.verticalCenter
                text: "CAMPAIGNS"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textOnBrand
                opacity: 0.85
                TextTap {
                    onTapped: detail.close()
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "chevron"
                rotation: -90
                color: Theme.textOnBrand
            }
            AppText {
                objectName: "campaignDetailTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - crumb.width - 14 - 2 * parent.spacing
                text: detail.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.Bold
                color: Theme.textOnBrand
            }
        }
        Item {
            id: info
            objectName: "campaignInfoButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Campaign information"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingXs
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.tapArea
            height: Theme.tapArea
            Icon {
                anchors.centerIn: parent
                width: 24
                height: 24
                name: "info"
                color: Theme.textOnBrand
            }
            Tap {
                onTapped: detail.openInfo()
            }
        }
    }

    Row {
        id: pills
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingM
        x: Theme.spacingL
        spacing: Theme.spacingS
        Repeater {
            model: ["Live", "Past", "Upcoming"]
            // qmllint disable unqualified
            delegate: FilterPill {
                required property string modelData
                required property int index
                objectName: "campaignPill_" + modelData
                label: modelData
                selected: detail.selected === index
                onTapped: detail.choose(index)
            }
            // qmllint enable unqualified
        }
    }

    Item {
        id: area
        anchors.top: pills.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Spinner {
            objectName: "campaignDetailSpinner"
            visible: detail.status === ListStatus.Loading
            anchors.centerIn: parent
            size: 32
        }
        EmptyState {
            objectName: "campaignDetailEmpty"
            visible: detail.status === ListStatus.Empty
            anchors.centerIn: parent
            icon: "phone"
            title: "No calls to show"
        }
        Column {
            objectName: "campaignDetailError"
            visible: detail.status === ListStatus.Error
            anchors.centerIn: parent
            spacing: Theme.spacingM
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: detail.errorText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppButton {
                objectName: "campaignDetailRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                onTapped: detail.retry()
            }
        }
        ListView {
            objectName: "campaignCallList"
            visible: detail.status === ListStatus.List
            anchors.fill: parent
            clip: true
            model: detail.model
            onContentYChanged: detail.scrolled(contentY - originY, Math.max(0, contentHeight - height))
            delegate: CampaignCallRow {
                width: ListView.view.width
                // qmllint disable unqualified
                agent: detail.agent
                onSupervised: (key, mode) => detail.supervise(key, mode)
                // qmllint enable unqualified
            }
        }
    }

    // The information panel, 80 above the bottom edge.
    Rectangle {
        objectName: "campaignInfoPanel"
        visible: detail.infoShown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        width: Math.min(parent.width - 2 * Theme.spacingL, 350)
        height: panel.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.callCard
        Column {
            id: panel
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingS
            Item {
                width: parent.width
                height: 24
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "CAMPAIGN IN PROGRESS..."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Bold
                    color: Theme.textOnDark
                }
                Item {
                    objectName: "campaignInfoClose"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    Icon {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        name: "close"
                        color: Theme.textOnDark
                    }
                    Tap {
                        onTapped: detail.closeInfo()
                    }
                }
            }
            AppText {
                objectName: "campaignInfoCompleted"
                text: detail.completedCalls
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textOnDark
            }
            AppText {
                objectName: "campaignInfoTime"
                text: detail.totalCallTime
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textOnDark
            }
            Rectangle {
                objectName: "campaignStop"
                visible: detail.canStop
                Accessible.role: Accessible.Button
                Accessible.name: "Stop campaign"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                radius: 24
                color: Theme.callEnd
                Rectangle {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    radius: 3
                    color: Theme.textOnBrand
                }
                Tap {
                    onTapped: page.askStop = true
                }
            }
        }
    }

    // The stop's question.
    PageCover {
        objectName: "campaignStopConfirm"
        shown: page.askStop
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {
                onTapped: page.askStop = false
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: confirm.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            Column {
                id: confirm
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    objectName: "campaignStopQuestion"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: detail.stopQuestion
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "campaignStopYes"
                        text: "Stop"
                        onTapped: {
                            page.askStop = false;
                            detail.stop();
                        }
                    }
                    AppButton {
                        objectName: "campaignStopCancel"
                        kind: "secondary"
                        text: "Cancel"
                        onTapped: page.askStop = false
                    }
                }
            }
        }
    }

    AppAlertDialog {
        objectName: "campaignWarning"
        shown: detail.warning.length > 0
        title: "Warning"
        text: detail.warning
        onClosed: detail.dismissWarning()
    }
}
