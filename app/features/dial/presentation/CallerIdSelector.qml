// The dial pad's caller-ID box: the "CALLER ID" pill, the name of the number calls go out with
// and that number. A tap fetches the numbers again and opens the picker sheet.
// Required: callerId (the page's CallerIdFace). Signal: openSheet.
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: box
    required property CallerIdFace callerId
    signal openSheet

    objectName: "callerIdButton"
    Accessible.role: Accessible.Button
    Accessible.name: "Caller ID button"
    Accessible.onPressAction: area.clicked(null)
    implicitWidth: Math.max(content.implicitWidth + 2 * Theme.spacingM, 160)
    implicitHeight: content.implicitHeight + 2 * Theme.spacingS
    radius: Theme.radiusM
    color: area.containsMouse ? Theme.surfaceMuted : Theme.surface

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 2
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: pill.implicitWidth + 2 * Theme.spacingS
            height: pill.implicitHeight + 4
            radius: height / 2
            color: Theme.tileActiveFill
            AppText {
                id: pill
                anchors.centerIn: parent
                text: "CALLER ID"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Theme.brand
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingXs
            AppText {
                objectName: "callerIdName"
                text: box.callerId.name
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "chevron"
                color: Theme.textSecondary
            }
        }
        AppText {
            objectName: "callerIdNumber"
            anchors.horizontalCenter: parent.horizontalCenter
            text: box.callerId.number
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        // Qt 6.4's type files lack the Qt namespace's cursor enums.
        // qmllint disable
        cursorShape: Qt.PointingHandCursor
        // qmllint enable
        onClicked: {
            box.callerId.open();
            box.openSheet();
        }
    }
}
