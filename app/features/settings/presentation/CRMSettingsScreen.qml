// The CRM settings page ("CRM INTEGRATIONS"): whether the CRM contact opens when calling and
// for which directions, notes and categories after a call, and where notes are taken. Every
// change is saved at once; a layer covers the page while the service takes it.
import QtQuick
import Vennari.Kit
import Vennari.Settings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "crmSettingsScreen"
    color: Theme.surfaceMuted

    CrmSettings {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "crmSettingsAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "CRM INTEGRATIONS"
        onBack: face.back()
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: cards.implicitHeight + 2 * Theme.spacingL
        clip: true

        Column {
            id: cards
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL

            SettingsCard {
                width: parent.width
                SettingsSwitch {
                    objectName: "crmDeeplinkSwitch"
                    width: parent.width
                    label: "Open CRM contact when calling"
                    checked: face.openDeeplink
                    onToggled: value => face.setOpenDeeplink(value)
                }
                Caption {
                    text: "The CRM contact will automatically open when receiving an inbound call or making an outbound call from the desktop app"
                }
                Column {
                    objectName: "crmDirections"
                    visible: face.openDeeplink
                    width: parent.width
                    spacing: Theme.spacingS
                    Divider {}
                    FormLabel {
                        text: "Open for"
                    }
                    Caption {
                        text: "Select call direction(s) to open the CRM contact"
                    }
                    ChoiceRow {
                        objectName: "crmInbound"
                        title: "Inbound calls"
                        detail: "Open when receiving a call."
                        marked: face.inbound
                        onChosen: face.flipDirection(true)
                    }
                    ChoiceRow {
                        objectName: "crmOutbound"
                        title: "Outbound calls"
                        detail: "Open when making a call."
                        marked: face.outbound
                        onChosen: face.flipDirection(false)
                    }
                }
            }

            SettingsCard {
                width: parent.width
                SettingsSwitch {
                    objectName: "crmNotesSwitch"
                    width: parent.width
                    label: "Notes and Categories"
                    checked: face.notes
                    onToggled: value => face.setNotes(value)
                }
                Caption {
                    text: "Auto-turn notes and categories after the call ends"
                }
                Divider {}
                FormLabel {
                    text: "Select Location for Notes"
                }
                Caption {
                    text: "Select where you would like to take your notes"
                }
                ChoiceRow {
                    objectName: "crmLocationCrm"
                    title: "CRM"
                    marked: !face.softphoneLocation
                    enabled: face.crmLocationEnabled
                    onChosen: face.chooseLocation(false)
                }
                ChoiceRow {
                    objectName: "crmLocationSoftphone"
                    title: "Softphone"
                    marked: face.softphoneLocation
                    enabled: face.softphoneLocationEnabled
                    onChosen: face.chooseLocation(true)
                }
            }
        }
    }

    Item {
        objectName: "crmSettingsSaving"
        anchors.fill: parent
        visible: face.saving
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
            size: 36
        }
    }

    component Caption: AppText {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        color: Theme.textSecondary
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.border
    }

    // A row of a choice list: marked while chosen; greyed and inert while disabled.
    component ChoiceRow: Rectangle {
        id: choice
        required property string title
        property string detail: ""
        required property bool marked
        signal chosen

        Accessible.role: Accessible.RadioButton
        Accessible.name: choice.title
        Accessible.checked: choice.marked
        width: parent ? parent.width : 0
        height: 48
        radius: Theme.radiusS
        // A pale tint, so the title and the grey line under it stay readable on a marked row.
        color: choice.marked && choice.enabled ? Theme.brandTint : Theme.surface
        border.width: 1
        border.color: choice.marked ? Theme.brand : Theme.border
        opacity: choice.enabled ? 1 : 0.5

        Column {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingM
            anchors.right: mark.left
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                text: choice.title
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
            AppText {
                objectName: "choiceDetail"
                visible: choice.detail.length > 0
                text: choice.detail
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
        }
        Icon {
            id: mark
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: "check"
            color: Theme.brand
            visible: choice.marked
        }
        MouseArea {
            anchors.fill: parent
            onClicked: choice.chosen()
        }
    }
}
