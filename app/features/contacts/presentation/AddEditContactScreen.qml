// The add/edit contact page: the sharing choice, the name, the three phones with their
// countries, e-mail, company, department, the address and the country, then Save and Cancel.
// The ContactForm face reads what the route asks for and decides every outcome; this view shows
// its dialogs (an exact duplicate, similar contacts) and covers the form while a save runs.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "addEditContactScreen"
    color: Theme.surface

    ContactForm {
        id: form
    }

    CAppBar {
        id: bar
        objectName: "contactFormAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: form.title
        onBack: form.cancel()
    }

    Flickable {
        id: scroller
        objectName: "contactFormFields"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        contentHeight: fields.implicitHeight + 2 * Theme.spacingL + 320
        clip: true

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

            Column {
                width: parent.width
                spacing: Theme.spacingXs
                FormLabel {
                    visible: form.sharingShown
                    text: "SHARING"
                }
                AppText {
                    objectName: "contactFormPrivateOnly"
                    visible: !form.sharingShown
                    text: form.kindText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
                Column {
                    visible: form.sharingShown
                    width: parent.width
                    spacing: Theme.spacingS
                    // qmllint disable unqualified
                    Repeater {
                        model: [{ "value": 1, "label": "Private", "icon": "lock" }, { "value": 2, "label": "Share with organization", "icon": "contacts" }]
                        delegate: Rectangle {
                            id: card
                            required property var modelData
                            readonly property bool selected: form.selectedValue === modelData.value
                            readonly property bool usable: modelData.value !== 1 || form.privateEnabled
                            objectName: "contactFormSharing_" + modelData.value
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.label
                            Accessible.checked: selected
                            width: parent.width
                            height: 48
                            radius: Theme.radiusM
                            color: hover.hovered && usable ? Theme.brandSoft : Theme.surface
                            border.width: selected ? 1.5 : 1
                            border.color: selected ? Theme.brand : Theme.border
                            Behavior on border.color {
                                ColorAnimation {
                                    duration: Theme.durationFast
                                }
                            }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: Theme.spacingM
                                spacing: Theme.spacingS
                                Rectangle {
                                    width: 20
                                    height: 20
                                    radius: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: "transparent"
                                    border.width: card.selected ? 2 : 1.5
                                    border.color: !card.usable ? Theme.border : card.selected ? Theme.brand : Theme.textDisabled
                                    Rectangle {
                                        visible: card.selected
                                        anchors.centerIn: parent
                                        width: 10
                                        height: 10
                                        radius: 5
                                        color: card.usable ? Theme.brand : Theme.textDisabled
                                    }
                                }
                                Icon {
                                    name: card.modelData.icon
                                    width: 24
                                    height: 24
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: card.usable ? Theme.textPrimary : Theme.textDisabled
                                }
                                AppText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: card.modelData.label
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSmall
                                    color: card.usable ? Theme.textPrimary : Theme.textDisabled
                                }
                            }
                            Tap {
                                enabled: card.usable
                                onTapped: form.choose(card.modelData.value)
                            }
                            // Qt 6.4's type files lack the Qt namespace's enums.
                            // qmllint disable
                            HoverHandler {
                                id: hover
                                cursorShape: card.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
                            }
                            // qmllint enable
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            ContactTextField {
                objectName: "contactFormTitle"
                width: parent.width
                label: "Title"
                text: form.texts[0]
                onEdited: text => form.edit(0, text)
            }
            ContactTextField {
                objectName: "contactFormFirstName"
                width: parent.width
                label: "First Name"
                mandatory: true
                text: form.texts[1]
                onEdited: text => form.edit(1, text)
            }
            ContactTextField {
                objectName: "contactFormLastName"
                width: parent.width
                label: "Last Name"
                mandatory: true
                text: form.texts[2]
                onEdited: text => form.edit(2, text)
            }
            // qmllint disable unqualified
            Repeater {
                model: ["Primary phone", "Mobile phone", "Other phone"]
                delegate: ContactPhoneField {
                    required property string modelData
                    required property int index
                    objectName: ["contactFormPrimary", "contactFormMobile", "contactFormOther"][index]
                    width: fields.width
                    label: modelData
                    mandatory: index === 0
                    enabled: form.phoneEnabled[index] === true
                    text: form.texts[3 + index]
                    countries: form.countries
                    countryIndex: form.phoneCountries[index]
                    dialCode: form.phoneCodes[index]
                    error: form.phoneErrors[index]
                    onEdited: text => form.edit(3 + index, text)
                    onCountryPicked: choice => form.pickPhoneCountry(index, choice)
                }
            }
            // qmllint enable unqualified
            AppText {
                objectName: "contactFormPhonesFull"
                visible: form.phonesFull
                width: parent.width
                wrapMode: Text.Wrap
                text: "All phone fields are taken: the number was not added."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.danger
            }
            // qmllint disable unqualified
            Repeater {
                model: [{ "field": 6, "label": "Email address", "name": "contactFormEmail" }, { "field": 7, "label": "Company name", "name": "contactFormCompany" }, { "field": 8, "label": "Department", "name": "contactFormDepartment" }, { "field": 9, "label": "Address 1", "name": "contactFormAddress1" }, { "field": 10, "label": "Address 2", "name": "contactFormAddress2" }, { "field": 11, "label": "City", "name": "contactFormCity" }, { "field": 12, "label": "Zip Code", "name": "contactFormZip" }]
                delegate: ContactTextField {
                    required property var modelData
                    objectName: modelData.name
                    width: fields.width
                    label: modelData.label
                    text: form.texts[modelData.field]
                    onEdited: text => form.edit(modelData.field, text)
                }
            }
            // qmllint enable unqualified
            Column {
                width: parent.width
                spacing: Theme.spacingXs
                z: countryChoice.open ? 10 : 0
                FormLabel {
                    text: "COUNTRY"
                }
                AppDropdown {
                    id: countryChoice
                    objectName: "contactFormCountry"
                    width: parent.width
                    options: form.countries
                    currentIndex: form.countryIndex
                    placeholder: "Select country"
                    Accessible.name: "Country"
                    onChosen: index => form.pickCountry(index)
                }
            }
        }
    }

    Rectangle {
        id: footer
        objectName: "contactFormFooter"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 64
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            AppButton {
                objectName: "contactFormCancel"
                kind: "secondary"
                text: "Cancel"
                Accessible.name: "Cancel button"
                onTapped: form.cancel()
            }
            AppButton {
                objectName: "contactFormSave"
                text: "Save"
                enabled: form.canSave
                Accessible.name: "Save button"
                onTapped: form.save()
            }
        }
    }

    // The form and its buttons are covered while a save runs; the bar stays usable.
    Rectangle {
        objectName: "contactFormBusy"
        visible: form.busy
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
        }
        Spinner {
            anchors.centerIn: parent
            size: 32
        }
    }

    // The outcome dialogs: an exact duplicate (Ok), similar contacts (review or cancel).
    Rectangle {
        objectName: "contactFormDialogScrim"
        visible: form.dialog !== ContactForm.NoMatch
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: form.closeDialog()
        }
        Rectangle {
            objectName: form.dialog === ContactForm.ExactMatch ? "contactFormExactDialog" : "contactFormPartialDialog"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 340)
            height: dialogBody.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            MouseArea {
                anchors.fill: parent
            }
            Column {
                id: dialogBody
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingL
                AppText {
                    width: parent.width
                    text: form.dialog === ContactForm.ExactMatch ? "A contact with same First Name, Last Name and phone number already exists. Cannot create duplicate contact." : "Similar contacts exist..."
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "contactFormDialogOk"
                        visible: form.dialog === ContactForm.ExactMatch
                        text: "Ok"
                        Accessible.name: "Ok button"
                        onTapped: form.closeDialog()
                    }
                    AppButton {
                        objectName: "contactFormDialogCancel"
                        visible: form.dialog === ContactForm.PartialMatch
                        kind: "secondary"
                        text: "Cancel"
                        Accessible.name: "Cancel button"
                        onTapped: form.closeDialog()
                    }
                    AppButton {
                        objectName: "contactFormReview"
                        visible: form.dialog === ContactForm.PartialMatch && form.canReview
                        text: "Review similar contacts"
                        Accessible.name: "Review similar contacts button"
                        onTapped: form.reviewSimilar()
                    }
                }
            }
        }
    }
}
