// A second call ringing in during a call: a card for the call in progress (its recording and
// consent badges, the waiting dialler call's campaign, its time and party) and a card for the
// waiting call (avatar, info button, party) with END & ACCEPT, SEND TO VOICEMAIL (IGNORE for a
// queue or supervisor call) and HOLD & ACCEPT. Required: call (the page's CallFace).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: view
    required property CallFace call
    objectName: "inboundWhileInCallView"
    color: Theme.surfaceDark

    RecordingFace {
        id: recordingFace
    }

    Rectangle {
        id: current
        x: Theme.spacingL
        y: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        height: 96
        radius: Theme.radiusL
        color: Theme.callCard
        Row {
            objectName: "recordActivityBadge"
            Accessible.role: Accessible.Grouping
            Accessible.name: "Record activity badge"
            x: Theme.spacingM
            y: Theme.spacingM
            spacing: Theme.spacingXs
            RecBadge {
                visible: recordingFace.recBadge
                online: recordingFace.online
            }
            Loader {
                active: view.call.consentBadge !== CallFace.NoConsent
                // Qt 6.4's linter loses the file's ids inside components; they resolve at run
                // time.
                // qmllint disable unqualified
                sourceComponent: ConsentPill {
                    received: view.call.consentBadge === CallFace.ConsentReceived
                }
                // qmllint enable unqualified
            }
        }
        AppText {
            objectName: "callInProgressHeader"
            Accessible.name: "Call in progress header"
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.spacingM
            width: parent.width - 2 * 96
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: view.call.waitingHeader
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.letterSpacing: 1
            color: Theme.textMutedDark
        }
        Rectangle {
            objectName: "timerBadge"
            Accessible.name: "Timer badge"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            y: Theme.spacingM
            width: badge.implicitWidth + 2 * Theme.spacingS
            height: badge.implicitHeight + Theme.spacingXs
            radius: Theme.radiusS
            color: Theme.brand
            AppText {
                id: badge
                anchors.centerIn: parent
                text: view.call.timerBadgeText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textOnDark
            }
        }
        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingM
            width: parent.width
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: text.length > 0
                text: view.call.otherName
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                color: Theme.textOnDark
                elide: Text.ElideRight
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: view.call.otherNumber
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: view.call.otherName.length > 0 ? Font.Normal : Font.DemiBold
                color: Theme.textMutedDark
            }
        }
    }

    Rectangle {
        anchors.top: current.bottom
        anchors.topMargin: Theme.spacingM
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.callCard
        Column {
            anchors.centerIn: parent
            spacing: Theme.spacingL
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "INBOUND DIRECT CALL"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.letterSpacing: 1
                color: Theme.textMutedDark
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacingS
                Item {
                    objectName: "waitingAvatar"
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Contact avatar"
                    width: 72
                    height: 72
                    Avatar {
                        visible: view.call.waitingHasName
                        size: 72
                        initials: view.call.initials
                    }
                    Rectangle {
                        objectName: "defaultAvatar"
                        visible: !view.call.waitingHasName
                        anchors.fill: parent
                        radius: width / 2
                        color: Theme.borderDark
                        Icon {
                            anchors.centerIn: parent
                            width: 36
                            height: 36
                            name: "contacts"
                            color: Theme.textMutedDark
                        }
                    }
                }
                Item {
                    objectName: "waitingInfoButton"
                    Accessible.role: Accessible.Button
                    Accessible.name: "call-info-button"
                    visible: view.call.hasParticipantsPanel || view.call.hasContactSheet
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    Icon {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        name: "info"
                        color: Theme.textMutedDark
                    }
                    MouseArea {
                        anchors.fill: parent
                        // Qt 6.4's type files lack the Qt namespace's cursor enums.
                        // qmllint disable
                        cursorShape: Qt.PointingHandCursor
                        // qmllint enable
                        onClicked: view.call.openParticipants()
                    }
                }
            }
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: view.call.displayName
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCallName
                color: Theme.textOnDark
            }
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text.length > 0
                text: view.call.displayNumber
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCallNumber
                color: Theme.textMutedDark
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacingS
                RoundCallButton {
                    objectName: "endAndAcceptButton"
                    accessibleName: "End and accept button"
                    icon: "phone"
                    label: "END & ACCEPT"
                    labelWidth: 96
                    fill: Theme.callAccept
                    hoverFill: Theme.callAcceptHover
                    onTapped: view.call.endAndAccept()
                }
                Rectangle {
                    width: 1
                    height: 88
                    color: Theme.borderDark
                }
                RoundCallButton {
                    objectName: view.call.ignoreOnly ? "ignoreButton" : "voicemailButton"
                    accessibleName: view.call.ignoreOnly ? "Ignore button" : "Voicemail button"
                    icon: view.call.ignoreOnly ? "hangup" : "voicemail"
                    label: view.call.ignoreOnly ? "IGNORE" : "SEND TO VOICEMAIL"
                    labelWidth: 96
                    fill: Theme.callEnd
                    hoverFill: Theme.callEndHover
                    onTapped: view.call.decline()
                }
                Rectangle {
                    width: 1
                    height: 88
                    color: Theme.borderDark
                }
                RoundCallButton {
                    objectName: "holdAndAcceptButton"
                    accessibleName: "Hold and accept button"
                    icon: "hold"
                    label: "HOLD & ACCEPT"
                    labelWidth: 96
                    fill: Theme.callAccept
                    hoverFill: Theme.callAcceptHover
                    onTapped: view.call.holdAndAccept()
                }
            }
        }
    }

    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    // The waiting party's VIEW CONTACT or COLLEAGUE DETAILS sheet, over the whole view.
    Loader {
        objectName: "waitingContactSheetLoader"
        active: view.call.contactSheetShown
        anchors.fill: parent
        z: 10
        sourceComponent: view.call.contactSheetKind === CallFace.ContactSheetColleague ? colleagueSheet : contactSheet
    }
    Component {
        id: contactSheet
        CallContactPanel {
            onClosed: view.call.closeContactSheet()
        }
    }
    Component {
        id: colleagueSheet
        CallTeammatePanel {
            onClosed: view.call.closeContactSheet()
        }
    }
    // qmllint enable unqualified
}
