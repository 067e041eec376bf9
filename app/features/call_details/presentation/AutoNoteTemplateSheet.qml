// The sheet a new AI AutoNote starts from: the account's templates, one row each; a tap marks
// the row and, a moment later, asks for the note with it and closes the sheet.
// Required: note (the page's AutoNote face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Rectangle {
    id: sheet
    required property AutoNote note

    objectName: "autoNoteTemplateSheet"
    color: Theme.surface
    radius: Theme.radiusL

    Spinner {
        objectName: "autoNoteTemplatesLoading"
        visible: sheet.note.templatesLoading
        anchors.centerIn: parent
        size: 28
    }

    Column {
        visible: !sheet.note.templatesLoading
        x: Theme.spacingL
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM

        Item {
            width: parent.width
            height: 32
            AppText {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "AutoNote Template"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            BottomSheetCloseButton {
                objectName: "autoNoteTemplateClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onTapped: sheet.note.close()
            }
        }
        AppText {
            width: parent.width
            wrapMode: Text.Wrap
            text: "AI AutoNote will be created as per the selected template"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        Rectangle {
            width: parent.width
            height: sheet.height - y - 2 * Theme.spacingL - 32
            radius: Theme.radiusM
            border.width: 1
            border.color: Theme.border
            clip: true
            ListView {
                id: list
                objectName: "autoNoteTemplates"
                anchors.fill: parent
                anchors.margins: 1
                model: sheet.note.templates
                // qmllint disable unqualified
                delegate: Item {
                    id: templateRow
                    required property int index
                    required property string name
                    required property bool selected
                    objectName: "autoNoteTemplate_" + index
                    Accessible.role: Accessible.Button
                    Accessible.name: name
                    width: ListView.view.width
                    height: 44
                    AppText {
                        objectName: "autoNoteTemplateName_" + templateRow.index
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.spacingM
                        anchors.right: check.left
                        anchors.rightMargin: Theme.spacingS
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: templateRow.name
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                    }
                    Icon {
                        id: check
                        objectName: "autoNoteTemplateCheck_" + templateRow.index
                        visible: templateRow.selected
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        name: "check"
                        color: Theme.brand
                    }
                    Rectangle {
                        visible: templateRow.index < list.count - 1
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                    Tap {
                        onTapped: sheet.note.chooseTemplate(templateRow.index)
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
