// The call settings page: the click-to-call device, auto answer for calls started from a CRM,
// and forwarding of all calls, or only while busy, to an external number; Save sends them to the
// service and leaves once it has taken them.
import QtQuick
import Vennari.Kit
import Vennari.Settings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "callSettingsScreen"
    color: Theme.surfaceMuted

    CallSettings {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "callSettingsAppBar"
        Accessible.name: "btnForwardSettingsBack"
        width: parent.width
        title: "CALL SETTINGS"
        onBack: face.back()
    }

    Flickable {
        id: scroller
        objectName: "callSettingsScroller"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        contentHeight: groups.implicitHeight + 2 * Theme.spacingL
        clip: true
        visible: face.loaded

        Column {
            id: groups
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL

            AppText {
                objectName: "callSettingsError"
                visible: face.error.length > 0
                width: parent.width
                text: face.error
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.danger
            }

            SettingsCard {
                width: parent.width
                z: 3
                FormLabel {
                    text: "SELECT DEVICE FOR CLICK-TO-CALL CALLS"
                }
                AppDropdown {
                    objectName: "c2cDeviceDropdown"
                    width: parent.width
                    options: ["Deskphone", "Softphone"]
                    currentIndex: face.deviceIndex
                    onChosen: index => face.selectDevice(index)
                }
            }

            SettingsCard {
                width: parent.width
                Row {
                    spacing: Theme.spacingXs
                    AppText {
                        text: "Auto-answer click-to-call from CRM"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                        color: Theme.textSecondary
                    }
                    Icon {
                        objectName: "autoAnswerInfo"
                        Accessible.role: Accessible.Graphic
                        Accessible.name: face.autoAnswerTip
                        width: 14
                        height: 14
                        name: "info"
                        color: Theme.textSecondary
                    }
                }
                AppText {
                    objectName: "autoAnswerTip"
                    width: parent.width
                    text: face.autoAnswerTip
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
                SettingsSwitch {
                    objectName: "autoAnswerSwitch"
                    width: parent.width
                    label: "Auto Answer"
                    checked: face.autoAnswerShown
                    changeable: face.autoAnswerChangeable
                    onToggled: value => face.setAutoAnswer(value)
                }
            }

            ForwardGroup {
                objectName: "alwaysForwardGroup"
                z: 2
                title: "Always forward"
                key: "always"
                active: face.alwaysForward
                external: face.alwaysExternal
                numberLabel: face.alwaysLabel
                number: face.alwaysNumber
                numberError: face.alwaysNumberError
                onSwitched: value => face.setAlwaysForward(value)
                onNumberEdited: value => face.setAlwaysNumber(value)
            }

            ForwardGroup {
                objectName: "ifBusyForwardGroup"
                z: 1
                title: "Forward if busy"
                key: "ifBusy"
                active: face.ifBusyForward
                external: face.ifBusyExternal
                numberLabel: face.ifBusyLabel
                number: face.ifBusyNumber
                numberError: face.ifBusyNumberError
                onSwitched: value => face.setIfBusyForward(value)
                onNumberEdited: value => face.setIfBusyNumber(value)
            }

        }
    }

    Rectangle {
        id: footer
        visible: face.loaded
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: buttons.implicitHeight + 2 * Theme.spacingL
        color: Theme.surface
        Column {
            id: buttons
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingS
            AppButton {
                objectName: "callSettingsSave"
                width: parent.width
                text: "Save"
                enabled: face.saveEnabled
                busy: face.saving
                onTapped: face.save()
            }
            AppButton {
                objectName: "callSettingsCancel"
                width: parent.width
                kind: "secondary"
                text: "Cancel"
                onTapped: face.back()
            }
        }
    }

    // One forwarding: its switch, the forward type and, once that is a number, the number it
    // forwards to with what is wrong with it.
    component ForwardGroup: SettingsCard {
        id: group
        required property string title
        required property string key
        required property bool active
        required property bool external
        required property string numberLabel
        required property string number
        required property string numberError
        signal switched(bool value)
        signal numberEdited(string value)
        width: parent.width
        // The field shows the number as the country's mask leaves it.
        onNumberChanged: {
            if (input.text !== group.number)
                input.text = group.number;
        }

        SettingsSwitch {
            objectName: group.key + "ForwardSwitch"
            width: parent.width
            label: group.title
            checked: group.active
            onToggled: value => group.switched(value)
        }
        FormLabel {
            text: "Forward type"
        }
        AppDropdown {
            objectName: group.key + "ForwardType"
            width: parent.width
            enabled: group.active
            options: ["External number"]
            currentIndex: group.external ? 0 : -1
            // qmllint disable unqualified
            onChosen: face.chooseExternalNumber()
            // qmllint enable unqualified
        }
        FormLabel {
            visible: group.external
            text: group.numberLabel
        }
        AppDropdown {
            objectName: group.key + "ForwardCountry"
            visible: group.external
            width: parent.width
            enabled: group.active
            placeholder: "Country"
            // qmllint disable unqualified
            options: face.countryOptions
            currentIndex: face.countryIndex
            onChosen: index => face.chooseCountry(index)
            // qmllint enable unqualified
        }
        Rectangle {
            visible: group.external
            width: parent.width
            height: 44
            radius: Theme.radiusS
            color: group.active ? Theme.surface : Theme.surfaceMuted
            border.width: 1
            border.color: group.numberError.length > 0 ? Theme.danger
                        : input.activeFocus ? Theme.brand : Theme.border
            TextInput {
                id: input
                objectName: group.key + "ForwardNumber"
                Accessible.role: Accessible.EditableText
                Accessible.name: group.title + " number"
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingM
                anchors.rightMargin: Theme.spacingM
                verticalAlignment: TextInput.AlignVCenter
                enabled: group.active
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
                text: group.number
                onTextEdited: group.numberEdited(text)
                AppText {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: input.text.length === 0
                    // qmllint disable unqualified
                    text: face.numberHint
                    // qmllint enable unqualified
                    font: input.font
                    color: Theme.textDisabled
                }
            }
        }
        AppText {
            objectName: group.key + "ForwardNumberError"
            visible: group.external && group.numberError.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: group.numberError
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.danger
        }
    }
}
