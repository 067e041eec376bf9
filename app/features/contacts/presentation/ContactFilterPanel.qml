// The slide-up "FILTER CONTACTS" panel: the type, entity and creator choices of the contact
// list, shown as chips; Reset, Apply and Cancel. A failed entity load shows its error with Retry.
// Everything comes from the ContactFilter face, which owns the panel's choices until Apply.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: panel
    objectName: "contactFilterPanel"
    color: Theme.surface

    ContactFilter {
        id: filter
    }

    AppButton {
        objectName: "contactFilterReset"
        visible: filter.hasSelection
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        y: Theme.spacingS
        kind: "secondary"
        text: "Reset"
        Accessible.name: "Reset"
        onTapped: filter.reset()
    }

    Spinner {
        objectName: "contactFilterSpinner"
        visible: filter.status === ListStatus.Loading
        anchors.centerIn: parent
        size: 32
    }

    Column {
        objectName: "contactFilterError"
        visible: filter.status === ListStatus.Error
        anchors.centerIn: parent
        spacing: Theme.spacingM
        AppText {
            objectName: "contactFilterErrorText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: filter.errorText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "contactFilterRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            Accessible.name: "Retry"
            onTapped: filter.retry()
        }
    }

    Flickable {
        objectName: "contactFilterBody"
        visible: filter.status === ListStatus.List
        anchors.top: parent.top
        anchors.topMargin: 56
        anchors.bottom: buttons.top
        width: parent.width
        contentHeight: sections.implicitHeight + Theme.spacingXl
        clip: true
        Column {
            id: sections
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM

            AppText {
                text: "TYPE"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
            AppDropdown {
                objectName: "contactFilterType"
                z: 3
                width: parent.width
                options: filter.typeOptions
                placeholder: "Select a Type"
                onChosen: index => filter.chooseType(index)
            }
            FilterChips {
                prefix: "contactFilterTypeChip_"
                names: filter.selectedTypes
                onRemoved: index => filter.removeType(index)
            }

            AppText {
                visible: filter.entitySectionShown
                text: "ENTITY"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
            AppDropdown {
                objectName: "contactFilterEntity"
                visible: filter.entitySectionShown
                z: 2
                width: parent.width
                enabled: filter.entityAllowed
                opacity: enabled ? 1 : 0.6
                options: filter.entityOptions
                placeholder: filter.entityAllowed ? "Select an entity" : "Entity filter not allowed for type Private or Shared"
                onChosen: index => filter.chooseEntity(index)
            }
            FilterChips {
                visible: filter.entitySectionShown
                prefix: "contactFilterEntityChip_"
                names: filter.selectedEntities
                colours: filter.entityColours
                onRemoved: index => filter.removeEntity(index)
            }

            AppText {
                text: "CREATED BY"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.textSecondary
            }
            AppDropdown {
                objectName: "contactFilterUser"
                z: 1
                width: parent.width
                enabled: filter.userAllowed
                opacity: enabled ? 1 : 0.6
                options: filter.userOptions
                placeholder: filter.userAllowed ? "Select a user" : filter.userDisabledText
                onChosen: index => filter.chooseUser(index)
            }
            FilterChips {
                prefix: "contactFilterUserChip_"
                names: filter.selectedUsers
                onRemoved: index => filter.removeUser(index)
            }
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        AppButton {
            objectName: "contactFilterApply"
            width: (parent.width - Theme.spacingM) / 2
            text: "Apply"
            Accessible.name: "Apply"
            enabled: filter.hasSelection
            onTapped: filter.apply()
        }
        AppButton {
            objectName: "contactFilterCancel"
            width: (parent.width - Theme.spacingM) / 2
            kind: "secondary"
            text: "Cancel"
            Accessible.name: "Cancel"
            onTapped: filter.cancel()
        }
    }
}
