// The Voicemail tab: a spinner while syncing, the error with "Retry", the empty view, or the
// voicemails grouped by day; a row opens to download, copy or delete. Deleting asks first.
// Everything shown comes from the Voicemails face.
import QtQuick
import Vennari.Kit
import Vennari.History

Item {
    id: tab
    objectName: "voicemailTab"
    property string pendingDelete: ""

    Voicemails {
        id: voicemails
    }

    Spinner {
        objectName: "voicemailSpinner"
        visible: voicemails.status === ListStatus.Loading
        anchors.centerIn: parent
        size: 32
    }
    Column {
        objectName: "voicemailError"
        visible: voicemails.status === ListStatus.Error
        anchors.centerIn: parent
        spacing: Theme.spacingM
        AppText {
            objectName: "voicemailErrorText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: voicemails.errorText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        AppButton {
            objectName: "voicemailRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            onTapped: voicemails.retry()
        }
    }
    EmptyState {
        objectName: "voicemailEmpty"
        visible: voicemails.status === ListStatus.Empty
        anchors.centerIn: parent
        icon: "voicemail"
        title: "No voicemails matching your selection found"
    }
    ListView {
        id: view
        objectName: "voicemailList"
        visible: voicemails.status === ListStatus.List
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        clip: true
        model: voicemails.model
        // A pull past the top refreshes the list.
        onDragEnded: if (contentY - originY < -80)
            voicemails.refresh()
        onContentYChanged: voicemails.scrolled(Math.max(0, contentHeight - height) - (contentY - originY))
        section.property: "day"
        section.delegate: AppText {
            required property string section
            width: ListView.view.width
            height: 32
            verticalAlignment: Text.AlignVCenter
            text: section
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        delegate: VoicemailRow {
            width: ListView.view.width
            // qmllint disable unqualified
            onToggled: key => voicemails.toggle(key)
            onCopied: key => voicemails.copyNumber(key)
            onDownloaded: key => voicemails.download(key)
            onDeleteAsked: key => tab.pendingDelete = key
            onPlayed: key => voicemails.played(key)
            windowCanCall: voicemails.canCall
            windowCanConverse: voicemails.canConverse
            onActed: (action, key) => voicemails.act(action, key)
            // qmllint enable unqualified
        }
        footer: Item {
            width: ListView.view.width
            // qmllint disable unqualified
            height: voicemails.loadingMore ? 48 : 0
            Spinner {
                anchors.centerIn: parent
                visible: voicemails.loadingMore
            }
            // qmllint enable unqualified
        }
    }

    // The delete confirmation, over the whole page.
    PageCover {
        objectName: "deleteVoicemailDialog"
        shown: tab.pendingDelete.length > 0
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {
                onTapped: tab.pendingDelete = ""
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: confirm.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            Column {
                id: confirm
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    text: "Delete Voicemail"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.brand
                }
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Are you sure you want to delete this voicemail?"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "confirmDeleteVoicemail"
                        text: "Delete"
                        onTapped: {
                            voicemails.remove(tab.pendingDelete);
                            tab.pendingDelete = "";
                        }
                    }
                    AppButton {
                        objectName: "cancelDeleteVoicemail"
                        kind: "secondary"
                        text: "Cancel"
                        onTapped: tab.pendingDelete = ""
                    }
                }
            }
        }
    }
}
