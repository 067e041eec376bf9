// The CAMPAIGNS tab: the title, the search field and the company's campaigns, each with its
// status, counters and, for admins and supervisors, a start or stop action that asks first.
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

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: Theme.surface
        Text {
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
        width: parent.width - 2 * Theme.spacingL
        placeholder: "Search by number or name"
        Accessible.name: "Input search"
        onTextEdited: text => campaigns.search(text)
    }

    Item {
        anchors.top: search.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Spinner {
            objectName: "campaignSpinner"
            visible: campaigns.status === "loading"
            anchors.centerIn: parent
            size: 32
        }
        EmptyState {
            objectName: "campaignEmpty"
            visible: campaigns.status === "empty"
            anchors.centerIn: parent
            icon: "campaigns"
            title: "No campaigns found"
        }
        ListView {
            objectName: "campaignList"
            visible: campaigns.status === "list"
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

    Item {
        objectName: "campaignConfirm"
        visible: page.askAction.length > 0
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            TapHandler {
                onTapped: page.askAction = ""
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: confirm.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Column {
                id: confirm
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingM
                Text {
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

    function ask(action, key, name) {
        askKey = key;
        askName = name;
        askAction = action;
    }
}
