// The conversation page's header: the back arrow, the title chip with the party's avatar, name
// and number, and the Call, Search and Delete actions at the right. Required: conversation (the
// page's face), searchInput (the search bar's field, which Search focuses).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: header
    required property Conversation conversation
    required property TextInput searchInput
    objectName: "messagesHeader"
    width: parent.width
    height: 64
    gradient: Gradient {
        GradientStop {
            position: 0
            color: Theme.brand
        }
        GradientStop {
            position: 1
            color: Theme.brandSoft
        }
    }
    VennariBackButton {
        id: back
        objectName: "messagesBack"
        x: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        onTapped: header.conversation.back()
    }
    // The title chip: the party's avatar, name and number (or company); a tap opens the
    // conversation's contact when it has one.
    Item {
        id: titleChip
        objectName: "messagesTitleChip"
        visible: header.conversation.mode !== Conversation.Selection
        Accessible.role: header.conversation.titleOpensContact ? Accessible.Button : Accessible.StaticText
        Accessible.name: header.conversation.title
        anchors.left: back.right
        anchors.right: deleteConversation.left
        anchors.margins: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        height: 44
        Tap {
            enabled: header.conversation.titleOpensContact
            onTapped: header.conversation.openContact()
        }
        // qmllint disable
        HoverHandler {
            enabled: header.conversation.titleOpensContact
            cursorShape: Qt.PointingHandCursor
        }
        // qmllint enable
    }
    Avatar {
        id: titleAvatar
        objectName: "messagesTitleAvatar"
        visible: titleChip.visible && header.conversation.titleInitials.length > 0
        anchors.left: titleChip.left
        anchors.verticalCenter: parent.verticalCenter
        initials: header.conversation.titleInitials
        size: 36
        tint: Theme.brandSoft
    }
    Column {
        visible: titleChip.visible
        anchors.left: titleAvatar.visible ? titleAvatar.right : titleChip.left
        anchors.leftMargin: titleAvatar.visible ? Theme.spacingS : 0
        anchors.right: titleChip.right
        anchors.verticalCenter: parent.verticalCenter
        AppText {
            objectName: "messagesTitle"
            Accessible.name: "textMessageThreadTitle"
            width: parent.width
            text: header.conversation.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            // A thread without a name is titled by its number, which must be read whole beside
            // the action buttons: the title shrinks before it is cut.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Theme.fontSmall
            font.weight: Font.Bold
            color: Theme.textOnBrand
        }
        AppText {
            objectName: "messagesSubtitle"
            visible: text.length > 0
            width: parent.width
            text: header.conversation.subtitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textOnBrand
        }
    }
    // Call, Search and Delete, on a bar of their own at the right.
    Rectangle {
        id: deleteConversation
        objectName: "messagesHeaderActions"
        visible: header.conversation.mode === Conversation.Conversation
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? actionRow.implicitWidth : 0
        height: 32
        radius: 12
        color: Theme.borderDark
        Row {
            id: actionRow
            HeaderAction {
                objectName: "messagesCall"
                visible: header.conversation.callShown
                enabled: header.conversation.callEnabled
                icon: "phone"
                tip: header.conversation.callTooltip
                onTapped: header.conversation.callTapped()
            }
            Rectangle {
                visible: header.conversation.callShown
                width: 1
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.borderDark
            }
            HeaderAction {
                objectName: "messagesAddContact"
                visible: header.conversation.addContactShown
                icon: "add"
                tip: "Add contact"
                onTapped: header.conversation.askAddContact()
            }
            Rectangle {
                visible: header.conversation.addContactShown
                width: 1
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.borderDark
            }
            HeaderAction {
                objectName: "messagesSearchToggle"
                icon: header.conversation.searchOpen ? "close" : "search"
                tip: "Search"
                onTapped: {
                    header.conversation.toggleSearch();
                    if (header.conversation.searchOpen)
                        header.searchInput.forceActiveFocus();
                    else
                        header.searchInput.text = "";
                }
            }
            Rectangle {
                width: 1
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.borderDark
            }
            HeaderAction {
                objectName: "messagesDeleteConversation"
                icon: "delete"
                tip: "Delete conversation"
                iconColor: Theme.deleteOnBrand
                hoverColor: Theme.deleteOnBrandHover
                onTapped: header.conversation.askDeleteConversation()
            }
        }
    }
}
