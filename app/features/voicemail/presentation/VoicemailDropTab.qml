// The voicemail drop tab: the user's private and shared drops with Add, View, Edit and Delete;
// the limit and delete questions; a notice when the feature is off for the user.
// Required: face (the page's drop list face).
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Item {
    id: tab
    required property VoicemailDrops face

    objectName: "voicemailDropTab"

    Column {
        objectName: "dropPermissionNotice"
        visible: tab.face.available && !tab.face.featureEnabled
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        spacing: Theme.spacingS
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "info"
            width: 24
            height: 24
            color: Theme.textSecondary
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "You don\u2019t have permission for this feature. Contact your admin to enable this feature"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
    }

    Spinner {
        objectName: "dropLoading"
        anchors.centerIn: parent
        visible: tab.face.mode === ListStatus.Loading
        size: 32
    }

    Column {
        objectName: "dropEmpty"
        visible: tab.face.mode === ListStatus.Empty
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        spacing: Theme.spacingL
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "You don't have any voicemails setup to drop"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
        AppButton {
            objectName: "addDropEmpty"
            Accessible.name: "Add voicemail drop"
            width: parent.width
            text: "Add voicemail drop"
            onTapped: tab.face.add()
        }
    }

    Flickable {
        objectName: "dropList"
        visible: tab.face.mode === ListStatus.List
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        contentHeight: listColumn.implicitHeight
        clip: true
        Column {
            id: listColumn
            width: parent.width
            spacing: Theme.spacingM
            AppButton {
                objectName: "addDrop"
                Accessible.name: "Add voicemail drop"
                anchors.right: parent.right
                text: "Add voicemail drop"
                onTapped: tab.face.add()
            }
            Rectangle {
                width: parent.width
                height: rows.implicitHeight
                radius: Theme.radiusM
                color: Theme.surface
                border.color: Theme.border
                clip: false
                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        model: tab.face.drops
                        // Qt 6.4's linter loses the file's ids inside delegates; they resolve at
                        // run time.
                        // qmllint disable unqualified
                        delegate: VoicemailDropTile {
                            required property int index
                            width: rows.width
                            z: tab.face.drops ? 100 - index : 0
                            onViewRequested: tab.face.view(index)
                            onEditRequested: tab.face.edit(index)
                            onDeleteRequested: tab.face.remove(index)
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }

    DropDialog {
        objectName: "dropLimitDialog"
        shown: tab.face.dialog === VoicemailDrops.LimitDialog
        title: tab.face.dialogTitle
        confirmText: "Ok"
        onConfirmed: tab.face.dismissDialog()
        onCancelled: tab.face.dismissDialog()
    }
    DropDialog {
        objectName: "dropDeleteDialog"
        shown: tab.face.dialog === VoicemailDrops.ConfirmDeleteDialog
        title: tab.face.dialogTitle
        confirmText: "Delete"
        cancelText: "Cancel"
        onConfirmed: tab.face.confirmDelete()
        onCancelled: tab.face.dismissDialog()
    }
}
