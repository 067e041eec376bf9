// The add-to-call and transfer panel: a row of three tabs (COLLEAGUES, CONTACTS, KEYPAD) over
// the content of the selected tab. Each tab's content stays alive while another is shown, so
// its scroll position survives switching. Which tab is selected comes from the caller's state
// holder. Required: current (0, 1 or 2), colleagues, contacts, keypad (the three contents).
// Signal: tabTapped(index).
import QtQuick

Item {
    id: panel
    required property int current
    required property Component colleagues
    required property Component contacts
    required property Component keypad
    signal tabTapped(int index)

    objectName: "transferPanel"

    Row {
        id: tabs
        width: parent.width
        height: 40
        // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
        // qmllint disable unqualified
        Repeater {
            model: ["COLLEAGUES", "CONTACTS", "KEYPAD"]
            TabItem {
                id: tab
                required property string modelData
                required property int index
                objectName: "transferTab_" + tab.index
                width: tabs.width / 3
                height: tabs.height
                label: tab.modelData
                selected: panel.current === tab.index
                onTapped: panel.tabTapped(tab.index)
            }
        }
        // qmllint enable unqualified
    }

    Item {
        anchors.top: tabs.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: parent.bottom
        width: parent.width
        Loader {
            objectName: "transferColleaguesContent"
            anchors.fill: parent
            visible: panel.current === 0
            sourceComponent: panel.colleagues
        }
        Loader {
            objectName: "transferContactsContent"
            anchors.fill: parent
            visible: panel.current === 1
            sourceComponent: panel.contacts
        }
        Loader {
            objectName: "transferKeypadContent"
            anchors.fill: parent
            visible: panel.current === 2
            sourceComponent: panel.keypad
        }
    }
}
