// The card "Call in progress on desk phone" over the window while the user's desk-phone call
// runs: amber, 12 from each side, dragged up and down only (kept between 12 from the top and
// 80 from the bottom). It starts 32 below the window's own bar, lower when the recording-consent
// banner may stand above it, and never over the page's top controls (the dial pad's caller-ID
// and number lines), which the user needs at once.
// Optional: safeTop (where the window's own bar ends), controlsBottom (where the page's top
// controls end, from safeTop).
// The notes icon shows for the user's own call when notes live in the softphone.
import QtQuick
import Vennari.Kit
import Vennari.History

Item {
    id: overlay
    objectName: "deskPhoneCallOverlay"
    property real safeTop: 0
    property real controlsBottom: 0

    DeskPhoneCard {
        id: face
        // Until the user drags it, the card keeps below the top controls of whichever page shows.
        onCardShown: card.cardTop = Qt.binding(() => card.startTop)
    }

    Rectangle {
        id: shadow
        x: card.x
        y: card.y + 2
        width: card.width
        height: card.height
        radius: Theme.radiusM
        color: Theme.shadow
        visible: card.visible
    }

    Rectangle {
        id: card
        objectName: "deskPhoneCard"
        // Where the card starts: below the consent banner's room when lowered, and below the
        // page's top controls.
        readonly property real startTop: overlay.safeTop
                                         + Math.max((face.lowered ? overlay.height * 0.19 : Theme.spacingL) + Theme.spacingL,
                                                    overlay.controlsBottom > 0 ? overlay.controlsBottom + Theme.spacingL : 0)
        property real cardTop: startTop
        x: Theme.spacingM
        y: cardTop
        width: overlay.width - 2 * Theme.spacingM
        height: row.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: Theme.warningSurface
        visible: face.shown
        Accessible.role: Accessible.StaticText
        Accessible.name: "Call in progress on desk phone"

        DragHandler {
            id: drag
            objectName: "deskPhoneCardDrag"
            target: null
            xAxis.enabled: false
            property real from: 0
            onActiveChanged: if (active) from = card.cardTop
            onTranslationChanged: {
                if (active)
                    card.cardTop = Math.max(Theme.spacingM, Math.min(overlay.height - Theme.deskPhoneCardBottomRoom,
                                                                 from + translation.y));
            }
        }

        Row {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Theme.spacingM
            anchors.rightMargin: Theme.spacingM
            spacing: Theme.spacingS
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "phone"
                width: Theme.deskPhoneCardIcon
                height: Theme.deskPhoneCardIcon
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - Theme.deskPhoneCardIcon - (notes.visible ? notes.width + row.spacing : 0)
                       - row.spacing
                AppText {
                    objectName: "deskPhoneCardTitle"
                    width: parent.width
                    text: "Call in progress on desk phone"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "deskPhoneCardParty"
                    width: parent.width
                    visible: text.length > 0
                    text: face.party
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
            }
            Item {
                id: notes
                objectName: "deskPhoneCardNotes"
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.iconButton
                height: Theme.iconButton
                visible: face.notesShown
                Accessible.role: Accessible.Button
                Accessible.name: "NOTES"
                Icon {
                    anchors.centerIn: parent
                    name: "notes"
                    width: Theme.deskPhoneCardIcon
                    height: Theme.deskPhoneCardIcon
                }
                Tap {
                    onTapped: face.openNotes()
                }
            }
        }
    }
}
