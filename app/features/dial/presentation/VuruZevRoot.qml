// The KEYPAD page: the dial pad while no call is set up or up, else the call view of the call
// state holder's state, with the recording-consent question over the views that lack one.
// Which body shows, and everything on it, comes from the call face.
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: page
    readonly property bool dark: face.dark
    // The bottom of the controls at the top of the body shown (the dial pad's number lines).
    // The loaded view's type is not known to the linter.
    // qmllint disable
    readonly property real controlsBottom: body.item !== null && body.item.controlsBottom !== undefined ? body.item.controlsBottom : 0
    // The call's controls are still fading out as another tab is chosen: the page stays till then.
    readonly property bool lingering: body.item !== null && body.item.lingering === true
    // qmllint enable
    objectName: "vuruZevRoot"
    color: face.dark ? Theme.surfaceDark : Theme.surface

    CallFace {
        id: face
    }

    // The consent question over the call views that have no banner of their own (the in-call
    // screen has one in its header): the dial pad too, where a desk-phone agent usually is.
    RecordingFace {
        id: recordingFace
    }
    Loader {
        objectName: "pageConsentBannerLoader"
        active: face.body !== CallFace.InCall && face.body !== CallFace.Voicemail
        z: 5
        width: parent.width
        // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: ConsentBanner {
            width: page.width
            recording: recordingFace
        }
        // qmllint enable unqualified
    }

    Loader {
        id: body
        objectName: "callBody"
        anchors.fill: parent
        sourceComponent: {
            switch (face.body) {
            case CallFace.Connecting:
            case CallFace.DeskPhoneConnecting:
                return connecting;
            case CallFace.InCall:
            case CallFace.Voicemail:
                return inCall;
            case CallFace.InboundWhileInCall:
                return waiting;
            default:
                return dialPad;
            }
        }
    }

    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: dialPad
        DialPadView {
            call: face
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: connecting
        ConnectingCallView {
            call: face
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: inCall
        InCallScreen {
            call: face
        }
    }
    // qmllint enable unqualified
    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: waiting
        InboundWhileInCallView {
            call: face
        }
    }
    // qmllint enable unqualified
}
