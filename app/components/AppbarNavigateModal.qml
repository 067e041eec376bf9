// The header of a modal editor: back, the centred title, and the action, which turns into a
// progress indicator while saving. Preferred height 80.
// Required: title, actionLabel. Optional: loading. Signals: back, action.
import QtQuick

Item {
    id: header
    required property string title
    required property string actionLabel
    property bool loading: false
    signal back
    signal action

    objectName: "appbarNavigateModal"
    implicitWidth: 390
    implicitHeight: 80

    VennariBackButton {
        objectName: "navigateModalBack"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        onTapped: header.back()
    }
    AppText {
        objectName: "navigateModalTitle"
        anchors.centerIn: parent
        text: header.title
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    AppButton {
        objectName: "navigateModalAction"
        visible: !header.loading
        kind: "tertiary"
        text: header.actionLabel
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        onTapped: header.action()
    }
    Spinner {
        objectName: "navigateModalBusy"
        visible: header.loading
        size: 18
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
    }
}
