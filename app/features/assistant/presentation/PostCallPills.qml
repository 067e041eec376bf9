// A wrapping row of tag pills, each in its row's tone.
// Required: model (rows with the roles text and tone).
import QtQuick
import Vennari.Kit

Flow {
    id: pills
    required property var model
    spacing: 5
    Repeater {
        model: pills.model
        delegate: Rectangle {
            required property string text
            required property string tone
            width: pillText.implicitWidth + 16
            height: pillText.implicitHeight + 6
            radius: 12
            color: Theme.assistantTones[tone].pale
            border.color: Theme.assistantTones[tone].light
            AppText {
                id: pillText
                anchors.centerIn: parent
                text: parent.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Medium
                color: Theme.assistantTones[parent.tone].strong
            }
        }
    }
}
