// The row at the bottom of the in-call screen: the red hang-up button, centred, with the green
// complete-transfer button before it during an attended transfer and the MERGE button while an
// added party's call is shown. Optional: completeTransfer, merge.
// Signals: hangUp, completeTransferTapped, mergeTapped.
import QtQuick
import Vennari.Kit

Item {
    id: row
    property bool completeTransfer: false
    property bool merge: false
    signal hangUp
    signal completeTransferTapped
    signal mergeTapped

    objectName: "hangupRow"
    implicitHeight: 56 + 2 * Theme.spacingL
    implicitWidth: buttons.implicitWidth

    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: Theme.spacingXl

        Rectangle {
            objectName: "mergeCallButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Merge call button"
            Accessible.onPressAction: row.mergeTapped()
            visible: row.merge
            width: 56
            height: 56
            radius: width / 2
            color: mergeArea.containsMouse ? Theme.brandSoft : Theme.brand
            Icon {
                anchors.centerIn: parent
                width: 26
                height: 26
                name: "add"
                color: Theme.textOnDark
            }
            MouseArea {
                id: mergeArea
                anchors.fill: parent
                hoverEnabled: true
                // Qt 6.4's type files lack the Qt namespace's cursor enums.
                // qmllint disable
                cursorShape: Qt.PointingHandCursor
                // qmllint enable
                onClicked: row.mergeTapped()
            }
        }

        Rectangle {
            objectName: "completeTransferButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Transfer call button"
            Accessible.onPressAction: row.completeTransferTapped()
            visible: row.completeTransfer
            width: 56
            height: 56
            radius: width / 2
            color: completeArea.containsMouse ? Theme.callAcceptHover : Theme.callAccept
            scale: completeArea.containsMouse ? 1.05 : 1.0
            Behavior on scale {
                NumberAnimation {
                    duration: Theme.durationHover
                }
            }
            Icon {
                anchors.centerIn: parent
                width: 26
                height: 26
                name: "transfer"
                color: Theme.textOnDark
            }
            MouseArea {
                id: completeArea
                anchors.fill: parent
                hoverEnabled: true
                // qmllint disable
                cursorShape: Qt.PointingHandCursor
                // qmllint enable
                onClicked: row.completeTransferTapped()
            }
        }

        Rectangle {
            id: button
            objectName: "hangupButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Hang up button"
            Accessible.onPressAction: row.hangUp()
            width: 56
            height: 56
            radius: width / 2
            color: area.containsMouse ? Theme.callEndHover : Theme.callEnd
            scale: area.containsMouse ? 1.05 : 1.0
            Behavior on scale {
                NumberAnimation {
                    duration: Theme.durationHover
                }
            }
            Behavior on color {
                ColorAnimation {
                    duration: Theme.durationHover
                }
            }
            Icon {
                anchors.centerIn: parent
                width: 26
                height: 26
                name: "hangup"
                color: Theme.textOnDark
            }
            MouseArea {
                id: area
                anchors.fill: parent
                hoverEnabled: true
                // qmllint disable
                cursorShape: row.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                // qmllint enable
                onClicked: row.hangUp()
            }
        }
    }
}
