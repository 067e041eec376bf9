// The slide-up notes panel of a call: the call's category, the note and the save action. The
// home screen's panel draws the title and the close control; everything here comes from the
// NotesSheet face, which decides the labels, what may be saved and when to ask first.
import QtQuick
import Vennari.Kit
import Vennari.Notes

Rectangle {
    id: panel
    objectName: "notesPanel"
    color: Theme.surface

    NotesSheet {
        id: sheet
    }

    // The home screen's close control and the tap beside the panel take the Cancel path: after
    // a call a typed note is asked about before it goes. False: nothing to ask, lower the panel.
    function close(): bool {
        return sheet.close();
    }

    Rectangle {
        id: band
        objectName: "notesHeader"
        width: parent.width
        height: 36
        color: Theme.assistantLavender
        AppText {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            text: "SELECT CATEGORY AND ADD NOTES"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.Bold
            color: Theme.brand
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.assistantLavenderBorder
        }
    }

    Flickable {
        objectName: "notesBody"
        anchors.top: band.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentHeight: body.implicitHeight + 2 * Theme.spacingL
        clip: true

        Column {
            id: body
            y: Theme.spacingL
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingS

            Row {
                spacing: Theme.spacingS
                height: categoryLabel.implicitHeight
                FormLabel {
                    id: categoryLabel
                    objectName: "notesCategoryLabel"
                    text: sheet.categoryLabel
                }
                Spinner {
                    objectName: "notesCategorySpinner"
                    visible: sheet.categoriesLoading
                    size: 14
                    strokeWidth: 2
                }
            }
            AppDropdown {
                objectName: "notesCategory"
                z: 1  // the open list lies over the notes field
                Accessible.name: "Category select"
                width: parent.width
                options: sheet.categoryNames
                // The list and the choice change together; an index past a shorter list names none.
                currentIndex: sheet.categoryIndex < sheet.categoryNames.length ? sheet.categoryIndex : -1
                placeholder: sheet.categoryPlaceholder
                onChosen: index => sheet.chooseCategory(index)
            }
            Item {
                width: 1
                height: Theme.spacingS
            }
            FormLabel {
                text: "NOTES"
            }
            Rectangle {
                objectName: "notesFieldBox"
                width: parent.width
                height: 8 * Theme.fontBody * 1.5 + 2 * Theme.spacingS
                radius: Theme.radiusM
                color: Theme.surface
                border.width: noteField.activeFocus ? 2 : 1
                border.color: noteField.activeFocus ? Theme.brand : Theme.border
                Flickable {
                    id: scroller
                    anchors.fill: parent
                    anchors.margins: Theme.spacingS
                    contentHeight: noteField.height
                    clip: true
                    // As high as the box at least: a click anywhere in it puts the caret there.
                    TextEdit {
                        id: noteField
                        objectName: "notesField"
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Notes input text"
                        width: scroller.width
                        // The whole box takes the press, not only the lines written so far.
                        height: Math.max(contentHeight, scroller.height)
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                        text: sheet.startText
                        onTextChanged: sheet.editNote(text)
                    }
                }
            }
            AppText {
                objectName: "notesFailure"
                visible: sheet.failure.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.failure
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.danger
            }

            Column {
                objectName: "autoNoteSection"
                visible: sheet.autoNoteShown
                width: parent.width
                spacing: Theme.spacingS
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
                AppText {
                    text: "AI AUTONOTE"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Bold
                    color: Theme.brand
                }
                FormLabel {
                    text: "AutoNote Template"
                }
                AppDropdown {
                    objectName: "autoNoteTemplate"
                    Accessible.name: "AI AutoNote select"
                    width: parent.width
                    z: 1
                    options: sheet.templateNames
                    currentIndex: sheet.templateIndex < sheet.templateNames.length ? sheet.templateIndex : -1
                    placeholder: ""
                    onChosen: index => sheet.chooseTemplate(index)
                }
                Row {
                    visible: sheet.autoNotePhase !== NotesSheet.Generated && sheet.autoNotePhase !== NotesSheet.Generating
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "autoNoteGenerate"
                        kind: "tertiary"
                        text: "Generate AI AutoNote"
                        enabled: sheet.generateEnabled
                        onTapped: sheet.generateAutoNote()
                    }
                    Spinner {
                        visible: sheet.autoNotePhase === NotesSheet.Waiting
                        anchors.verticalCenter: parent.verticalCenter
                        size: 14
                        strokeWidth: 2
                    }
                }
                AppText {
                    objectName: "autoNoteMessage"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: sheet.autoNoteMessage
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: sheet.autoNotePhase === NotesSheet.Waiting ? Theme.textSecondary : Theme.danger
                }
                Row {
                    objectName: "autoNoteGenerating"
                    visible: sheet.autoNotePhase === NotesSheet.Generating
                    spacing: Theme.spacingS
                    Spinner {
                        size: 16
                        strokeWidth: 2
                    }
                    AppText {
                        text: "Your AI AutoNote is being generated. Please wait!"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                }
                Column {
                    objectName: "autoNoteEditor"
                    visible: sheet.autoNotePhase === NotesSheet.Generated
                    width: parent.width
                    spacing: Theme.spacingS
                    AppText {
                        text: "AI AutoNote"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Rectangle {
                        width: parent.width
                        height: Math.max(aiField.contentHeight, 4 * Theme.fontBody * 1.5) + 2 * Theme.spacingS
                        radius: Theme.radiusM
                        color: Theme.surface
                        border.width: aiField.activeFocus ? 2 : 1
                        border.color: aiField.activeFocus ? Theme.brand : Theme.border
                        TextEdit {
                            id: aiField
                            objectName: "autoNoteField"
                            Accessible.role: Accessible.EditableText
                            Accessible.name: "AI AutoNote editor"
                            x: Theme.spacingS
                            y: Theme.spacingS
                            width: parent.width - 2 * Theme.spacingS
                            height: parent.height - 2 * Theme.spacingS
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            selectByMouse: true
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.textPrimary
                            text: sheet.autoNoteText
                            onTextChanged: sheet.editAutoNote(text)
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 40 + 2 * Theme.spacingM
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingM
            AppButton {
                objectName: "notesPrimary"
                width: (footer.width - 2 * Theme.spacingL - Theme.spacingM) / 2
                text: sheet.primaryLabel
                enabled: sheet.primaryEnabled
                busy: sheet.saving
                onTapped: sheet.save()
            }
            AppButton {
                objectName: "notesCancel"
                width: (footer.width - 2 * Theme.spacingL - Theme.spacingM) / 2
                kind: "secondary"
                text: "Cancel"
                onTapped: sheet.cancel()
            }
        }
    }

    // Leaving a typed note after the call: only the confirming answer leaves.
    Item {
        objectName: "notesConfirm"
        visible: sheet.confirmShown
        anchors.fill: parent
        z: 2
        Rectangle {
            anchors.fill: parent
            color: Theme.barrier
            opacity: 0.7
            Tap {
            }  // a tap outside does not answer
        }
        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingXl
            height: question.implicitHeight + 40 + 3 * Theme.spacingL
            radius: Theme.radiusM
            color: Theme.surface
            AppText {
                id: question
                objectName: "notesConfirmText"
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                wrapMode: Text.Wrap
                text: "You are about to lose a note you manually entered. Are you sure you want to proceed?"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingL
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.spacingL
                spacing: Theme.spacingS
                AppButton {
                    objectName: "notesConfirmNo"
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: sheet.keepNote()
                }
                AppButton {
                    objectName: "notesConfirmYes"
                    text: "Confirm"
                    onTapped: sheet.confirmDiscard()
                }
            }
        }
    }
}
