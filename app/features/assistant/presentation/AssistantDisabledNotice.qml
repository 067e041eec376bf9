// Says that the assistant is off for the account and whom to ask; "Got it" closes it. It
// changes nothing and offers no way to turn the assistant on.
import QtQuick
import Vennari.Kit

Rectangle {
    id: notice
    signal dismissed

    implicitHeight: content.implicitHeight + 2 * Theme.spacingL
    radius: Theme.radiusL
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Column {
        id: content
        x: Theme.spacingL
        y: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingM
        Row {
            spacing: Theme.spacingS
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                name: "spark"
                color: Theme.assistantViolet
            }
            AppText {
                text: "Zaderarid not enabled"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
        }
        AppText {
            width: parent.width
            wrapMode: Text.Wrap
            text: "This feature is not enabled on your account — contact your admin to get started."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        Item {
            width: parent.width
            height: gotIt.height
            AppButton {
                id: gotIt
                objectName: "assistantDisabledGotIt"
                anchors.right: parent.right
                text: "Got it"
                onTapped: notice.dismissed()
            }
        }
    }
}
