// A contact in full: the hero (avatar, name with title, entity, company and creator lines), the
// Call, Message and assistant bar (with its number menu for a contact of several numbers), the CRM link while the
// contact has a web address there, then the numbers (a tap calls one), e-mails and address, and
// Edit and Delete where the user may (the delete asks first).
// Everything shown comes from the ContactDetails face, which reads the route's contact (and
// fetches a contact given by its id only; the spinner shows until it has come).
import QtQuick
import Vennari.Kit
import Vennari.Contacts
import Vennari.Assistant

Rectangle {
    id: screen
    objectName: "contactDetailsScreen"
    color: Theme.surfaceMuted

    BackKeys {
        enabled: screen.visible && screen.enabled
        onActivated: details.back()
    }

    ContactDetails {
        id: details
        onAssistantDisabled: disabledNotice.open()
    }

    Spinner {
        objectName: "contactDetailsSpinner"
        visible: !details.loaded
        anchors.centerIn: parent
        size: 32
    }

    Flickable {
        objectName: "contactDetailsBody"
        visible: details.loaded
        anchors.fill: parent
        contentHeight: body.implicitHeight + Theme.spacingXl
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: Theme.spacingL

            Rectangle {
                id: hero
                width: parent.width
                height: heroColumn.y + heroColumn.implicitHeight + Theme.spacingL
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
                    id: backButton
                    objectName: "contactDetailsBack"
                    x: Theme.spacingS
                    y: Theme.spacingS
                    onTapped: details.back()
                }
                AppText {
                    objectName: "contactDetailsTitle"
                    anchors.verticalCenter: backButton.verticalCenter
                    anchors.left: backButton.right
                    anchors.leftMargin: Theme.spacingS
                    text: "VIEW CONTACT"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textOnBrand
                }
                Column {
                    id: heroColumn
                    y: backButton.y + backButton.height + Theme.spacingS
                    width: parent.width
                    spacing: Theme.spacingS
                    Avatar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 80
                        initials: details.initials
                        tint: details.tint
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Theme.spacingXs
                        AppText {
                            objectName: "contactDetailsName"
                            width: Math.min(implicitWidth, hero.width - 2 * Theme.spacingXl)
                            text: details.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontHeadline
                            font.weight: Font.Bold
                            color: Theme.textOnBrand
                        }
                        Icon {
                            objectName: "contactDetailsPrivate"
                            visible: details.isPrivate
                            anchors.verticalCenter: parent.verticalCenter
                            name: "lock"
                            width: Theme.fontTitle
                            height: Theme.fontTitle
                            Accessible.name: "Private contact"
                            color: Theme.textOnBrand
                        }
                    }
                    AppText {
                        objectName: "contactDetailsEntity"
                        visible: text.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: details.entityLine
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnBrand
                    }
                    AppText {
                        objectName: "contactDetailsCompany"
                        visible: text.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: details.companyLine
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnBrand
                    }
                    AppText {
                        objectName: "contactDetailsCreator"
                        visible: text.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: details.creatorLine
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnBrand
                    }
                }
            }

            Rectangle {
                objectName: "contactDetailsActions"
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                height: 48
                radius: Theme.radiusM
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Row {
                    id: segments
                    readonly property int count: details.assistantShown ? 3 : 2
                    anchors.fill: parent
                    ActionBarButton {
                        objectName: "contactDetailsCall"
                        width: parent.width / segments.count
                        height: parent.height
                        icon: "phone"
                        label: "Call button"
                        enabled: details.callEnabled
                        onTapped: details.callTapped()
                    }
                    ActionBarButton {
                        objectName: "contactDetailsMessage"
                        width: parent.width / segments.count
                        height: parent.height
                        icon: "messages"
                        label: "Message button"
                        enabled: details.messageEnabled
                        onTapped: details.messageTapped()
                    }
                    ActionBarButton {
                        objectName: "contactDetailsAssistant"
                        visible: details.assistantShown
                        width: parent.width / segments.count
                        height: parent.height
                        icon: "logo"
                        label: "Assistant button"
                        enabled: details.assistantEnabled
                        muted: details.assistantMuted
                        onTapped: details.assistantTapped()
                    }
                }
                // The dividers between the segments.
                Rectangle {
                    x: segments.width / segments.count
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 24
                    color: Theme.border
                }
                Rectangle {
                    visible: details.assistantShown
                    x: 2 * segments.width / segments.count
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 24
                    color: Theme.border
                }
            }

            AppButton {
                objectName: "contactDetailsOpenInCrm"
                visible: details.hasCrmLink
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                kind: "secondary"
                text: "OPEN IN CRM"
                onTapped: details.openInCrm()
            }

            Column {
                objectName: "contactDetailsNumbers"
                visible: details.hasNumbers
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingS
                AppText {
                    text: "NUMBERS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                // The delegates call the screen's face.
                // qmllint disable unqualified
                Repeater {
                    model: details.numbers
                    delegate: Rectangle {
                        id: numberRow
                        required property string key
                        required property string number
                        required property string label
                        required property string flag
                        objectName: "contactDetailsNumber_" + key
                        Accessible.role: details.numbersCallable ? Accessible.Button : Accessible.StaticText
                        Accessible.name: number
                        Accessible.onPressAction: details.callNumber(numberRow.key)
                        width: parent.width
                        height: 56
                        radius: Theme.radiusM
                        color: numberHover.hovered && details.numbersCallable ? Theme.tileActiveFill : Theme.surface
                        HoverHandler {
                            id: numberHover
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: if (details.numbersCallable)
                                details.callNumber(numberRow.key)
                            onPressAndHold: details.copyNumber(numberRow.key)
                        }
                        PhoneAvatar {
                            id: numberAvatar
                            x: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            flag: numberRow.flag
                            backdrop: numberRow.color
                        }
                        Column {
                            x: numberAvatar.x + numberAvatar.width + Theme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            AppText {
                                text: numberRow.number
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                                color: numberHover.hovered && details.numbersCallable ? Theme.brand : Theme.textPrimary
                            }
                            AppText {
                                visible: text.length > 0
                                text: numberRow.label
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textSecondary
                            }
                        }
                    }
                }
                // qmllint enable unqualified
            }

            Column {
                objectName: "contactDetailsEmails"
                visible: details.emails.length > 0
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingS
                AppText {
                    text: "EMAILS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                Repeater {
                    model: details.emails
                    delegate: AppText {
                        required property string modelData
                        width: parent.width
                        text: modelData
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.brand
                    }
                }
            }

            Column {
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingS
                AppText {
                    text: "ADDRESS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                AppText {
                    objectName: "contactDetailsAddress"
                    width: parent.width
                    text: details.address
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }

            Row {
                objectName: "contactDetailsChanges"
                visible: details.canEdit || details.canDelete
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingM
                readonly property int shownButtons: (details.canEdit ? 1 : 0) + (details.canDelete ? 1 : 0)
                AppButton {
                    objectName: "contactDetailsEdit"
                    visible: details.canEdit
                    width: (parent.width - (parent.shownButtons - 1) * parent.spacing) / Math.max(1, parent.shownButtons)
                    kind: "secondary"
                    text: "Edit contact"
                    Accessible.name: "Edit contact button"
                    onTapped: details.editContact()
                }
                AppButton {
                    objectName: "contactDetailsDelete"
                    visible: details.canDelete
                    width: (parent.width - (parent.shownButtons - 1) * parent.spacing) / Math.max(1, parent.shownButtons)
                    kind: "secondary"
                    text: "Delete contact"
                    Accessible.name: "Delete contact button"
                    onTapped: details.askDelete()
                }
            }
        }
    }

    // The number menu of the Call and Message segments: one entry per number.
    Rectangle {
        objectName: "contactDetailsMenuScrim"
        visible: details.menu.length > 0
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: details.closeMenu()
        }
        Rectangle {
            objectName: "contactDetailsMenu"
            anchors.centerIn: parent
            width: parent.width - 4 * Theme.spacingL
            height: menuColumn.implicitHeight + 2 * Theme.spacingS
            radius: Theme.radiusM
            color: Theme.surface
            Column {
                id: menuColumn
                y: Theme.spacingS
                width: parent.width
                // qmllint disable unqualified
                Repeater {
                    model: details.numbers
                    delegate: Rectangle {
                        id: menuItem
                        required property string key
                        required property string number
                        objectName: "contactDetailsMenuItem_" + key
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: number
                        Accessible.onPressAction: details.chooseNumber(menuItem.key)
                        width: menuColumn.width
                        height: 44
                        color: menuHover.hovered ? Theme.surfaceMuted : "transparent"
                        HoverHandler {
                            id: menuHover
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: details.chooseNumber(menuItem.key)
                        }
                        AppText {
                            x: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            text: menuItem.number
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.textPrimary
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }

    // The delete's question.
    Rectangle {
        objectName: "contactDetailsDeleteScrim"
        visible: details.confirmingDelete
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: details.cancelDelete()
        }
        Rectangle {
            objectName: "contactDetailsDeleteQuestion"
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
                        objectName: "contactDetailsDeleteCancel"
                        kind: "secondary"
                        text: "Cancel"
                        Accessible.name: "Modal cancel button"
                        onTapped: details.cancelDelete()
                    }
                    AppButton {
                        objectName: "contactDetailsDeleteConfirm"
                        text: "Delete"
                        Accessible.name: "Modal delete button"
                        onTapped: details.confirmDelete()
                    }
                }
            }
        }
    }

    AssistantDisabledDialog {
        id: disabledNotice
        parent: screen.Window.contentItem ? screen.Window.contentItem : screen
    }
}
