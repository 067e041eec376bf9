// The Queues tab: the search field, the All / Abandoned pills of the tab's own filter and the
// queue calls the user took part in, grouped by day. Everything comes from the QueueCalls face.
import QtQuick
import Vennari.Kit
import Vennari.History

Item {
    id: tab
    objectName: "queueCallsTab"

    QueueCalls {
        id: calls
    }

    Column {
        id: top
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        SearchBox {
            objectName: "queueSearch"
            width: parent.width
            placeholder: "Search by queue name"
            Accessible.name: "Input search"
            onTextEdited: text => calls.search(text)
        }
        Row {
            spacing: Theme.spacingS
            Repeater {
                model: ["All", "Abandoned"]
                delegate: FilterPill {
                    required property string modelData
                    required property int index
                    objectName: "queueFilter_" + modelData
                    label: modelData
                    // qmllint disable unqualified
                    selected: calls.selectedFilter === index
                    onTapped: calls.choose(index)
                    // qmllint enable unqualified
                }
            }
        }
    }

    CallList {
        objectName: "queueCallList"
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingXs
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        rows: calls.model
        loading: calls.loading
        empty: calls.empty
        emptyText: "You don’t have any\r\n queue calls"
        emptyPicture: false
        onToggled: key => calls.toggle(key)
        canCall: calls.canCall
        canConverse: calls.canConverse
        detailsBuilt: calls.detailsBuilt
        canAssign: calls.canAssign
        onCopied: key => calls.copyNumber(key)
        onActed: (action, key) => calls.act(action, key)
        onScrolledTo: (position, extent) => calls.scrolled(position, extent)
    }
}
