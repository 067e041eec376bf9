// A question over the whole page: the title and one or two small buttons.
// Required: title, confirmText. Optional: shown, cancelText (empty: no second button).
// Signals: confirmed, cancelled.
import QtQuick
import Vennari.Kit

PageCover {
    id: dialog
    required property string title
    required property string confirmText
    property string cancelText: ""
    signal confirmed
    signal cancelled

    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
    }
    MouseArea {
        anchors.fill: parent
        onClicked: dialog.cancelled()
    }
    Rectangle {
        objectName: dialog.objectName + "Card"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, 340)
        height: column.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusM
        color: Theme.surface
        MouseArea {
            anchors.fill: parent
        }
        Column {
            id: column
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL
            AppText {
                objectName: dialog.objectName + "Title"
                width: parent.width
                wrapMode: Text.Wrap
                text: dialog.title
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.spacingS
                AppButton {
                    objectName: dialog.objectName + "Cancel"
                    Accessible.name: dialog.cancelText
                    visible: dialog.cancelText.length > 0
                    kind: "secondary"
                    text: dialog.cancelText
                    onTapped: dialog.cancelled()
                }
                AppButton {
                    objectName: dialog.objectName + "Confirm"
                    Accessible.name: dialog.confirmText
                    text: dialog.confirmText
                    onTapped: dialog.confirmed()
                }
            }
        }
    }
}
