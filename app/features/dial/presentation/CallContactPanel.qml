// The in-call "VIEW CONTACT" sheet of the shown call's party: the hero, the CRM bar (OPEN IN
// CRM and CRM SYNC CONTACT, unless the plan restricts CRM contacts), then the numbers, e-mails
// and address. Everything shown comes from the CallContact face. Signal: closed (the close
// button, the scrim, or CRM SYNC CONTACT handing over to its panel).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Item {
    id: sheet
    signal closed

    objectName: "callContactSheet"

    CallContact {
        id: contact
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.closed()
        }
    }

    Rectangle {
        objectName: "callContactPanel"
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height * 0.9
        radius: Theme.radiusL
        color: Theme.surface
        MouseArea {
            anchors.fill: parent
        }

        AppText {
            id: title
            x: Theme.spacingL
            y: Theme.spacingL
            text: "VIEW CONTACT"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Item {
            objectName: "callContactClose"
            Accessible.role: Accessible.Button
            Accessible.name: "close VIEW CONTACT"
            Accessible.onPressAction: sheet.closed()
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: title.verticalCenter
            width: 40
            height: 40
            Icon {
                anchors.centerIn: parent
                width: 20
                height: 20
                name: "close"
                color: Theme.textSecondary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.closed()
            }
        }

        Flickable {
            objectName: "callContactBody"
            visible: contact.loaded
            anchors.top: title.bottom
            anchors.topMargin: Theme.spacingL
            anchors.bottom: parent.bottom
            width: parent.width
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
                    Column {
                        id: heroColumn
                        y: Theme.spacingL
                        width: parent.width
                        spacing: Theme.spacingS
                        Avatar {
                            anchors.horizontalCenter: parent.horizontalCenter
                            size: 80
                            initials: contact.initials
                            tint: contact.tint
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: Theme.spacingXs
                            AppText {
                                objectName: "callContactName"
                                width: Math.min(implicitWidth, hero.width - 2 * Theme.spacingXl)
                                text: contact.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontHeadline
                                font.weight: Font.Bold
                                color: Theme.textOnBrand
                            }
                            Icon {
                                visible: contact.isPrivate
                                anchors.verticalCenter: parent.verticalCenter
                                name: "lock"
                                width: Theme.fontTitle
                                height: Theme.fontTitle
                                Accessible.name: "Private contact"
                                color: Theme.textOnBrand
                            }
                        }
                        AppText {
                            objectName: "callContactEntity"
                            visible: text.length > 0
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: contact.entityLine
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textOnBrand
                        }
                        AppText {
                            visible: text.length > 0
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: contact.companyLine
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textOnBrand
                        }
                    }
                }

                Rectangle {
                    objectName: "callContactCrmBar"
                    visible: contact.crmBarShown
                    x: Theme.spacingL
                    width: parent.width - 2 * Theme.spacingL
                    height: 64
                    radius: Theme.radiusM
                    color: Theme.surfaceMuted
                    Row {
                        anchors.fill: parent
                        // The segments call the sheet's face.
                        // qmllint disable unqualified
                        Repeater {
                            model: [
                                {
                                    "name": "callContactOpenInCrm",
                                    "icon": "forward",
                                    "label": "OPEN IN CRM"
                                },
                                {
                                    "name": "callContactSync",
                                    "icon": "transfer",
                                    "label": "CRM SYNC CONTACT"
                                }
                            ]
                            delegate: Item {
                                id: segment
                                required property var modelData
                                required property int index
                                readonly property bool looksEnabled: index === 0 ? contact.openInCrmEnabled : contact.syncEnabled
                                objectName: modelData.name
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.label
                                Accessible.onPressAction: segment.act()
                                width: parent.width / 2
                                height: parent.height
                                function act() {
                                    if (index === 0)
                                        contact.openInCrm();
                                    else if (contact.syncContact())
                                        sheet.closed();
                                }
                                HoverHandler {
                                    id: segmentHover
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: segment.act()
                                }
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 2
                                    Icon {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 20
                                        height: 20
                                        name: segment.modelData.icon
                                        color: !segment.looksEnabled ? Theme.textDisabled : (segmentHover.hovered ? Qt.darker(Theme.brand, 1.2) : Theme.brand)
                                    }
                                    AppText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: segment.modelData.label
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSmall
                                        color: !segment.looksEnabled ? Theme.textDisabled : (segmentHover.hovered ? Qt.darker(Theme.brand, 1.2) : Theme.brand)
                                    }
                                }
                            }
                        }
                        // qmllint enable unqualified
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 1
                        height: 32
                        color: Theme.border
                    }
                }

                Column {
                    objectName: "callContactNumbers"
                    visible: contact.hasNumbers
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
                    Repeater {
                        model: contact.numbers
                        delegate: Rectangle {
                            id: numberRow
                            required property string key
                            required property string number
                            required property string label
                            required property string flag
                            objectName: "callContactNumber_" + key
                            width: parent.width
                            height: 56
                            radius: Theme.radiusM
                            color: Theme.surfaceMuted
                            // A call is up: a long press copies the number, nothing dials it.
                            MouseArea {
                                anchors.fill: parent
                                // qmllint disable unqualified
                                onPressAndHold: contact.copyNumber(numberRow.key)
                                // qmllint enable unqualified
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
                                    color: Theme.textPrimary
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
                }

                Column {
                    visible: contact.emails.length > 0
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
                        model: contact.emails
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
                        objectName: "callContactAddress"
                        width: parent.width
                        text: contact.address
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                    }
                }
            }
        }
    }
}
