// One labelled phone field of the contact form: its country (a choice of the offered countries,
// with the calling code) and the number, which the face puts through the country's mask, and
// what is wrong with the number.
// Required: label, text, countries, countryIndex, dialCode. Optional: mandatory, enabled, error.
// Signals: edited(string text), countryPicked(int index).
import QtQuick
import Vennari.Kit

Column {
    id: field
    required property string label
    required property string text
    required property var countries
    required property int countryIndex
    required property string dialCode
    property bool mandatory: false
    property string error: ""
    signal edited(string text)
    signal countryPicked(int index)

    spacing: Theme.spacingXs
    z: country.open ? 10 : 0

    FormLabel {
        text: field.label.toUpperCase()
        mandatory: field.mandatory
    }
    Row {
        width: parent.width
        spacing: Theme.spacingS
        AppDropdown {
            id: country
            objectName: field.objectName + "Country"
            width: Math.max(164, field.width * 0.45)
            enabled: field.enabled
            options: field.countries
            currentIndex: field.countryIndex
            placeholder: field.dialCode.length > 0 ? field.dialCode : "Country"
            Accessible.name: field.label + " country"
            onChosen: index => field.countryPicked(index)
        }
        Rectangle {
            width: parent.width - country.width - parent.spacing
            height: 40
            radius: Theme.radiusS
            color: field.enabled ? Theme.surface : Theme.surfaceMuted
            border.width: 1
            border.color: field.error.length > 0 ? Theme.danger
                        : input.activeFocus ? Theme.brand : Theme.border
            TextInput {
                id: input
                objectName: field.objectName + "Input"
                Accessible.role: Accessible.EditableText
                Accessible.name: field.label
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingM
                anchors.rightMargin: Theme.spacingM
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                enabled: field.enabled
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: field.enabled ? Theme.textPrimary : Theme.textDisabled
                text: field.text
                onTextEdited: field.edited(text)
                AppText {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: input.text.length === 0
                    text: field.dialCode
                    font: input.font
                    color: Theme.textSecondary
                }
            }
        }
    }
    AppText {
        objectName: field.objectName + "Error"
        visible: field.error.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: field.error
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.danger
    }
}
