// "Add contact in CRM": the CRM's kinds of contact, each opening the CRM's form for it in the
// browser; half the page tall. Required: conversation (the page's face).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Item {
    id: crmSheet
    required property Conversation conversation
    objectName: "messagesCrmSheet"
    visible: crmSheet.conversation.crmSheetOpen
    anchors.fill: parent
    Rectangle {
        anchors.fill: parent
        color: Theme.backdrop
        opacity: 0.5
        Tap {
            onTapped: crmSheet.conversation.closeCrmSheet()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height / 2
        radius: 20
        color: Theme.surface
        Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
        AppText {
            id: crmTitle
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL - crmClose.width
            text: "ADD CONTACT IN CRM"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        BottomSheetCloseButton {
            id: crmClose
            objectName: "messagesCrmClose"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: crmTitle.verticalCenter
            onTapped: crmSheet.conversation.closeCrmSheet()
        }
        Item {
            id: crmBody
            anchors.top: crmTitle.bottom
            anchors.topMargin: Theme.spacingM
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingL
            Spinner {
                objectName: "messagesCrmLoading"
                visible: crmSheet.conversation.crmStatus === ListStatus.Loading
                anchors.centerIn: parent
                size: 28
            }
            Column {
                objectName: "messagesCrmError"
                visible: crmSheet.conversation.crmStatus === ListStatus.Error
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingXl
                spacing: Theme.spacingM
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "The CRM's contact types could not be loaded."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                AppButton {
                    objectName: "messagesCrmRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "secondary"
                    text: "Try again"
                    onTapped: crmSheet.conversation.retryCrm()
                }
            }
            EmptyState {
                objectName: "messagesCrmEmpty"
                visible: crmSheet.conversation.crmStatus === ListStatus.Empty
                anchors.centerIn: parent
                title: "No contact types in the CRM"
                hint: "The CRM connected to your account names no kind of contact to add."
            }
            ListView {
                objectName: "messagesCrmList"
                visible: crmSheet.conversation.crmStatus === ListStatus.List
                anchors.fill: parent
                clip: true
                model: crmSheet.conversation.crmEntities
                delegate: Item {
                    id: crmRow
                    required property string key
                    required property string title
                    objectName: "messagesCrmEntity_" + key
                    Accessible.role: Accessible.Button
                    Accessible.name: title
                    width: ListView.view.width
                    height: Theme.tapArea + Theme.spacingS
                    Rectangle {
                        anchors.fill: parent
                        color: crmRowHover.hovered ? Theme.bubbleRead : "transparent"
                    }
                    AppText {
                        objectName: "messagesCrmEntityTitle_" + crmRow.key
                        x: Theme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 2 * Theme.spacingL - 24
                        text: crmRow.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                    }
                    Icon {
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingL
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron"
                        rotation: -90
                        width: 16
                        height: 16
                        color: Theme.textSecondary
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        x: Theme.spacingL
                        width: parent.width - 2 * Theme.spacingL
                        height: 1
                        color: Theme.border
                    }
                    // qmllint disable
                    HoverHandler {
                        id: crmRowHover
                        cursorShape: Qt.PointingHandCursor
                    }
                    // qmllint enable
                    Tap {
                        // qmllint disable unqualified
                        onTapped: crmSheet.conversation.chooseCrmEntity(crmRow.key)
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }
}
