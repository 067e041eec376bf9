// A contact in full: the hero (avatar, name with title, entity and company lines), the CRM
// link while the contact has a web address there, then the numbers, e-mails and address.
// Everything shown comes from the ContactDetails face, which reads the route's contact.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: screen
    objectName: "contactDetailsScreen"
    color: Theme.surfaceMuted

    ContactDetails {
        id: details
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
                height: heroColumn.implicitHeight + 2 * Theme.spacingL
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
                    objectName: "contactDetailsBack"
                    x: Theme.spacingS
                    y: Theme.spacingS
                    onTapped: details.back()
                }
                Column {
                    id: heroColumn
                    y: Theme.spacingL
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
                        Text {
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
                    Text {
                        objectName: "contactDetailsEntity"
                        visible: text.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: details.entityLine
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnBrand
                    }
                    Text {
                        objectName: "contactDetailsCompany"
                        visible: text.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: details.companyLine
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnBrand
                    }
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
                Text {
                    text: "NUMBERS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                Repeater {
                    model: details.numbers
                    delegate: Rectangle {
                        id: numberRow
                        required property string number
                        required property string label
                        objectName: "contactDetailsNumber"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: number
                        width: parent.width
                        height: 56
                        radius: Theme.radiusM
                        color: Theme.surface
                        Column {
                            x: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: numberRow.number
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            Text {
                                visible: text.length > 0
                                text: numberRow.label
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textSecondary
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "contactDetailsEmails"
                visible: details.emails.length > 0
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingS
                Text {
                    text: "EMAILS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                Repeater {
                    model: details.emails
                    delegate: Text {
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
                Text {
                    text: "ADDRESS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "contactDetailsAddress"
                    width: parent.width
                    text: details.address
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }
        }
    }
}
