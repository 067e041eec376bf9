// The call row's question for a number without a contact: "How you want to save this contact",
// with a new contact, the number added to an existing one, or Cancel (a tap outside cancels).
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Item {
    id: page
    readonly property bool ownsAppBar: true
    objectName: "saveContactChoice"

    SaveContactQuestion {
        id: choice
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: choice.cancel()
        }
    }
    Rectangle {
        objectName: "saveContactChoiceCard"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, 340)
        height: body.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        MouseArea {
            anchors.fill: parent
        }
        Column {
            id: body
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM
            AppText {
                width: parent.width
                text: "How you want to save this contact"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppButton {
                objectName: "saveContactCreate"
                width: parent.width
                text: "Create new contact"
                onTapped: choice.createNew()
            }
            AppButton {
                objectName: "saveContactExisting"
                width: parent.width
                kind: "secondary"
                text: "Add to existing contact"
                onTapped: choice.addToExisting()
            }
            AppButton {
                objectName: "saveContactCancel"
                width: parent.width
                kind: "tertiary"
                text: "Cancel"
                onTapped: choice.cancel()
            }
        }
    }
}
