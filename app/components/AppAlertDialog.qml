// An alert over the whole window: a title, a text and an "OK" button that closes it.
// Required: title, text. Optional: shown. Signal: closed.
import QtQuick

Item {
    id: dialog
    required property string title
    required property string text
    property bool shown: true
    signal closed

    objectName: "appAlertDialog"
    visible: shown
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        Tap {}  // swallows taps outside the card
    }
    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
        height: body.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        Tap {}  // the card's blank parts keep their presses from the backdrop
        Column {
            id: body
            anchors.fill: parent
            anchors.margins: Theme.spacingL
            spacing: Theme.spacingM
            AppText {
                objectName: "alertTitle"
                width: parent.width
                text: dialog.title
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                objectName: "alertText"
                width: parent.width
                text: dialog.text
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
            AppButton {
                objectName: "alertOk"
                anchors.right: parent.right
                text: "OK"
                kind: "tertiary"
                onTapped: {
                    dialog.shown = false;
                    dialog.closed();
                }
            }
        }
    }
}
