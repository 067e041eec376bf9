// A call list grouped by day: a spinner while its list is on its way, the empty view, or the
// rows under their day headers. Scrolling reports the position so the face can load more.
// Required: rows (the face's model). Optional: loading, empty, emptyText, emptyPicture,
// canCall, canConverse, detailsBuilt (the rows' working actions).
// Signals: toggled(key), copied(key), acted(action, key), scrolledTo(position, extent).
import QtQuick
import Vennari.Kit

Item {
    id: list
    required property var rows
    property bool loading: false
    property bool empty: false
    property string emptyText: ""
    property bool emptyPicture: true
    property bool canCall: false
    property bool canConverse: false
    property bool detailsBuilt: false
    property bool canAssign: false
    property bool assignsWithoutNumber: false
    signal toggled(string key)
    signal copied(string key)
    signal acted(string action, string key)
    signal scrolledTo(real position, real extent)

    Spinner {
        objectName: "callListSpinner"
        visible: list.loading
        anchors.centerIn: parent
        size: 32
    }
    EmptyState {
        objectName: "callListEmpty"
        visible: !list.loading && list.empty
        anchors.centerIn: parent
        icon: list.emptyPicture ? "phone" : ""
        title: list.emptyText
    }
    ListView {
        id: view
        objectName: "callListView"
        visible: !list.loading && !list.empty
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        clip: true
        model: list.rows
        onContentYChanged: list.scrolledTo(contentY - originY, Math.max(0, contentHeight - height))
        section.property: "day"
        section.delegate: AppText {
            required property string section
            width: ListView.view.width
            height: 32
            verticalAlignment: Text.AlignVCenter
            text: section
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        delegate: CallRow {
            width: ListView.view.width
            onToggled: key => list.toggled(key)
            // qmllint disable unqualified
            canCall: list.canCall
            canConverse: list.canConverse
            detailsBuilt: list.detailsBuilt
            canAssign: list.canAssign
            assignsWithoutNumber: list.assignsWithoutNumber
            // qmllint enable unqualified
            onCopied: key => list.copied(key)
            onActed: (action, key) => list.acted(action, key)
        }
    }
}
