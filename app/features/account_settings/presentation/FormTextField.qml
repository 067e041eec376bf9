// One labelled text field of the emergency address form, with its check's message under it.
// Required: label, text, hint, error. Optional: mandatory, numeric. Signal: edited(string text).
import QtQuick
import Vennari.Kit

Column {
    id: field
    required property string label
    required property string text
    required property string hint
    required property string error
    property bool mandatory: false
    property bool numeric: false
    signal edited(string text)

    spacing: Theme.spacingXs

    FormLabel {
        text: field.label.toUpperCase()
        mandatory: field.mandatory
    }
    Rectangle {
        width: parent.width
        height: 48
        radius: Theme.radiusS
        color: Theme.surface
        border.width: 1
        border.color: field.error.length > 0 ? Theme.danger : input.activeFocus ? Theme.brand : Theme.border
        TextInput {
            id: input
            objectName: field.objectName + "Input"
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingL
            anchors.rightMargin: Theme.spacingL
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
            // qmllint disable
            inputMethodHints: field.numeric ? Qt.ImhDigitsOnly : Qt.ImhNone
            // qmllint enable
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            text: field.text
            onTextEdited: field.edited(text)
            AppText {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: field.hint
                elide: Text.ElideRight
                font: input.font
                color: Theme.textSecondary
            }
        }
    }
    AppText {
        objectName: field.objectName + "Error"
        visible: field.error.length > 0
        text: field.error
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.danger
    }
}
