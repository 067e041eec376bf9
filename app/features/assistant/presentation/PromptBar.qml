// The input bar under the conversation: a box of one to four lines (36 to 92 px high, longer
// text scrolls inside it) of at most 500 characters with the phase's hint, and the send button,
// dimmed and deaf while an answer is on its way. Enter sends; Shift+Enter breaks the line.
// While the slash menu shows, Up and Down move its highlight, Escape hides it and Enter or Tab
// take its highlighted command. Required: hint, busy, menuVisible.
import QtQuick
import Vennari.Kit

Rectangle {
    id: bar
    required property string hint
    required property bool busy
    required property bool menuVisible
    signal submitted(string text)
    signal edited(string text)
    signal inputFocused(bool focused)
    signal menuMoved(int step)
    signal menuHidden
    signal menuTaken(string text)

    // A chip's prompt, put into the input with the caret at its end.
    function stage(text) {
        input.text = text;
        input.cursorPosition = input.length;
        input.forceActiveFocus();
    }
    // The text the input holds next, with the caret at its end.
    function set(text) {
        if (input.text === text)
            return;
        input.text = text;
        input.cursorPosition = input.length;
        bar.edited(input.text);
    }
    readonly property string text: input.text

    height: box.height + 24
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
        height: Math.max(36, Math.min(92, input.contentHeight + 16))
        radius: Theme.radiusM
        color: input.activeFocus ? Theme.surface : Theme.surfaceMuted
        border.width: 1
        border.color: input.activeFocus ? Theme.assistantViolet : Theme.border
        Behavior on border.color {
            ColorAnimation {
                duration: Theme.durationFast
            }
        }
        Flickable {
            id: scroll
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingM
            anchors.rightMargin: Theme.spacingM
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            clip: true
            contentWidth: width
            contentHeight: input.contentHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: input.contentHeight > height
            TextEdit {
                id: input
                objectName: "insightsInput"
                Accessible.role: Accessible.EditableText
                Accessible.name: bar.hint
                width: scroll.width
                height: Math.max(scroll.height, contentHeight)
                verticalAlignment: TextEdit.AlignVCenter
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
                selectByMouse: true
                // At most 500 characters: a longer text (typed or pasted) is cut.
                onTextChanged: {
                    if (input.length > 500) {
                        input.remove(500, input.length);
                        input.cursorPosition = input.length;
                    }
                    if (input.activeFocus)
                        bar.edited(input.text);
                }
                // The caret stays in view as the text outgrows the box.
                // qmllint disable
                onCursorRectangleChanged: {
                    if (input.cursorRectangle.y < scroll.contentY)
                        scroll.contentY = input.cursorRectangle.y;
                    else if (input.cursorRectangle.y + input.cursorRectangle.height > scroll.contentY + scroll.height)
                        scroll.contentY = input.cursorRectangle.y + input.cursorRectangle.height - scroll.height;
                }
                // qmllint enable
                onActiveFocusChanged: bar.inputFocused(input.activeFocus)
                Keys.onPressed: event => {
                    const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter;
                    if (bar.menuVisible) {
                        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
                            bar.menuMoved(event.key === Qt.Key_Down ? 1 : -1);
                            event.accepted = true;
                            return;
                        } else if (event.key === Qt.Key_Escape) {
                            bar.menuHidden();
                            event.accepted = true;
                            return;
                        } else if (event.key === Qt.Key_Tab) {
                            bar.menuTaken(input.text);
                            event.accepted = true;
                            return;
                        }
                    }
                    if (enter && !(event.modifiers & Qt.ShiftModifier)) {
                        bar.submitted(input.text);
                        event.accepted = true;
                    }
                }
            }
        }
        AppText {
            objectName: "insightsHint"
            visible: input.text.length === 0
            anchors.fill: scroll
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
