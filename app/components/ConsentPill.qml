// The caller's answer to the recording-consent question as a small pill: green with a tick for
// consent received, red with a cross for consent declined; hovering names the answer. It grows
// in when it appears. Required: received.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: pill
    required property bool received
    readonly property string answerText: received ? "Consent received" : "Consent declined"

    objectName: "consentPill"
    Accessible.role: Accessible.StaticText
    Accessible.name: answerText
    width: 22
    height: 18
    radius: height / 2
    color: received ? Theme.success : Theme.danger
    scale: 0
    Component.onCompleted: scale = 1
    Behavior on scale {
        NumberAnimation {
            duration: Theme.durationPop
        }
    }

    Icon {
        anchors.centerIn: parent
        width: 12
        height: 12
        name: pill.received ? "check" : "close"
        color: Theme.textOnDark
    }
    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 300
    ToolTip.text: pill.answerText
}
