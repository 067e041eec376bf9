// The note of a call's details: its text, a spinner while it is read, or a line when the
// service did not give it.
// Required: details (the page's CallDetails face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

SectionCard {
    id: note
    required property CallDetails details

    objectName: "callDetailsNote"
    title: "NOTES"
    badges: Rectangle {
        objectName: "callDetailsNoteCategory"
        visible: note.details.noteCategory.length > 0
        width: categoryText.implicitWidth + 2 * Theme.spacingS
        height: categoryText.implicitHeight + 4
        radius: Theme.radiusS
        color: Theme.brand
        AppText {
            id: categoryText
            anchors.centerIn: parent
            text: note.details.noteCategory
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            color: Theme.textOnBrand
        }
    }

    Spinner {
        visible: note.details.noteStatus === CallDetails.SectionLoading
        size: 16
    }
    AppText {
        objectName: "callDetailsNoteText"
        visible: note.details.noteStatus !== CallDetails.SectionLoading
        width: parent.width
        wrapMode: Text.Wrap
        text: note.details.noteStatus === CallDetails.SectionReady ? note.details.noteText : "The note is not available."
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: note.details.noteStatus === CallDetails.SectionReady ? Theme.textPrimary : Theme.textSecondary
    }
    AppText {
        objectName: "callDetailsNoteTime"
        visible: text.length > 0
        text: note.details.noteTime
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        color: Theme.textSecondary
    }
}
