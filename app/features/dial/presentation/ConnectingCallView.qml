// The view of a call being set up. A call ringing in: the party's avatar in the middle with its
// spinning ring and the status pill (CallFace.statusText), the name and number, answer and send
// to voicemail (or ignore). A call going out: the connecting screen that morphs into the in-call screen.
// Required: call (the page's CallFace).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: view
    required property CallFace call
    objectName: "connectingCallView"
    color: Theme.surfaceDark

    Item {
        id: inbound
        anchors.fill: parent
        visible: view.call.incoming

        NoMicrophoneBanner {
            objectName: "noMicrophoneBannerIncoming"
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingL
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 2 * Theme.spacingL
            z: 1
            call: view.call
        }
        Item {
            id: avatarGroup
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height / 2 - height / 2 - 60
            width: 120
            height: 120
            Canvas {
                anchors.fill: parent
                onPaint: {
                    const c = getContext("2d");
                    c.reset();
                    c.strokeStyle = Theme.brand;
                    c.lineWidth = 4;
                    c.lineCap = "round";
                    c.beginPath();
                    c.arc(width / 2, height / 2, width / 2 - 3, 0, Math.PI * 1.4);
                    c.stroke();
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: Theme.durationRing
                    loops: Animation.Infinite
                    running: view.visible
                }
            }
            Avatar {
                objectName: "ringingAvatar"
                anchors.centerIn: parent
                size: 100
                initials: view.call.initials
            }
        }

        Rectangle {
            objectName: "ringingPill"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: avatarGroup.bottom
            anchors.topMargin: 18
            width: pill.implicitWidth + 2 * Theme.spacingL
            height: pill.implicitHeight + Theme.spacingS
            radius: height / 2
            color: Theme.callPill
            border.width: 1
            border.color: Theme.borderDark
            AppText {
                id: pill
                objectName: "ringingStatus"
                anchors.centerIn: parent
                text: view.call.statusText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.letterSpacing: 1
                color: Theme.textOnDark
            }
        }

        Column {
            anchors.top: avatarGroup.bottom
            anchors.topMargin: 18 + 40
            width: parent.width
            spacing: 2
            AppText {
                objectName: "connectingName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.call.displayName
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCallName
                color: Theme.textOnDark
                elide: Text.ElideRight
            }
            AppText {
                objectName: "connectingNumber"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: text.length > 0
                text: view.call.displayNumber
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCallNumber
                color: Theme.textMutedDark
            }
        }

        Row {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingXl
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingXl * 2
            RoundCallButton {
                objectName: "answerCallButton"
                accessibleName: "Answer call button"
                icon: "phone"
                fill: Theme.callAccept
                hoverFill: Theme.callAcceptHover
                side: 46
                radius: 18.4
                onTapped: view.call.answer()
            }
            RoundCallButton {
                objectName: view.call.ignoreOnly ? "ignoreButton" : "endCallSendToVoicemailButton"
                accessibleName: view.call.ignoreOnly ? "Ignore button" : "End call button"
                icon: view.call.ignoreOnly ? "hangup" : "voicemail"
                fill: Theme.callEnd
                hoverFill: Theme.callEndHover
                side: 46
                radius: 18.4
                onTapped: view.call.decline()
            }
        }
    }

    Loader {
        objectName: "outboundConnecting"
        anchors.fill: parent
        active: !view.call.incoming
        sourceComponent: outbound
    }
    // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: outbound
        CallConnectingScreen {
            call: view.call
        }
    }
    // qmllint enable unqualified
}
