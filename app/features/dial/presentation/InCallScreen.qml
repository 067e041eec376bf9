// The screen of a call that is up: the status bar, the caller section, the action grid (or the
// keypad for touch tones, a supervisor's mode buttons, or "Leaving a voicemail…" for a call to
// a voicemail box) and the
// hang-up row, with the recording-consent banner above them while consent is asked, and DROP
// VOICEMAIL under the hang-up row when the call can take a voicemail drop (its picker opens over
// the screen). Required: call (the page's CallFace). Optional: connecting (the form the
// connecting screen shows behind its avatar: the caller's avatar slot left empty, the hang-up
// ends the call being set up). Read: avatarSlot, lingering.
import QtQuick
import Vennari.Kit
import Vennari.Dial
import Vennari.Voicemail

Rectangle {
    id: screen
    required property CallFace call
    property bool keypadShown: false
    // The controls came in once on this screen: made again, they show at once.
    property bool controlsCameIn: false
    property bool connecting: false
    readonly property Item avatarSlot: caller.avatarSlot
    // Where the status bar and the caller section end: a card over the window (the desk phone's)
    // starts below them instead of over the caller's name.
    readonly property real controlsBottom: top.y + top.height
    // The controls are fading out as another tab is chosen: the page stays until they are out.
    // The loaded body's type is not known to the linter.
    // qmllint disable
    readonly property bool lingering: body.item !== null && body.item.fadingOut === true
    // qmllint enable

    objectName: "inCallScreen"
    color: Theme.surfaceDark

    RecordingFace {
        id: recordingFace
    }
    SupervisorFace {
        id: supervisorFace
    }
    VoicemailDropPicker {
        id: dropPicker
    }

    Column {
        id: top
        objectName: "inCallTop"
        width: parent.width
        ConsentBanner {
            width: parent.width
            recording: recordingFace
        }
        CallStatusBar {
            width: parent.width
            label: screen.call.statusText
            timerText: screen.call.timerText
            showRecBadge: recordingFace.recBadge && screen.call.body !== CallFace.Voicemail
            consent: screen.call.body === CallFace.Voicemail ? CallFace.NoConsent : recordingFace.consentBadge
            online: recordingFace.online
            held: screen.call.onHold
        }
        CallerSection {
            id: caller
            width: parent.width
            connecting: screen.connecting
            hideAvatarSlot: screen.connecting
            call: screen.call
        }
        HeldCallBar {
            width: parent.width
            visible: !screen.connecting && screen.call.heldCallName !== ""
            name: screen.call.heldCallName
            onTapped: screen.call.swapToHeldCall()
        }
        AppText {
            objectName: "recordingFailure"
            visible: text !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: recordingFace.failureText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.danger
        }
    }

    Loader {
        id: body
        anchors.top: top.bottom
        anchors.topMargin: Theme.spacingL
        anchors.bottom: hangup.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        sourceComponent: screen.call.body === CallFace.Voicemail ? voicemailBody : (supervisorFace.active ? modes : (screen.keypadShown ? tones : grid))
    }

    HangupVoicemailRow {
        id: hangup
        anchors.bottom: dropVoicemail.top
        anchors.horizontalCenter: parent.horizontalCenter
        completeTransfer: !screen.connecting && screen.call.canCompleteTransfer
        merge: !screen.connecting && screen.call.canMerge
        onHangUp: screen.connecting ? screen.call.endConnecting() : screen.call.hangUp()
        onCompleteTransferTapped: screen.call.completeTransfer()
        onMergeTapped: screen.call.merge()
    }

    // A plan without voicemail drop greys it; a tap then gives the plan notice.
    PlanRestricted {
        id: dropVoicemail
        objectName: "dropVoicemail"
        restricted: dropPicker.planRestricted
        feature: "voicemailDrop"
        label: "Drop voicemail - plan restricted"
        visible: !screen.connecting && screen.call.showVMDropButton && dropPicker.featureEnabled
        anchors.bottom: parent.bottom
        anchors.bottomMargin: visible ? Theme.spacingM : 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: dropLabel.implicitWidth + 2 * Theme.spacingL
        height: visible ? 32 : 0
        Rectangle {
            objectName: "dropVoicemailButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Drop voicemail"
            Accessible.onPressAction: dropPicker.show(screen.call.dropCallId)
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.textMutedDark
            AppText {
                id: dropLabel
                anchors.centerIn: parent
                text: "DROP VOICEMAIL"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.letterSpacing: 1
                color: Theme.textOnDark
            }
            MouseArea {
                anchors.fill: parent
                // Qt 6.4's type files lack the Qt namespace's cursor enums.
                // qmllint disable
                cursorShape: Qt.PointingHandCursor
                // qmllint enable
                onClicked: dropPicker.show(screen.call.dropCallId)
            }
        }
    }
    // "SELECT VM TO DROP" over the whole screen while the drop state holder has it open.
    VoicemailDropSheet {
        face: dropPicker
    }

    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    // The shown party's VIEW CONTACT or COLLEAGUE DETAILS sheet, over the whole screen.
    Loader {
        objectName: "callContactSheetLoader"
        active: screen.call.contactSheetShown
        anchors.fill: parent
        z: 10
        sourceComponent: screen.call.contactSheetKind === CallFace.ContactSheetColleague ? colleagueSheet : contactSheet
    }
    Component {
        id: contactSheet
        CallContactPanel {
            onClosed: screen.call.closeContactSheet()
        }
    }
    Component {
        id: colleagueSheet
        CallTeammatePanel {
            onClosed: screen.call.closeContactSheet()
        }
    }

    Component {
        id: grid
        InCallControlsFade {
            shownBefore: screen.controlsCameIn
            onKeypadTab: screen.call.keypadTabSelected
            onCameIn: screen.controlsCameIn = true
            ActionGrid {
                anchors.bottom: parent.bottom
                width: parent.width
                maxHeight: parent.height
                call: screen.call
                recording: recordingFace
                onKeypadTapped: screen.keypadShown = true
            }
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: tones
        Item {
            id: tonePad
            objectName: "inCallTonePad"
            // Typed digits, "*" and "#" go out as tones too, without a click on the pad first.
            // A hidden pad (under a page pushed over the shell) lets the focus go, or what is
            // typed on that page would go out as tones.
            focus: true
            Component.onCompleted: tonePad.forceActiveFocus()
            onVisibleChanged: {
                if (visible)
                    tonePad.forceActiveFocus();
                else
                    tonePad.focus = false;
            }
            Keys.onPressed: event => {
                if (event.text.length === 1 && "0123456789*#".indexOf(event.text) >= 0) {
                    screen.call.sendTone(event.text);
                    event.accepted = true;
                }
            }
            AppText {
                objectName: "tonesSent"
                anchors.bottom: tonePadKeys.top
                anchors.bottomMargin: Theme.spacingS
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideLeft
                text: screen.call.tonesSent
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                color: Theme.textOnDark
            }
            KeypadWidget {
                id: tonePadKeys
                anchors.centerIn: parent
                keySize: 60
                dark: true
                onKeyPressed: key => screen.call.sendTone(key)
            }
            AppText {
                objectName: "hideKeypad"
                Accessible.role: Accessible.Button
                Accessible.name: "Hide keypad"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: "HIDE"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.letterSpacing: 1
                color: Theme.textMutedDark
                MouseArea {
                    anchors.fill: parent
                    onClicked: screen.keypadShown = false
                    // Qt 6.4's type files lack the Qt namespace's cursor enums.
                    // qmllint disable
                    cursorShape: Qt.PointingHandCursor
                    // qmllint enable
                    // qmllint disable unqualified
                }
            }
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: modes
        Item {
            MwbModeBar {
                anchors.bottom: parent.bottom
                width: parent.width
                supervisor: supervisorFace
            }
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: voicemailBody
        Item {
            AppText {
                objectName: "leavingVoicemail"
                anchors.centerIn: parent
                text: "Leaving a voicemail…"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                color: Theme.textOnDark
            }
        }
    }
    // qmllint enable unqualified
}
