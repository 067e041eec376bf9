// The emergency address form: title, callback number, the address lines, city, state, country
// and ZIP code. Save checks every field and saves through the service; Discard leaves it.
import QtQuick
import Vennari.Kit
import Vennari.AccountSettings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "addEditEmergencyAddress"
    color: Theme.surface

    EmergencyForm {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "emergencyFormAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "EMERGENCY INFO"
        onBack: face.back()
    }

    Flickable {
        id: scroller
        objectName: "emergencyFormFields"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        // An open choice's list may reach below the last field: the page scrolls to show it.
        contentHeight: Math.max(fields.implicitHeight, stateChoice.openBottom, countryChoice.openBottom) + 2 * Theme.spacingL
        clip: true

        function reveal(bottom: real) {
            const end = bottom + 2 * Theme.spacingL;
            if (end > contentY + height)
                contentY = end - height;
        }

        // A click outside the fields takes the focus away from them.
        MouseArea {
            width: scroller.width
            height: Math.max(scroller.height, scroller.contentHeight)
            onClicked: page.forceActiveFocus()
        }

        Column {
            id: fields
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL

            FormTextField {
                objectName: "addressTitle"
                width: parent.width
                label: "Address Title"
                mandatory: true
                hint: "Enter title"
                text: face.title
                error: face.titleError
                onEdited: value => face.setText(0, value)
            }

            Column {
                width: parent.width
                spacing: Theme.spacingXs
                visible: face.hasPhoneField
                z: 3
                FormLabel {
                    text: "SELECT PHONE NUMBER"
                    mandatory: true
                }
                PhoneDropdown {
                    objectName: "phoneDropdown"
                    width: parent.width
                    model: face.phones
                    current: face.phoneNumber
                    error: face.phoneError
                    onChosen: index => face.choosePhone(index)
                }
            }

            FormLabel {
                text: "ENTER ADDRESS"
            }

            FormTextField {
                objectName: "address1"
                width: parent.width
                label: "Address Line 1"
                mandatory: true
                hint: "Apartment / Floor / House Number / Street"
                text: face.address1
                error: face.address1Error
                onEdited: value => face.setText(1, value)
            }
            FormTextField {
                objectName: "address2"
                width: parent.width
                label: "Address Line 2"
                hint: "Address Line 2"
                text: face.address2
                error: ""
                onEdited: value => face.setText(2, value)
            }
            FormTextField {
                objectName: "city"
                width: parent.width
                label: "City"
                mandatory: true
                hint: "City"
                text: face.city
                error: face.cityError
                onEdited: value => face.setText(3, value)
            }

            ChoiceField {
                id: stateChoice
                objectName: "stateChoice"
                z: 2
                label: "State"
                options: face.stateNames
                currentIndex: face.stateIndex
                error: face.stateError
                onChosen: index => face.chooseState(index)
            }
            ChoiceField {
                id: countryChoice
                objectName: "countryChoice"
                z: 1
                label: "Country"
                options: face.countryNames
                currentIndex: face.countryIndex
                error: face.countryError
                onChosen: index => face.chooseCountry(index)
            }

            FormTextField {
                objectName: "zipCode"
                width: parent.width
                label: "Zip-Code / Plus 4"
                mandatory: true
                numeric: true
                hint: "Zip-Code / Plus 4"
                text: face.zipCode
                error: face.zipError
                onEdited: value => face.setText(4, value)
            }
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: buttons.implicitHeight + 2 * Theme.spacingL
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            id: buttons
            anchors.centerIn: parent
            spacing: 20
            AppButton {
                objectName: "emergencySave"
                text: "Save"
                onTapped: face.save()
            }
            AppButton {
                objectName: "emergencyDiscard"
                kind: "secondary"
                text: "Discard"
                onTapped: face.discard()
            }
        }
    }

    // The state and country choices, shown only while the form is open for an address.
    component ChoiceField: Column {
        id: choice
        required property string label
        required property var options
        required property int currentIndex
        required property string error
        signal chosen(int index)
        // Where the open list ends, in the fields' column; 0 while closed.
        readonly property real openBottom: choiceDropdown.open ? y + choiceDropdown.y + choiceDropdown.height + 2 + Math.min(options.length, 8) * 36 : 0
        // qmllint disable unqualified
        width: fields.width
        visible: face.choicesShown
        onOpenBottomChanged: {
            if (openBottom > 0)
                scroller.reveal(openBottom);
        }
        // qmllint enable unqualified
        spacing: Theme.spacingXs
        FormLabel {
            text: choice.label.toUpperCase()
            mandatory: true
        }
        AppDropdown {
            id: choiceDropdown
            objectName: choice.objectName + "Dropdown"
            width: parent.width
            options: choice.options
            currentIndex: choice.currentIndex
            placeholder: choice.label
            invalid: choice.error.length > 0
            onChosen: index => choice.chosen(index)
        }
        AppText {
            objectName: choice.objectName + "Error"
            visible: choice.error.length > 0
            text: choice.error
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.danger
        }
    }
}
