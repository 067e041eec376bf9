// The strip at the top of the in-call screen: the call's status text in the middle and the
// running call time at the right, the REC badge at the left while recording followed by the
// caller's consent answer. Required: label, timerText. Optional: showTimer, showRecBadge,
// consent (a CallFace.Consent; CallFace.NoConsent for no badge), online (false: the REC badge's offline
// look), held (the call is on hold: the label and the time turn amber, with a pause sign).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Item {
    id: bar
    required property string label
    required property string timerText
    property bool showTimer: true
    property bool showRecBadge: false
    property int consent: CallFace.NoConsent
    property bool online: true
    property bool held: false

    objectName: "callStatusBar"
    implicitHeight: 40

    Row {
        objectName: "statusRecordActivity"
        Accessible.role: Accessible.Grouping
        Accessible.name: "Record activity badge"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXs
        RecBadge {
            visible: bar.showRecBadge
            online: bar.online
        }
        Loader {
            active: bar.consent !== CallFace.NoConsent
            // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
            // qmllint disable unqualified
            sourceComponent: ConsentPill {
                received: bar.consent === CallFace.ConsentReceived
            }
            // qmllint enable unqualified
        }
    }
    AppText {
        objectName: "callStatusLabel"
        anchors.centerIn: parent
        width: parent.width - 2 * 96
        horizontalAlignment: Text.AlignHCenter
        text: bar.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.letterSpacing: 1
        color: bar.held ? Theme.warning : Theme.textMutedDark
        elide: Text.ElideRight
    }
    Rectangle {
        objectName: "callTimer"
        visible: bar.showTimer
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: timerRow.implicitWidth + 2 * Theme.spacingS
        height: timer.implicitHeight + Theme.spacingXs
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Theme.brand
            }
            GradientStop {
                position: 1
                color: Theme.brandSoft
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: bar.held
            color: Theme.warning
        }
        Row {
            id: timerRow
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            Row {
                objectName: "callTimerHeldSign"
                visible: bar.held
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Repeater {
                    model: 2
                    Rectangle {
                        width: 3
                        height: 9
                        color: Theme.surfaceDark
                    }
                }
            }
            AppText {
                id: timer
                objectName: "callTimerText"
                text: bar.timerText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: bar.held ? Theme.surfaceDark : Theme.textOnDark
            }
        }
    }
}
