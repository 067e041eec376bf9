// The in-call controls: three rows of three tiles in the order MUTE, HOLD, KEYPAD, RECORD,
// ADD TO CALL, TRANSFER, NOTES, AUDIO, AI ASSIST. ADD TO CALL, TRANSFER, NOTES, AUDIO and
// AI ASSIST open the home screen's panel of the shown call; a tile whose panel the home screen
// does not have is left out. KEYPAD opens the keypad panel, or asks the screen for its own
// keypad when there is none. Required: call (the page's CallFace). Optional: recording (the
// screen's RecordingFace; without it RECORD is disabled). Signal: keypadTapped.
import QtQuick
import Vennari.Dial

Grid {
    id: grid
    required property CallFace call
    property RecordingFace recording: null
    signal keypadTapped

    objectName: "actionGrid"
    columns: 3
    rowSpacing: 2
    columnSpacing: 2
    readonly property real tileWidth: (width - 2 * columnSpacing) / 3

    ActionTile {
        objectName: "actionMute"
        width: grid.tileWidth
        icon: "mute"
        label: "MUTE"
        active: grid.call.muted
        onTapped: grid.call.toggleMute()
    }
    ActionTile {
        objectName: "actionHold"
        width: grid.tileWidth
        icon: "hold"
        label: "HOLD"
        active: grid.call.held
        onTapped: grid.call.toggleHold()
    }
    ActionTile {
        objectName: "actionKeypad"
        width: grid.tileWidth
        icon: "keypad"
        label: "KEYPAD"
        onTapped: if (!grid.call.openKeypad())
            grid.keypadTapped()
    }
    ActionTile {
        objectName: "actionRecord"
        width: grid.tileWidth
        icon: "record"
        label: "RECORD"
        active: grid.recording ? grid.recording.tileActive : false
        disabled: !(grid.recording && grid.recording.tileEnabled)
        onTapped: grid.recording.tapRecord()
    }
    ActionTile {
        objectName: "actionAddToCall"
        width: grid.tileWidth
        icon: "add"
        label: "ADD TO CALL"
        disabled: !grid.call.canAddOrTransfer
        onTapped: grid.call.openAdd2Call()
    }
    ActionTile {
        objectName: "actionTransfer"
        width: grid.tileWidth
        icon: "transfer"
        label: "TRANSFER"
        disabled: !grid.call.canAddOrTransfer
        onTapped: grid.call.openTransfer()
    }
    ActionTile {
        objectName: "actionNotes"
        width: grid.tileWidth
        icon: "notes"
        label: "NOTES"
        visible: grid.call.hasNotesPanel
        onTapped: grid.call.openNotes()
    }
    ActionTile {
        objectName: "actionAudio"
        width: grid.tileWidth
        icon: "audio"
        label: "AUDIO"
        visible: grid.call.hasAudioPanel
        onTapped: grid.call.openAudioSettings()
    }
    ActionTile {
        objectName: "actionAiAssist"
        width: grid.tileWidth
        icon: "spark"
        label: "AI ASSIST"
        visible: grid.call.hasAiAssistPanel
        onTapped: grid.call.openAiAssist()
    }
}
