// A supervisor's session controls on the in-call screen: MONITOR (listen only), WHISPER (speak
// to the agent) and BARGE (speak to both), the current mode lit. A tap asks the service for the
// mode; the screen redraws once the service accepted it. Required: supervisor (the screen's
// SupervisorFace).
import QtQuick
import Vennari.Dial

Row {
    id: bar
    required property SupervisorFace supervisor

    objectName: "mwbModeBar"
    spacing: 2

    Repeater {
        model: [
            {
                "mode": SupervisorFace.Monitor,
                "label": "MONITOR",
                "icon": "audio"
            },
            {
                "mode": SupervisorFace.Whisper,
                "label": "WHISPER",
                "icon": "messages"
            },
            {
                "mode": SupervisorFace.Barge,
                "label": "BARGE",
                "icon": "phone"
            }
        ]
        // qmllint disable unqualified
        delegate: ActionTile {
            required property var modelData
            objectName: "mwbMode_" + modelData.label
            width: (bar.width - 2 * bar.spacing) / 3
            icon: modelData.icon
            label: modelData.label
            active: bar.supervisor.mode === modelData.mode
            onTapped: bar.supervisor.switchMode(modelData.mode)
        }
        // qmllint enable unqualified
    }
}
