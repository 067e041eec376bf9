// The slide-up "FILTER COLLEAGUES" panel: the team and role choices of the colleagues list,
// shown as chips; Reset, Apply and Cancel. Everything comes from the TeamFilter face, which
// owns the panel's choices until Apply.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: panel
    objectName: "teamFilterPanel"
    color: Theme.surface

    TeamFilter {
        id: filter
    }

    AppButton {
        objectName: "teamFilterReset"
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
        objectName: "teamFilterSpinner"
        visible: filter.status === ListStatus.Loading
        anchors.centerIn: parent
        size: 32
    }

    AppText {
        objectName: "teamFilterError"
        visible: filter.status === ListStatus.Error
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: filter.errorText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    Column {
        objectName: "teamFilterBody"
        visible: filter.status === ListStatus.List
        anchors.top: parent.top
        anchors.topMargin: 56
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM

        AppText {
            text: "FILTER BY TEAM"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        AppDropdown {
            objectName: "teamFilterTeam"
            z: 2
            width: parent.width
            options: filter.teamOptions
            placeholder: "Select a team"
            onChosen: index => filter.chooseTeam(index)
        }
        FilterChips {
            prefix: "teamFilterTeamChip_"
            names: filter.selectedTeams
            onRemoved: index => filter.removeTeam(index)
        }
        AppText {
            text: "FILTER BY ROLE"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        AppDropdown {
            objectName: "teamFilterRole"
            z: 1
            width: parent.width
            options: filter.roleOptions
            placeholder: "Select a role"
            onChosen: index => filter.chooseRole(index)
        }
        FilterChips {
            prefix: "teamFilterRoleChip_"
            names: filter.selectedRoles
            onRemoved: index => filter.removeRole(index)
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        AppButton {
            objectName: "teamFilterApply"
            width: (parent.width - Theme.spacingM) / 2
            text: "Apply"
            Accessible.name: "Apply"
            enabled: filter.hasSelection
            onTapped: filter.apply()
        }
        AppButton {
            objectName: "teamFilterCancel"
            width: (parent.width - Theme.spacingM) / 2
            kind: "secondary"
            text: "Cancel"
            Accessible.name: "Cancel"
            onTapped: filter.cancel()
        }
    }
}
