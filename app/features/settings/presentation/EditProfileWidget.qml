// The profile editor in its sheet: the picture, first and last name, the locale, and "Save",
// which sends them to the service; the sheet closes once the service has taken them, and says so when it
// has not.
// Required: profile (the page's Profile face).
import QtQuick
import Vennari.Kit
import Vennari.Settings

Rectangle {
    id: editor
    required property Profile profile

    objectName: "editProfileWidget"
    color: Theme.surface
    radius: 20
    // Square at the bottom: only the top corners are rounded.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 20
        color: Theme.surface
    }
    // Taps on the sheet stay on it.
    MouseArea {
        anchors.fill: parent
    }

    Column {
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        spacing: Theme.spacingL

        AppbarNavigateModal {
            objectName: "editProfileHeader"
            width: parent.width
            title: "EDIT PROFILE"
            actionLabel: "Save"
            loading: editor.profile.saving
            onBack: editor.profile.closeEditor()
            onAction: editor.profile.save(firstName.text, lastName.text)
        }

        AppText {
            objectName: "profileSaveError"
            visible: editor.profile.error.length > 0
            width: parent.width
            text: editor.profile.error
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.danger
        }

        Rectangle {
            id: pictureBox
            objectName: "profilePictureBox"
            Accessible.role: Accessible.Button
            Accessible.name: "Photo edit"
            visible: editor.profile.canPickPicture
            anchors.horizontalCenter: parent.horizontalCenter
            width: 164
            height: 164
            radius: Theme.radiusL
            color: Theme.brandSoft
            clip: true

            Image {
                id: picture
                objectName: "profilePicture"
                anchors.fill: parent
                visible: editor.profile.editorPicture.length > 0
                source: editor.profile.editorPicture
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Rectangle {
                visible: picture.visible
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 28
                color: Theme.surfaceDark
                opacity: 0.8
                AppText {
                    anchors.centerIn: parent
                    text: "EDIT"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                    color: Theme.textOnDark
                }
            }
            Rectangle {
                visible: !picture.visible
                anchors.centerIn: parent
                width: 150
                height: 150
                radius: Theme.radiusM
                color: "transparent"
                border.width: 2
                border.color: Theme.brand
                Icon {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    name: "add"
                    color: Theme.brand
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: editor.profile.pickPicture()
            }
        }

        NameField {
            id: firstName
            objectName: "firstNameInput"
            hint: "First name"
            accessibleName: "First name input"
            initial: editor.profile.firstName
        }
        NameField {
            id: lastName
            objectName: "lastNameInput"
            hint: "Last name"
            accessibleName: "Last name input"
            initial: editor.profile.lastName
        }

        FormLabel {
            text: "LOCALE"
        }
        AppDropdown {
            objectName: "localeDropdown"
            width: parent.width
            placeholder: "Locale"
            options: editor.profile.localeOptions
            currentIndex: editor.profile.localeIndex
            onChosen: index => editor.profile.chooseLocale(index)
        }
    }

    component NameField: Rectangle {
        id: field
        required property string hint
        required property string accessibleName
        required property string initial
        property alias text: input.text
        width: parent.width
        height: 48
        radius: Theme.radiusM
        color: Theme.surface
        border.width: 1
        border.color: input.activeFocus ? Theme.brand : Theme.border
        TextInput {
            id: input
            objectName: field.objectName + "Text"
            Accessible.role: Accessible.EditableText
            Accessible.name: field.accessibleName
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingM
            anchors.rightMargin: Theme.spacingM
            verticalAlignment: TextInput.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            clip: true
            // Filled once when the editor opens; what is typed stays through a refused save.
            Component.onCompleted: text = field.initial
            AppText {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: field.hint
                font: input.font
                color: Theme.textDisabled
            }
        }
    }
}
