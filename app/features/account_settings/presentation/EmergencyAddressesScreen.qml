// The emergency addresses ("EMERGENCY INFO"): the user's and the account's locations, the one
// emergency calls are placed from marked, the user's own ones with edit and delete, and "Add New
// Address" while one of the user's numbers is free to be a callback number.
import QtQuick
import Vennari.Kit
import Vennari.AccountSettings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "emergencyAddressesScreen"
    color: Theme.surface
    // A page covered by the search or the form is kept out of sight; back in sight, it loads
    // the list again.
    onVisibleChanged: if (visible)
        face.shownAgain()

    EmergencyAddresses {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "emergencyAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "EMERGENCY INFO"
        onBack: face.back()
    }

    ListView {
        id: list
        objectName: "emergencyLocations"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        clip: true
        spacing: 10
        model: face.loaded ? face.locations : null
        // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
        // qmllint disable unqualified
        header: AppText {
            width: list.width
            height: implicitHeight + Theme.spacingM
            text: "SELECT ADDRESS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        delegate: LocationTile {
            width: list.width
            onSelected: face.select(index)
            onEditRequested: face.edit(index)
            onDeleteRequested: face.remove(index)
        }
        footer: Item {
            width: list.width
            height: face.canAdd ? addButton.height + Theme.spacingL : 0
            AppButton {
                id: addButton
                objectName: "addNewAddress"
                visible: face.canAdd
                y: Theme.spacingL
                width: parent.width
                text: "Add New Address"
                onTapped: face.addNew()
            }
        }
        // qmllint enable unqualified
    }

    Spinner {
        objectName: "emergencyLoading"
        anchors.centerIn: parent
        visible: !face.loaded
        size: 32
    }

    // While a new active address is being saved nothing else can be done.
    Rectangle {
        objectName: "emergencySaving"
        anchors.fill: parent
        visible: face.busy
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
        }
        Spinner {
            anchors.centerIn: parent
            size: 32
            color: Theme.textOnBrand
        }
    }
}
