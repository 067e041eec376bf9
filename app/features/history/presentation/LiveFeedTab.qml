// The live feed: the search field, the All / Waiting / Ongoing / My calls pills and one card
// per ringing or ongoing call of the company, with the supervisor's alert over them. Everything
// shown comes from the LiveFeed face.
import QtQuick
import Vennari.Kit
import Vennari.History

Item {
    id: tab
    objectName: "liveFeedTab"

    LiveFeed {
        id: feed
    }

    Column {
        id: top
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        SearchBox {
            objectName: "liveFeedSearch"
            width: parent.width
            placeholder: "Search by number or name"
            Accessible.name: "Input search"
            onTextEdited: text => feed.search(text)
        }
        Row {
            spacing: Theme.spacingS
            Repeater {
                model: ["All", "Waiting", "Ongoing", "My calls"]
                delegate: FilterPill {
                    required property string modelData
                    required property int index
                    objectName: "liveFeedFilter_" + modelData
                    label: modelData
                    // qmllint disable unqualified
                    selected: feed.selectedFilter === index
                    onTapped: feed.choose(index)
                    // qmllint enable unqualified
                }
            }
        }
    }

    Item {
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Spinner {
            objectName: "liveFeedSpinner"
            visible: feed.loading
            anchors.centerIn: parent
            size: 32
        }
        EmptyState {
            objectName: "liveFeedEmpty"
            visible: feed.empty
            anchors.centerIn: parent
            icon: "phone"
            title: "No calls found"
        }
        ListView {
            objectName: "liveFeedList"
            visible: !feed.loading && !feed.empty
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingL
            anchors.rightMargin: Theme.spacingL
            spacing: Theme.spacingS
            clip: true
            model: feed.model
            onContentYChanged: feed.scrolled(contentY - originY, Math.max(0, contentHeight - height))
            delegate: LiveFeedCard {
                width: ListView.view.width
                // qmllint disable unqualified
                onSupervised: (key, option) => feed.supervise(key, option)
                onDeskPhoneNotesOpened: key => feed.openDeskPhoneNotes(key)
                // qmllint enable unqualified
            }
        }
    }

    AppAlertDialog {
        objectName: "supervisorAlert"
        shown: feed.supervisorAlert.length > 0
        title: ""
        text: feed.supervisorAlert
        onClosed: feed.dismissAlert()
    }
}
