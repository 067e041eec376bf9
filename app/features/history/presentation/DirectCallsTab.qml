// The Direct tab: the search field, the All / Incoming / Outgoing / Missed pills and the user's
// own calls grouped by day. Everything shown comes from the DirectCalls face.
import QtQuick
import Vennari.Kit
import Vennari.History

Item {
    id: tab
    objectName: "directCallsTab"

    DirectCalls {
        id: calls
    }

    Column {
        id: top
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        SearchBox {
            objectName: "directSearch"
            width: parent.width
            placeholder: "Search by number or name"
            Accessible.name: "Input search"
            onTextEdited: text => calls.search(text)
        }
        Row {
            spacing: Theme.spacingS
            Repeater {
                model: ["All", "Incoming", "Outgoing", "Missed"]
                delegate: FilterPill {
                    required property string modelData
                    required property int index
                    objectName: "directFilter_" + modelData
                    label: modelData
                    // qmllint disable unqualified
                    selected: calls.selectedFilter === index
                    dot: index === 3 && calls.missedDot
                    onTapped: calls.choose(index)
                    // qmllint enable unqualified
                }
            }
        }
    }

    CallList {
        objectName: "directCallList"
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingXs
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        rows: calls.model
        loading: calls.loading
        empty: calls.empty
        emptyText: "No calls matching your selection found"
        onToggled: key => calls.toggle(key)
        canCall: calls.canCall
        canConverse: calls.canConverse
        detailsBuilt: calls.detailsBuilt
        canAssign: calls.canAssign
        assignsWithoutNumber: true
        onCopied: key => calls.copyNumber(key)
        onActed: (action, key) => calls.act(action, key)
        onScrolledTo: (position, extent) => calls.scrolled(position, extent)
    }
}
