// The CONTACTS tab: the title, the CONTACT LIST and COLLEAGUES tabs, one search box that serves
// the tab shown and one view per tab. A tab's view is made when it is first shown and kept
// while the other shows, so its list and scroll position survive a switch.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: page
    objectName: "contactsPage"
    color: Theme.surfaceMuted

    ContactsTabs {
        id: tabs
    }

    Rectangle {
        id: header
        width: parent.width
        height: 56 + bar.height
        color: Theme.surface
        AppText {
            objectName: "contactsPageTitle"
            x: Theme.spacingL
            height: 56
            verticalAlignment: Text.AlignVCenter
            text: "CONTACTS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        // The header's actions of the contact-list tab.
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            y: (56 - height) / 2
            AppButton {
                objectName: "contactsAddButton"
                visible: tabs.canAdd
                kind: "tertiary"
                text: "Add contact"
                Accessible.name: "Add contact"
                onTapped: tabs.addContact()
            }
            AppButton {
                objectName: "contactsImportButton"
                visible: tabs.canImport
                kind: "tertiary"
                text: "Import contacts"
                onTapped: tabs.importContacts()
            }
            AppButton {
                objectName: "contactsShareButton"
                visible: tabs.canShare
                kind: "tertiary"
                text: "Share contacts"
                onTapped: tabs.share()
            }
        }
        Row {
            id: bar
            y: 56
            width: parent.width
            height: 40
            TabItem {
                objectName: "contactsTab_list"
                width: bar.width / 2
                height: bar.height
                label: "CONTACT LIST"
                accessibleName: "Contacts tab"
                selected: tabs.currentIndex === 0
                onTapped: tabs.select(0)
            }
            TabItem {
                objectName: "contactsTab_colleagues"
                width: bar.width / 2
                height: bar.height
                label: "COLLEAGUES"
                accessibleName: "Teammates tab"
                selected: tabs.currentIndex === 1
                onTapped: tabs.select(1)
            }
        }
    }

    Rectangle {
        id: searchBand
        anchors.top: header.bottom
        width: parent.width
        height: search.height + 2 * Theme.spacingM
        color: Theme.surface
        SearchBox {
            id: search
            objectName: "contactsSearch"
            x: Theme.spacingL
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingL - (filterButton.visible ? filterButton.width + Theme.spacingS : 0)
            placeholder: tabs.searchHint
            text: tabs.searchText
            enabled: !tabs.filtersActive
            opacity: enabled ? 1 : 0.6
            Accessible.name: "Input search"
            onTextEdited: text => tabs.search(text)
        }
        // While filters are on, the filter button sits on a filled, outlined face with a dot.
        Rectangle {
            objectName: "contactsFilterActive"
            visible: tabs.canFilter && tabs.filtersActive
            anchors.fill: filterButton
            radius: Theme.radiusS
            color: Theme.tileActiveFill
            border.width: 1
            border.color: Theme.brand
            Rectangle {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: Theme.spacingXs
                width: 8
                height: 8
                radius: 4
                color: Theme.brand
            }
        }
        // The shown tab's filter panel.
        ActionBarButton {
            id: filterButton
            objectName: "contactsFilterButton"
            visible: tabs.canFilter
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: search.verticalCenter
            width: 40
            height: 40
            icon: "filter"
            label: "Filter button"
            onTapped: tabs.openFilter()
        }
    }

    Item {
        anchors.top: searchBand.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Loader {
            objectName: "contactsTabView_list"
            anchors.fill: parent
            visible: tabs.currentIndex === 0
            sourceComponent: contactList
        }
        Loader {
            objectName: "contactsTabView_colleagues"
            anchors.fill: parent
            // Made on first showing, then kept.
            property bool opened: false
            readonly property bool current: tabs.currentIndex === 1
            onCurrentChanged: if (current)
                opened = true
            active: opened || current
            visible: current
            sourceComponent: colleagues
        }
    }

    Component {
        id: contactList
        ContactListTab {
            // qmllint disable unqualified
            onResetTapped: tabs.resetFilters()
            // qmllint enable unqualified
        }
    }
    Component {
        id: colleagues
        ColleaguesTab {
            // qmllint disable unqualified
            onResetTapped: tabs.resetFilters()
            // qmllint enable unqualified
        }
    }
}
