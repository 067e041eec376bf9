// The slide-up "CRM SYNC CONTACT" panel: the CRM contacts of one number, "CURRENTLY USED" on the
// number's default and "Select" on the others. The home screen's panel draws the title and the
// close control; everything here comes from the DefaultContactChoice face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: panel
    objectName: "defaultContactPanel"
    color: Theme.surface

    DefaultContactChoice {
        id: choice
    }

    AppText {
        id: description
        objectName: "defaultContactDescription"
        x: Theme.spacingL
        y: Theme.spacingS
        width: parent.width - 2 * Theme.spacingL
        text: "Call and SMS activities will be synced to this CRM\ncontact in the future."
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }

    Spinner {
        objectName: "defaultContactSpinner"
        visible: choice.status === ListStatus.Loading
        anchors.centerIn: parent
        size: 32
    }
    AppText {
        objectName: "defaultContactError"
        visible: choice.status === ListStatus.Error
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: choice.message
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }
    EmptyState {
        objectName: "defaultContactEmpty"
        visible: choice.status === ListStatus.Empty
        anchors.centerIn: parent
        icon: "contacts"
        title: "No contacts found"
    }

    ListView {
        objectName: "defaultContactList"
        visible: choice.status === ListStatus.List
        anchors.top: description.bottom
        anchors.topMargin: Theme.spacingM
        anchors.bottom: parent.bottom
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        clip: true
        spacing: Theme.spacingS
        model: choice.model
        delegate: Rectangle {
            id: row
            required property string key
            required property string initials
            required property string tint
            required property string name
            required property string detail
            required property bool used
            objectName: "defaultContactRow_" + key
            Accessible.role: Accessible.ListItem
            Accessible.name: name
            width: ListView.view.width
            height: 64
            radius: Theme.radiusS
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            Avatar {
                id: avatar
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                initials: row.initials
                tint: row.tint
            }
            Column {
                anchors.left: avatar.right
                anchors.leftMargin: Theme.spacingM
                anchors.right: trailing.left
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    width: parent.width
                    text: row.name
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    width: parent.width
                    text: row.detail
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Item {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(usedText.implicitWidth, selectButton.implicitWidth)
                height: selectButton.implicitHeight
                AppText {
                    id: usedText
                    objectName: "defaultContactUsed_" + row.key
                    visible: row.used
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "CURRENTLY USED"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.brand
                }
                AppButton {
                    id: selectButton
                    objectName: "defaultContactSelect_" + row.key
                    visible: !row.used
                    anchors.right: parent.right
                    kind: "tertiary"
                    text: "Select"
                    Accessible.name: "Select " + row.name
                    // qmllint disable unqualified
                    onTapped: choice.select(row.key)
                    // qmllint enable unqualified
                }
            }
        }
    }
}
