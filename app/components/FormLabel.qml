// A field's label, with an optional required mark.
// Required: text. Optional: mandatory (adds the mark).
import QtQuick

AppText {
    property bool mandatory: false
    objectName: "formLabel"
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSmall
    font.weight: Font.Medium
    color: Theme.textSecondary
    textFormat: Text.PlainText
    // The mark is drawn apart from the text so a label never carries markup from its caller.
    AppText {
        visible: parent.mandatory
        anchors.left: parent.right
        anchors.leftMargin: 2
        text: "*"
        font: parent.font
        color: Theme.danger
    }
}
