// The input bar under the conversation: one line of at most 500 characters with the phase's
// hint, and the send button, dimmed and deaf while an answer is on its way. Enter sends too.
// Required: hint, busy.
import QtQuick
import Vennari.Kit

Rectangle {
    id: bar
    required property string hint
    required property bool busy
    signal submitted(string text)
    signal edited(string text)

    // A chip's prompt, put into the input with the caret at its end.
    function stage(text) {
        input.text = text;
        input.cursorPosition = input.length;
        input.forceActiveFocus();
    }
    function clear() {
        input.text = "";
    }

    height: 60
    color: Theme.surface
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }

    Rectangle {
        id: box
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingM
        anchors.right: send.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        height: 36
        radius: Theme.radiusM
        color: input.activeFocus ? Theme.surface : Theme.surfaceMuted
        border.width: 1
        border.color: input.activeFocus ? Theme.assistantViolet : Theme.border
        Behavior on border.color {
            ColorAnimation {
                duration: Theme.durationFast
            }
        }
        TextInput {
            id: input
            objectName: "insightsInput"
            Accessible.role: Accessible.EditableText
            Accessible.name: bar.hint
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingM
            anchors.rightMargin: Theme.spacingM
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            maximumLength: 500
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textPrimary
            selectByMouse: true
            onTextEdited: bar.edited(input.text)
            onAccepted: bar.submitted(input.text)
        }
        Text {
            objectName: "insightsHint"
            visible: input.text.length === 0
            anchors.fill: input
            verticalAlignment: Text.AlignVCenter
            text: bar.hint
            elide: Text.ElideRight
            font: input.font
            color: Theme.textDisabled
        }
    }

    Rectangle {
        id: send
        objectName: "insightsSend"
        Accessible.role: Accessible.Button
        Accessible.name: "Send"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: Theme.radiusM
        opacity: bar.busy ? 0.4 : 1
        scale: sendHover.hovered && !bar.busy ? 1.05 : 1
        Behavior on scale {
            NumberAnimation {
                duration: Theme.durationFast
            }
        }
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Theme.assistantViolet
            }
            GradientStop {
                position: 1
                color: Theme.assistantVioletEnd
            }
        }
        Icon {
            anchors.centerIn: parent
            name: "chevron"
            rotation: -90
            color: Theme.textOnBrand
        }
        MouseArea {
            id: sendHover
            readonly property bool hovered: sendHover.containsMouse
            anchors.fill: parent
            hoverEnabled: true
            // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
            // qmllint disable
            cursorShape: bar.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
            // qmllint enable
            onClicked: {
                if (!bar.busy)
                    bar.submitted(input.text);
            }
        }
    }
}
