// The caller-ID picker: a sheet from the bottom of the dial pad, no taller than 70 % of it,
// listing the user's numbers (private ones first) with their ownership and a check mark on the
// default; a picked number becomes the default and the sheet closes. Required: callerId (the
// page's CallerIdFace). Signal: closed.
import QtQuick
import Vennari.Kit
import Vennari.Dial

Item {
    id: sheet
    required property CallerIdFace callerId
    signal closed

    objectName: "callerIdSheet"

    // Escape puts the sheet away, as its close button does.
    Shortcut {
        sequences: ["Escape"]
        enabled: sheet.visible
        onActivated: sheet.closed()
    }

    // The dimmed page behind the sheet; a tap on it closes the sheet.
    Rectangle {
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.closed()
        }
    }

    Rectangle {
        id: card
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.min(header.height + Theme.spacingS + body.implicitHeight + 2 * Theme.spacingL, parent.height * 0.7)
        radius: Theme.radiusL
        color: Theme.surface
        // Taps on the card stay on it.
        MouseArea {
            anchors.fill: parent
        }

        Row {
            id: header
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            height: 32
            spacing: Theme.spacingS
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "SELECT YOUR CALLER ID"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Theme.textPrimary
            }
            Spinner {
                objectName: "callerIdLoading"
                anchors.verticalCenter: parent.verticalCenter
                visible: sheet.callerId.loading
                size: 14
                strokeWidth: 2
            }
        }
        BottomSheetCloseButton {
            objectName: "callerIdSheetClose"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            y: Theme.spacingL
            onTapped: sheet.closed()
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.topMargin: Theme.spacingS
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingL
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            implicitHeight: sheet.callerId.hasNumbers ? list.contentHeight + 2 : none.implicitHeight + 2 * Theme.spacingXl

            AppText {
                id: none
                objectName: "callerIdNone"
                anchors.centerIn: parent
                visible: !sheet.callerId.hasNumbers
                text: "No phone numbers available"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
            Rectangle {
                anchors.fill: parent
                visible: sheet.callerId.hasNumbers
                radius: Theme.radiusM
                color: "transparent"
                border.width: 1
                border.color: Theme.border
                ListView {
                    id: list
                    objectName: "callerIdList"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    model: sheet.callerId.numbers
                    // qmllint disable unqualified
                    delegate: CallerIdRow {
                        width: ListView.view.width
                        onPicked: {
                            sheet.callerId.choose(index);
                            sheet.closed();
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }
}
