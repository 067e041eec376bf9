// The CONTACT LIST tab: a spinner until the list arrives and while it loads, the empty view
// (with "Reset filters" while filters are on) or one row per contact. Scrolling reports the
// position so the face can page further contacts in. Signal: resetTapped.
import QtQuick
import Vennari.Kit
import Vennari.Contacts
import Vennari.Assistant

Item {
    id: tab
    objectName: "contactListTab"
    signal resetTapped

    ContactList {
        id: contacts
        onAssistantDisabled: disabledNotice.open()
    }

    Spinner {
        objectName: "contactListSpinner"
        visible: contacts.status === ListStatus.Loading
        anchors.centerIn: parent
        size: 32
    }
    Column {
        objectName: "contactListEmpty"
        visible: contacts.status === ListStatus.Empty
        anchors.centerIn: parent
        spacing: Theme.spacingL
        EmptyState {
            icon: "contacts"
            title: "No contacts found"
        }
        AppButton {
            objectName: "contactListReset"
            visible: contacts.showReset
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Reset filters"
            Accessible.name: "Reset filters"
            onTapped: tab.resetTapped()
        }
    }
    ListView {
        id: view
        objectName: "contactListView"
        visible: contacts.status === ListStatus.List
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        clip: true
        spacing: Theme.spacingXs
        model: contacts.model
        onContentYChanged: contacts.scrolled(contentY - originY, Math.max(0, contentHeight - height))
        delegate: ContactRow {
            width: ListView.view.width
            // qmllint disable unqualified
            onOpened: key => contacts.open(key)
            onInsightsTapped: key => contacts.openInsights(key)
            onCalled: key => contacts.call(key)
            onMessaged: key => contacts.message(key)
            // qmllint enable unqualified
        }
    }

    AssistantDisabledDialog {
        id: disabledNotice
        parent: tab.Window.contentItem ? tab.Window.contentItem : tab
    }
}
