// One row of the insights card: its label, and at its right a spinner while the service is
// working, a short status line when there is nothing to show, or its button.
// Required: label, status (a CallDetails.RowStatus: RowReady and RowRequest show the button). Optional: producingText, unavailableText, offered (the button can open its
// panel), active (the button can be tapped; greyed otherwise), buttonText ("View" unless given).
// Signal: viewed.
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Item {
    id: row
    required property string label
    required property int status
    property string producingText: "Being produced..."
    property string unavailableText: "Not available"
    property bool offered: true
    property bool active: true
    property string buttonText: "View"
    signal viewed

    implicitHeight: 40

    AppText {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: row.status === CallDetails.RowRequest && !row.active ? Theme.textSecondary : Theme.textPrimary
    }
    Spinner {
        visible: row.status === CallDetails.RowLoading
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        size: 16
    }
    AppText {
        objectName: row.objectName + "Status"
        visible: row.status === CallDetails.RowProducing || row.status === CallDetails.RowUnavailable
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.status === CallDetails.RowProducing ? row.producingText : row.unavailableText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }
    AppButton {
        objectName: row.objectName + "View"
        visible: (row.status === CallDetails.RowReady || row.status === CallDetails.RowRequest) && row.offered
        enabled: row.active
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        kind: "secondary"
        text: row.buttonText
        Accessible.name: row.buttonText + " " + row.label
        onTapped: row.viewed()
    }
}
