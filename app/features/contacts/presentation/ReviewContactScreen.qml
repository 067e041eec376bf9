// REVIEW SIMILAR CONTACTS: the stored contacts like the one the form wanted to save, each with
// what the user may do with it (merge it with the form's contact, delete it, or open a CRM
// contact's record), and "Ignore and Save" or Cancel. Everything shown comes from the
// ReviewContacts face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: page
    readonly property bool ownsAppBar: true
    objectName: "reviewContactScreen"
    color: Theme.surfaceMuted

    ReviewContacts {
        id: review
    }

    CAppBar {
        id: bar
        objectName: "reviewAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "REVIEW SIMILAR CONTACTS"
        onBack: review.cancel()
    }

    ListView {
        id: list
        objectName: "reviewList"
        anchors.top: bar.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: footer.top
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        clip: true
        spacing: Theme.spacingS
        model: review.model
        delegate: Rectangle {
            id: row
            required property string key
            required property string name
            required property string initials
            required property bool deleted
            required property string detail
            required property string createdBy
            required property bool canMerge
            required property bool canDelete
            required property bool crmLink
            objectName: "reviewRow_" + key
            Accessible.name: "Contact list item " + key
            width: ListView.view.width
            height: 75 + (actions.visible ? actions.height : 0)
            radius: Theme.radiusM
            color: Theme.surface
            Avatar {
                id: avatar
                x: Theme.spacingM
                y: (75 - height) / 2
                size: 42
                initials: row.initials
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: Theme.spacingM
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                y: (75 - height) / 2
                AppText {
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: row.deleted ? Theme.textDisabled : Theme.textPrimary
                }
                AppText {
                    width: parent.width
                    text: row.detail
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
                AppText {
                    visible: text.length > 0
                    width: parent.width
                    text: row.createdBy
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Row {
                id: actions
                visible: row.canMerge || row.canDelete || row.crmLink
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingS
                y: 70
                height: 36
                AppButton {
                    objectName: "reviewCrmEdit_" + row.key
                    visible: row.crmLink
                    kind: "tertiary"
                    text: "Go to CRM to Edit"
                    // qmllint disable unqualified
                    onTapped: review.openInCrm(row.key)
                    // qmllint enable unqualified
                }
                AppButton {
                    objectName: "reviewCrmDelete_" + row.key
                    visible: row.crmLink
                    kind: "tertiary"
                    text: "Go to CRM to Delete"
                    // qmllint disable unqualified
                    onTapped: review.openInCrm(row.key)
                    // qmllint enable unqualified
                }
                AppButton {
                    objectName: "reviewMerge_" + row.key
                    visible: row.canMerge
                    kind: "tertiary"
                    text: "Merge contact"
                    // qmllint disable unqualified
                    onTapped: review.merge(row.key)
                    // qmllint enable unqualified
                }
                AppButton {
                    objectName: "reviewDelete_" + row.key
                    visible: row.canDelete
                    kind: "danger"
                    text: "Delete contact"
                    // qmllint disable unqualified
                    onTapped: review.askDelete(row.key)
                    // qmllint enable unqualified
                }
            }
        }
    }

    Spinner {
        objectName: "reviewSpinner"
        visible: review.busy
        anchors.centerIn: list
        size: 32
    }

    Rectangle {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 64
        color: Theme.surface
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            AppButton {
                objectName: "reviewCancel"
                kind: "secondary"
                text: "Cancel"
                Accessible.name: "Cancel button"
                onTapped: review.cancel()
            }
            AppButton {
                objectName: "reviewIgnoreAndSave"
                text: "Ignore and Save"
                Accessible.name: "Ignore and Save button"
                onTapped: review.ignoreAndSave()
            }
        }
    }

    // The delete's question.
    Rectangle {
        objectName: "reviewDeleteScrim"
        visible: review.confirmingDelete
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: review.cancelDelete()
        }
        Rectangle {
            objectName: "reviewDeleteQuestion"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: question.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            MouseArea {
                anchors.fill: parent
            }
            Column {
                id: question
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingL
                AppText {
                    width: parent.width
                    text: "Are you sure you want to delete this contact?"
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "reviewDeleteCancel"
                        kind: "secondary"
                        text: "Cancel"
                        Accessible.name: "Modal cancel button"
                        onTapped: review.cancelDelete()
                    }
                    AppButton {
                        objectName: "reviewDeleteConfirm"
                        text: "Delete"
                        Accessible.name: "Modal delete button"
                        onTapped: review.confirmDelete()
                    }
                }
            }
        }
    }
}
