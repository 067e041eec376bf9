// The CAMPAIGNS tab: the title, the search field with the filter sheet's button and the
// company's campaigns, each with its status, counters and, for admins and supervisors, a start
// or stop action that asks first; a row opens the campaign's details.
// Everything shown comes from the Campaigns face, which makes the page's own state holder.
import QtQuick
import Vennari.Kit
import Vennari.History

Rectangle {
    id: page
    objectName: "campaignsPage"
    color: Theme.surfaceMuted
    // The pending confirmation: "start" or "stop", the campaign's id and its name.
    property string askAction: ""
    property string askKey: ""
    property string askName: ""

    Campaigns {
        id: campaigns
    }
    // The holder by a name of the page's own, for the filter sheet's calendar, whose property of
    // the same name would hide the id inside the sheet's component.
    readonly property Campaigns holder: campaigns

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: Theme.surface
        AppText {
            x: Theme.spacingL
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: "CAMPAIGNS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
    }
    SearchBox {
        id: search
        objectName: "campaignSearch"
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingM
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL - filterButton.width - Theme.spacingS
        placeholder: "Search by number or name"
        Accessible.name: "Input search"
        onTextEdited: text => campaigns.search(text)
    }

    Rectangle {
        id: filterButton
        objectName: "campaignFilterButton"
        Accessible.role: Accessible.Button
        Accessible.name: "Filter campaigns"
        anchors.verticalCenter: search.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        width: 40
        height: 40
        radius: Theme.radiusM
        color: campaigns.filterActive ? Theme.brand : Theme.surface
        border.width: campaigns.filterActive ? 0 : 1
        border.color: Theme.border
        Icon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: "filter"
            color: campaigns.filterActive ? Theme.textOnBrand : Theme.textPrimary
        }
        Tap {
            onTapped: campaigns.openFilter()
        }
    }

    Item {
        anchors.top: search.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Spinner {
            objectName: "campaignSpinner"
            visible: campaigns.status === ListStatus.Loading
            anchors.centerIn: parent
            size: 32
        }
        EmptyState {
            objectName: "campaignEmpty"
            visible: campaigns.status === ListStatus.Empty
            anchors.centerIn: parent
            icon: "campaigns"
            title: "No campaigns found"
        }
        ListView {
            objectName: "campaignList"
            visible: campaigns.status === ListStatus.List
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingL
            anchors.rightMargin: Theme.spacingL
            clip: true
            model: campaigns.model
            onContentYChanged: campaigns.scrolled(contentY - originY, Math.max(0, contentHeight - height))
            delegate: CampaignRow {
                width: ListView.view.width
                // qmllint disable unqualified
                onOpened: key => campaigns.open(key)
                onStartAsked: (key, name) => page.ask("start", key, name)
                onStopAsked: (key, name) => page.ask("stop", key, name)
                // qmllint enable unqualified
            }
        }
    }

    // Made while asked: a page that never asks builds none of it.
    Loader {
        anchors.fill: parent
        active: page.askAction.length > 0
        // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: PageCover {
            objectName: "campaignConfirm"
            shown: true
            Rectangle {
                anchors.fill: parent
                color: Theme.backdrop
                opacity: 0.5
                Tap {
                    onTapped: page.askAction = ""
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
                        objectName: "campaignConfirmText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "Are you sure you want to " + page.askAction + " " + page.askName + " campaign?"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                    }
                    Row {
                        spacing: Theme.spacingS
                        AppButton {
                            objectName: "campaignConfirmYes"
                            text: page.askAction === "start" ? "Start" : "Stop"
                            onTapped: {
                                if (page.askAction === "start")
                                    campaigns.start(page.askKey);
                                else
                                    campaigns.stop(page.askKey);
                                page.askAction = "";
                            }
                        }
                        AppButton {
                            objectName: "campaignConfirmCancel"
                            kind: "secondary"
                            text: "Cancel"
                            onTapped: page.askAction = ""
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    function ask(action, key, name) {
        askKey = key;
        askName = name;
        askAction = action;
    }

    // The filter sheet: the period on its calendar and the statuses as chips, until Apply.
    // Made while open (its calendar is most of the page's items); what it shows lives in the holder.
    Loader {
        anchors.fill: parent
        active: campaigns.sheetOpen
        // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: Item {
            objectName: "campaignFilterSheet"
            anchors.fill: parent
            // Escape puts the sheet away, as its close button does.
            Shortcut {
                sequences: ["Escape"]
                onActivated: campaigns.closeFilter()
            }
            Rectangle {
                anchors.fill: parent
                color: Theme.backdrop
                opacity: 0.5
                Tap {}
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.height * 0.78
                radius: Theme.radiusL
                color: Theme.surface
                Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
                Flickable {
                    anchors.top: parent.top
                    anchors.bottom: sheetFooter.top
                    anchors.bottomMargin: Theme.spacingS
                    width: parent.width
                    contentHeight: sheetColumn.implicitHeight + Theme.spacingL
                    clip: true
                    Column {
                        id: sheetColumn
                        x: Theme.spacingL
                        y: Theme.spacingL
                        width: parent.width - 2 * Theme.spacingL
                        spacing: Theme.spacingM
                        Item {
                            width: parent.width
                            height: 32
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "FILTER CAMPAIGNS"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontTitle
                                font.weight: Font.Bold
                                color: Theme.textPrimary
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: Theme.spacingS
                                AppButton {
                                    objectName: "campaignFilterReset"
                                    visible: campaigns.canReset
                                    kind: "tertiary"
                                    text: "Reset"
                                    onTapped: campaigns.resetFilter()
                                }
                                BottomSheetCloseButton {
                                    objectName: "campaignFilterClose"
                                    label: "Close filter"
                                    onTapped: campaigns.closeFilter()
                                }
                            }
                        }
                        CampaignPeriodCalendar {
                            width: parent.width
                            campaigns: page.holder
                        }
                        FormLabel {
                            text: "CAMPAIGN PERIOD"
                        }
                        Rectangle {
                            objectName: "campaignPeriodBox"
                            width: parent.width
                            height: 36
                            radius: Theme.radiusM
                            color: campaigns.periodText.length > 0 ? Theme.surface : Theme.surfaceMuted
                            border.width: 1
                            border.color: Theme.border
                            AppText {
                                objectName: "campaignPeriodEmpty"
                                visible: campaigns.periodText.length === 0
                                x: Theme.spacingM
                                anchors.verticalCenter: parent.verticalCenter
                                text: "No Campaign dates selected"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textSecondary
                            }
                            Rectangle {
                                objectName: "campaignPeriodChip"
                                visible: campaigns.periodText.length > 0
                                x: Theme.spacingS
                                anchors.verticalCenter: parent.verticalCenter
                                width: periodText.implicitWidth + 36
                                height: 28
                                radius: 14
                                color: Theme.tileActiveFill
                                AppText {
                                    id: periodText
                                    objectName: "campaignPeriodText"
                                    x: Theme.spacingM
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: campaigns.periodText
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSmall
                                    color: Theme.brand
                                }
                                Item {
                                    objectName: "campaignPeriodClear"
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Clear campaign period"
                                    anchors.right: parent.right
                                    width: 28
                                    height: 28
                                    Icon {
                                        anchors.centerIn: parent
                                        width: 12
                                        height: 12
                                        name: "close"
                                        color: Theme.brand
                                    }
                                    Tap {
                                        onTapped: campaigns.clearPeriod()
                                    }
                                }
                            }
                        }
                        FormLabel {
                            text: "Status"
                            font.capitalization: Font.AllUppercase
                        }
                        AppDropdown {
                            objectName: "campaignStatusDropdown"
                            width: parent.width
                            placeholder: "Select a status"
                            openUpward: true
                            options: campaigns.offeredStatuses
                            onChosen: index => campaigns.chooseStatus(campaigns.offeredStatuses[index])
                        }
                        Flow {
                            width: parent.width
                            spacing: Theme.spacingS
                            Repeater {
                                model: campaigns.chosenStatuses
                                delegate: Rectangle {
                                    id: chip
                                    required property string modelData
                                    objectName: "campaignStatusChip_" + modelData
                                    width: chipText.implicitWidth + 36
                                    height: 28
                                    radius: 14
                                    color: Theme.tileActiveFill
                                    AppText {
                                        id: chipText
                                        x: Theme.spacingM
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chip.modelData
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSmall
                                        color: Theme.brand
                                    }
                                    Item {
                                        objectName: "campaignStatusChipRemove_" + chip.modelData
                                        Accessible.role: Accessible.Button
                                        Accessible.name: "Remove " + chip.modelData
                                        anchors.right: parent.right
                                        width: 28
                                        height: 28
                                        Icon {
                                            anchors.centerIn: parent
                                            width: 12
                                            height: 12
                                            name: "close"
                                            color: Theme.brand
                                        }
                                        Tap {
                                            onTapped: campaigns.removeStatus(chip.modelData)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Row {
                    id: sheetFooter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: Theme.spacingL
                    x: Theme.spacingL
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "campaignFilterApply"
                        text: "Apply"
                        enabled: campaigns.canApply
                        onTapped: campaigns.applyFilter()
                    }
                    AppButton {
                        objectName: "campaignFilterCancel"
                        kind: "secondary"
                        text: "Cancel"
                        onTapped: campaigns.closeFilter()
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
