// One labelled text field of the contact form.
// Required: label, text. Optional: mandatory, enabled. Signal: edited(string text).
import QtQuick
import Vennari.Kit

Column {
    id: field
    required property string label
    required property string text
    property bool mandatory: false
    signal edited(string text)

    spacing: Theme.spacingXs

    FormLabel {
        text: field.label.toUpperCase()
        mandatory: field.mandatory
    }
    Rectangle {
        width: parent.width
        height: 44
        radius: Theme.radiusS
        color: field.enabled ? Theme.surface : Theme.surfaceMuted
        border.width: 1
        border.color: input.activeFocus ? Theme.brand : Theme.border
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
        }
    }
}
