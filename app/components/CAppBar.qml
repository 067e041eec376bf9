// The top bar of full-screen pages: a back button and a title, flat.
// Optional: title, barHeight (also its preferred height), centerTitle, titleSpacing, topInset
// (pushes the bar down by 20 inside its height), backLabel. Signal: back.
import QtQuick

Rectangle {
    id: bar
    property string title: ""
    property int barHeight: 56
    property bool centerTitle: false
    property int titleSpacing: Theme.spacingS
    property bool topInset: false
    property string backLabel: ""
    signal back

    objectName: "cAppBar"
    implicitWidth: 390
    implicitHeight: barHeight
    color: Theme.surface

    Item {
        anchors.fill: parent
        anchors.topMargin: bar.topInset ? 20 : 0
        VennariBackButton {
            id: backButton
            objectName: "cAppBarBack"
            label: bar.backLabel
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            onTapped: bar.back()
        }
        AppText {
            objectName: "cAppBarTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: bar.centerTitle ? (parent.width - width) / 2 : backButton.width + bar.titleSpacing
            text: bar.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
    }
}
