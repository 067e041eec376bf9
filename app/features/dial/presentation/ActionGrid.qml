// The in-call controls: three rows of three tiles in the order MUTE, HOLD, KEYPAD, RECORD,
// ADD TO CALL, TRANSFER, NOTES, AUDIO, AI ASSIST. ADD TO CALL, TRANSFER, NOTES, AUDIO and
// AI ASSIST open the home screen's panel of the shown call; a tile whose panel the home screen
// does not have is left out. KEYPAD opens the keypad panel, or asks the screen for its own
// keypad when there is none. Required: call (the page's CallFace). Optional: recording (the
// screen's RecordingFace; without it RECORD is disabled), maxHeight (the height offered: the
// gaps shrink to fit it, down to a floor). Signal: keypadTapped.
import QtQuick
import Vennari.Dial

Grid {
    id: grid
    required property CallFace call
    property RecordingFace recording: null
    property real maxHeight: Infinity
    signal keypadTapped

    // Tile padding, icon-to-label gap, row gap.
    readonly property var lengths: grid.call.gridLengths(grid.maxHeight)

    objectName: "actionGrid"
    columns: 3
    rowSpacing: grid.lengths[2]
    columnSpacing: 2
    readonly property real tileWidth: (width - 2 * columnSpacing) / 3

    ActionTile {
        objectName: "actionMute"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "mute"
        label: "MUTE"
        active: grid.call.muted
        onTapped: grid.call.toggleMute()
    }
    ActionTile {
        objectName: "actionHold"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "hold"
        label: "HOLD"
        active: grid.call.held
        onTapped: grid.call.toggleHold()
    }
    ActionTile {
        objectName: "actionKeypad"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "keypad"
        label: "KEYPAD"
        onTapped: if (!grid.call.openKeypad())
            grid.keypadTapped()
    }
    ActionTile {
        objectName: "actionRecord"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "record"
        label: "RECORD"
        active: grid.recording ? grid.recording.tileActive : false
        disabled: !(grid.recording && grid.recording.tileEnabled)
        onTapped: grid.recording.tapRecord()
    }
    ActionTile {
        objectName: "actionAddToCall"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "add"
        label: "ADD TO CALL"
        disabled: !grid.call.canAddOrTransfer
        onTapped: grid.call.openAdd2Call()
    }
    ActionTile {
        objectName: "actionTransfer"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "transfer"
        label: "TRANSFER"
        disabled: !grid.call.canAddOrTransfer
        onTapped: grid.call.openTransfer()
    }
    ActionTile {
        objectName: "actionNotes"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "notes"
        label: "NOTES"
        visible: grid.call.hasNotesPanel
        onTapped: grid.call.openNotes()
    }
    ActionTile {
        objectName: "actionAudio"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "audio"
        label: "AUDIO"
        visible: grid.call.hasAudioPanel
        onTapped: grid.call.openAudioSettings()
    }
    ActionTile {
        objectName: "actionAiAssist"
        width: grid.tileWidth
        padding: grid.lengths[0]
        gap: grid.lengths[1]
        icon: "spark"
        label: "AI ASSIST"
        showSparkDot: true
        visible: grid.call.hasAiAssistPanel
        onTapped: grid.call.openAiAssist()
    }
}
