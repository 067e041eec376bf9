// The note sheet of an AI AutoNote: the note in the editor (bold runs bold), with copy and
// close; to review a generated note (mode "create") the editor is editable and Accept, Delete
// (after a question) and Cancel decide; to read one it is read-only. Without a note it says so.
// Required: note (an AutoNote face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: sheet
    required property AutoNote note
    readonly property bool reviewing: sheet.note.noteMode === AutoNote.NoteCreate

    objectName: "autoNoteSheet"
    color: Theme.surface
    radius: Theme.radiusL

    Item {
        id: header
        x: Theme.spacingL
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingL
        height: 32
        // The slide-up panel shows its own title.
        AppText {
            visible: !sheet.note.panel
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "AI AUTONOTE"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.Bold
            font.letterSpacing: 0.8
            color: Theme.textPrimary
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingXs
            Item {
                objectName: "autoNoteCopy"
                visible: sheet.note.hasText
                width: 32
                height: 32
                Accessible.role: Accessible.Button
                Accessible.name: "Copy AI AutoNote"
                Icon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    name: "copy"
                    color: Theme.textSecondary
                }
                Tap {
                    onTapped: sheet.note.copy()
                }
            }
            // The slide-up panel has its own close.
            BottomSheetCloseButton {
                objectName: "autoNoteClose"
                visible: !sheet.note.panel
                onTapped: sheet.note.close()
            }
        }
    }

    Rectangle {
        id: frame
        visible: sheet.note.hasText
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingS
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.bottom: buttons.visible ? buttons.top : parent.bottom
        anchors.bottomMargin: Theme.spacingM
        radius: Theme.radiusM
        color: Theme.surface
        border.width: sheet.reviewing ? (editor.activeFocus ? 2 : 1) : 0
        border.color: editor.activeFocus ? Theme.brand : Theme.border
        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: Theme.spacingS
            contentHeight: editor.height
            clip: true
            TextEdit {
                id: editor
                objectName: "autoNoteEditor"
                Accessible.role: Accessible.EditableText
                Accessible.name: "AI AutoNote editor"
                width: scroller.width
                // The whole box takes the press, not only the lines written so far.
                height: Math.max(contentHeight, scroller.height)
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText  // markup: filled with plain fragments (auto_note_document)
                readOnly: !sheet.reviewing
                cursorVisible: sheet.reviewing && activeFocus
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
                Component.onCompleted: sheet.note.document = editor.textDocument
            }
        }
    }

    Spinner {
        objectName: "autoNoteLoading"
        visible: !sheet.note.hasText && sheet.note.noteLoading
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.35
        size: 28
    }
    AppText {
        objectName: "autoNoteMissing"
        visible: !sheet.note.hasText && !sheet.note.noteLoading
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.35
        text: "No AI AutoNote for this call yet."
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }

    Row {
        id: buttons
        visible: sheet.reviewing
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spacingM
        AppButton {
            objectName: "autoNoteAccept"
            text: "Accept"
            enabled: sheet.note.hasText && !sheet.note.saving
            busy: sheet.note.saving
            onTapped: sheet.note.accept()
        }
        AppButton {
            objectName: "autoNoteDelete"
            kind: "danger"
            text: "Delete"
            enabled: !sheet.note.saving
            onTapped: sheet.note.remove()
        }
        AppButton {
            objectName: "autoNoteCancel"
            kind: "secondary"
            text: "Cancel"
            enabled: !sheet.note.saving
            onTapped: sheet.note.cancel()
        }
    }

    // The question before a delete: only "Proceed" sends it; a tap outside does nothing.
    Item {
        objectName: "autoNoteConfirm"
        visible: sheet.note.confirmShown
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            radius: sheet.radius
            color: Theme.backdrop
            opacity: 0.4
            // Takes the press, so nothing under the sheet hears a tap (a handler would only
            // watch it go by).
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: confirmColumn.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            Column {
                id: confirmColumn
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingL
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    text: "You are about to lose your notes, are you sure you want to proceed?"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Theme.spacingM
                    AppButton {
                        objectName: "autoNoteConfirmProceed"
                        kind: "danger"
                        text: "Proceed"
                        onTapped: sheet.note.confirmRemove()
                    }
                    AppButton {
                        objectName: "autoNoteConfirmCancel"
                        kind: "secondary"
                        text: "Cancel"
                        onTapped: sheet.note.keepNote()
                    }
                }
            }
        }
    }
}
