// The import's contact-type sheet over the screen: Private or Share with organization, then
// Import with its progress; when some contacts did not go in, the result card at the top of the
// screen with View Contacts. Everything shown comes from the ChooseContactType face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Item {
    id: page
    readonly property bool ownsAppBar: true
    // A bottom sheet: the contacts page it was opened from stays drawn under its veil.
    readonly property bool seeThrough: true
    objectName: "importContactTypeSheet"

    ChooseContactType {
        id: choosing
    }

    component Choice: Rectangle {
        id: choice
        required property string text
        required property bool chosen
        signal tapped
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checked: chosen
        width: parent.width
        height: 44
        color: Theme.surface
        opacity: enabled ? 1 : 0.5
        Rectangle {
            id: dot
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 10
            border.width: 2
            border.color: Theme.brand
            color: Theme.surface
            Rectangle {
                visible: choice.chosen
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: Theme.brand
            }
        }
        AppText {
            anchors.left: dot.right
            anchors.leftMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            text: choice.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: choice.tapped()
        }
    }

    Rectangle {
        objectName: "importSheetScrim"
        visible: !choosing.card
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: sheet
        objectName: "importSheet"
        visible: !choosing.card
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.min(parent.height * 0.7, content.implicitHeight + 2 * Theme.spacingL)
        radius: Theme.radiusL
        color: Theme.surface
        Column {
            id: content
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM
            Item {
                width: parent.width
                height: 32
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "importSheetTitle"
                    text: choosing.title
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                BottomSheetCloseButton {
                    objectName: "importSheetClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: choosing.cancel()
                }
            }
            Choice {
                objectName: "importTypePrivate"
                text: "Private"
                chosen: choosing.sharePrivate
                onTapped: choosing.choose(true)
            }
            Choice {
                objectName: "importTypeShared"
                text: "Share with organization"
                enabled: choosing.shareAllowed
                chosen: !choosing.sharePrivate
                onTapped: choosing.choose(false)
            }
            Row {
                width: parent.width
                spacing: Theme.spacingM
                AppButton {
                    objectName: "importSheetImport"
                    width: (parent.width - Theme.spacingM) / 2
                    text: "Import"
                    Accessible.name: "Import button"
                    onTapped: choosing.importContacts()
                }
                AppButton {
                    objectName: "importSheetCancel"
                    width: (parent.width - Theme.spacingM) / 2
                    kind: "secondary"
                    text: "Cancel"
                    Accessible.name: "Cancel button"
                    onTapped: choosing.cancel()
                }
            }
        }
    }

    // The progress dialog: a tap outside does not close it.
    Rectangle {
        objectName: "importProgress"
        visible: choosing.busy
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
        }
        Rectangle {
            anchors.centerIn: parent
            width: progress.implicitWidth + 2 * Theme.spacingXl
            height: 64
            radius: Theme.radiusL
            color: Theme.surface
            Row {
                id: progress
                anchors.centerIn: parent
                spacing: Theme.spacingM
                Spinner {
                    size: 24
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Import in progress..."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }
        }
    }

    // The result card of contacts that did not go in: red for an error, amber for duplicates.
    Rectangle {
        id: card
        objectName: "importResultCard"
        readonly property color tone: choosing.result === ChooseContactType.ImportFailed ? Theme.danger : Theme.warning
        visible: choosing.card
        x: 10
        y: 70
        width: parent.width - 20
        height: cardContent.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        border.width: 1
        border.color: card.tone
        Column {
            id: cardContent
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM
            Item {
                width: parent.width
                height: 32
                Icon {
                    id: alert
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    name: "warning"
                    color: card.tone
                }
                AppText {
                    objectName: "importResultTitle"
                    anchors.left: alert.right
                    anchors.leftMargin: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    text: choosing.cardTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Rectangle {
                    objectName: "importResultClose"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    color: "transparent"
                    Icon {
                        anchors.centerIn: parent
                        name: "close"
                        color: Theme.textSecondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: choosing.closeCard()
                    }
                }
            }
            AppText {
                objectName: "importResultText"
                width: parent.width
                text: choosing.cardText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Rectangle {
                objectName: "importResultView"
                Accessible.role: Accessible.Button
                Accessible.name: "View Contacts"
                width: parent.width
                height: 40
                radius: Theme.radiusM
                color: card.tone
                AppText {
                    anchors.centerIn: parent
                    text: "View Contacts"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textOnBrand
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: choosing.viewContacts()
                }
            }
        }
    }
}
