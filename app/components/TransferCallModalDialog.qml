// The choice of how to transfer a call: the question (naming the call's party), "Blind
// transfer", "Attended transfer", "Cancel" and a close corner, over a dimmed backdrop. What the
// choices do belongs to the caller's state holder. Required: question. Optional: shown.
// Signals: blind, attended, dismissed (Cancel, the close corner or the backdrop).
import QtQuick

Item {
    id: dialog
    required property string question
    property bool shown: false
    signal blind
    signal attended
    signal dismissed

    objectName: "transferCallModalDialog"
    visible: shown

    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.dismissed()
        }
    }

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        height: content.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
        // Taps on the card stay on it.
        MouseArea {
            anchors.fill: parent
        }

        BottomSheetCloseButton {
            objectName: "transferDialogClose"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.spacingS
            onTapped: dialog.dismissed()
        }

        Column {
            id: content
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM
            AppText {
                objectName: "transferDialogQuestion"
                width: parent.width - 32
                text: dialog.question
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Flow {
                width: parent.width
                spacing: Theme.spacingS
                AppButton {
                    objectName: "blindTransferButton"
                    Accessible.name: "Blind transfer"
                    text: "Blind transfer"
                    onTapped: dialog.blind()
                }
                AppButton {
                    objectName: "attendedTransferButton"
                    Accessible.name: "Attended transfer"
                    text: "Attended transfer"
                    onTapped: dialog.attended()
                }
                AppButton {
                    objectName: "cancelTransferButton"
                    Accessible.name: "Cancel"
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: dialog.dismissed()
                }
            }
        }
    }
}
