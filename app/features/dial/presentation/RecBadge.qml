// The REC badge of the in-call status bar: a red pill with a pulsing white dot and "REC"; while
// offline a white-edged pill with a red dot. Optional: online.
import QtQuick
import Vennari.Kit

Rectangle {
    id: badge
    property bool online: true
    objectName: "recBadge"
    Accessible.role: Accessible.StaticText
    Accessible.name: "Recording"
    width: row.implicitWidth + 2 * Theme.spacingS
    height: row.implicitHeight + Theme.spacingXs
    radius: height / 2
    color: badge.online ? Theme.danger : Theme.whiteTranslucent
    border.width: badge.online ? 0 : 1
    border.color: Theme.textOnDark

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spacingXs
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: badge.online ? Theme.textOnDark : Theme.danger
            SequentialAnimation on opacity {
                loops: Animation.Infinite
                NumberAnimation {
                    from: 1
                    to: 0.4
                    duration: Theme.durationBreath
                    // Qt 6.4's type files lack the animations' easing group.
                    // qmllint disable
                    easing.type: Easing.InOutQuad
                    // qmllint enable
                }
                NumberAnimation {
                    from: 0.4
                    to: 1
                    duration: Theme.durationBreath
                    // Qt 6.4's type files lack the animations' easing group.
                    // qmllint disable
                    easing.type: Easing.InOutQuad
                    // qmllint enable
                }
            }
        }
        AppText {
            text: "REC"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            color: Theme.textOnDark
        }
    }
}
