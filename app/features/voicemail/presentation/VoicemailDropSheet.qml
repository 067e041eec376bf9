// "SELECT VM TO DROP": the in-call picker over the call screen. Private drops first, then the
// shared ones; hovering or tapping a row shows its "Drop", which plays the drop into the call and
// closes the sheet at once. Shown while the drop state holder has it open.
// Optional: face (the picker face the call screen's DROP VOICEMAIL control opened it with).
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Item {
    id: sheet
    property VoicemailDropPicker face: ownFace

    objectName: "voicemailDropSheet"
    visible: sheet.face.open
    anchors.fill: parent
    z: 20

    VoicemailDropPicker {
        id: ownFace
    }

    // Escape puts the sheet away, as its close button does.
    Shortcut {
        sequences: ["Escape"]
        enabled: sheet.visible
        onActivated: sheet.face.close()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
    }
    MouseArea {
        anchors.fill: parent
        onClicked: sheet.face.close()
    }
    Rectangle {
        id: card
        objectName: "voicemailDropSheetCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height / 2, header.height + body.implicitHeight + 2 * Theme.spacingL)
        radius: Theme.radiusL
        color: Theme.surface
        MouseArea {
            anchors.fill: parent
        }
        Item {
            id: header
            width: parent.width
            height: 48
            AppText {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                text: "SELECT VM TO DROP"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            BottomSheetCloseButton {
                objectName: "voicemailDropSheetClose"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                onTapped: sheet.face.close()
            }
        }
        Flickable {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.spacingL
            contentHeight: body.implicitHeight
            clip: true
            Spinner {
                objectName: "voicemailDropSheetLoading"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: sheet.face.loading
                size: 32
            }
            Column {
                id: body
                width: parent.width
                spacing: Theme.spacingXs
                Repeater {
                    model: sheet.face.privateDrops
                    delegate: DropRow {
                        shared: false
                        onDropped: row => sheet.face.dropPrivate(row)
                    }
                }
                Rectangle {
                    visible: sheet.face.dividerShown
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
                Note {
                    objectName: "voicemailDropSheetNoPrivate"
                    visible: sheet.face.noPrivateShown
                    text: "You don't have any voicemails setup to drop"
                }
                Note {
                    objectName: "voicemailDropSheetNoShared"
                    visible: sheet.face.noSharedShown
                    text: "You don't have any shared voicemails setup to drop"
                }
                Repeater {
                    model: sheet.face.sharedDrops
                    delegate: DropRow {
                        shared: true
                        onDropped: row => sheet.face.dropShared(row)
                    }
                }
            }
        }
    }

    component Note: AppText {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }
    component DropRow: Rectangle {
        id: row
        required property int index
        required property string name
        required property bool shared
        // Drop shows under the pointer, and after a tap of the row where there is none (a touch
        // screen): a click on a hovered row keeps it.
        property bool tappedOpen: false
        readonly property bool dropShown: hover.hovered || tappedOpen
        signal dropped(int row)

        objectName: "voicemailDropSheetRow"
        width: parent ? parent.width : 0
        height: 52
        radius: Theme.radiusS
        color: hover.hovered ? Theme.surfaceMuted : Theme.surface
        HoverHandler {
            id: hover
        }
        Tap {
            onTapped: row.tappedOpen = !row.tappedOpen
        }
        Icon {
            id: icon
            x: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: "voicemail"
            color: Theme.brand
        }
        Column {
            anchors.left: icon.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: dropButton.left
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                width: parent.width
                elide: Text.ElideRight
                text: row.name
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppText {
                text: row.shared ? "Shared" : "Private"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        AppButton {
            id: dropButton
            objectName: "voicemailDropSheetDrop"
            Accessible.name: "Drop " + row.name
            visible: row.dropShown
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: "Drop"
            onTapped: row.dropped(row.index)
        }
    }
}
