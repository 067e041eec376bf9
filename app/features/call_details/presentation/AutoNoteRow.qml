// The AI AutoNote row of a call's insights: a spinner while the note is read or being written,
// "Pending" while the service works on a request, the failure mark (a tap explains it), or the
// pill that requests a note (the template sheet) or opens the call's note.
// Required: note (the page's AutoNote face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Item {
    id: row
    required property AutoNote note

    objectName: "callDetailsAutoNoteRow"
    visible: row.note.offered
    implicitHeight: 40
    Accessible.role: Accessible.Button
    Accessible.name: "AI AutoNote"

    HoverBuilder {
        id: hover
        anchors.fill: parent
        // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
        // qmllint disable
        cursorShape: row.note.rowEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        // qmllint enable

        AppText {
            objectName: "callDetailsAutoNoteLabel"
            anchors.left: parent.left
            anchors.right: trailing.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: "\u2726\uFE0E AI AutoNote"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: row.note.rowEnabled ? Theme.assistantViolet : Theme.textDisabled
        }

        Item {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(pill.visible ? pill.width : 0, 24)
            height: 32

            Spinner {
                objectName: "callDetailsAutoNoteBusy"
                visible: row.note.rowBusy
                anchors.centerIn: parent
                size: 16
            }
            Item {
                objectName: "callDetailsAutoNoteFailed"
                visible: row.note.rowFailed
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: "AI AutoNote failed"
                Icon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    name: "warning"
                    color: Theme.danger
                }
                HoverHandler {
                    // qmllint disable
                    cursorShape: Qt.PointingHandCursor
                    // qmllint enable
                }
                Tap {
                    onTapped: row.note.showFailure()
                }
            }
            Rectangle {
                id: pill
                objectName: "callDetailsAutoNotePill"
                visible: !row.note.rowBusy && !row.note.rowFailed && row.note.rowButton.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: pillText.implicitWidth + 2 * Theme.spacingM
                height: 28
                radius: Theme.radiusM
                readonly property bool lit: row.note.rowEnabled && hover.hovered
                color: lit ? Theme.brandTint : Theme.surface
                border.width: 1
                border.color: !row.note.rowEnabled ? Theme.border : lit ? Theme.brand : Theme.brandSoft
                Accessible.role: Accessible.Button
                Accessible.name: row.note.rowButton + " AI AutoNote"
                Behavior on color {
                    ColorAnimation {
                        duration: Theme.durationFast
                    }
                }
                AppText {
                    id: pillText
                    objectName: "callDetailsAutoNoteButton"
                    anchors.centerIn: parent
                    text: row.note.rowButton
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: !row.note.rowEnabled ? Theme.textDisabled : pill.lit ? Theme.brand : Theme.textPrimary
                }
            }
        }
        Tap {
            enabled: row.note.rowEnabled && row.note.sheet === AutoNote.SheetNone
            onTapped: row.note.tapRow()
        }
    }
}
