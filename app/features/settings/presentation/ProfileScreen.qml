// The profile page "MY PROFILE": the signed-in user's picture with presence, name, company,
// direct numbers, locale, extension, e-mail and plan, as stored; the edit button opens the
// editor in a sheet over the page. Without a stored user only the bar with its back button shows.
import QtQuick
import Vennari.Kit
import Vennari.Presence
import Vennari.Settings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "profileScreen"
    color: Theme.surfaceMuted

    Profile {
        id: face
    }

    Flickable {
        objectName: "profileContent"
        anchors.fill: parent
        contentHeight: content.implicitHeight + Theme.spacingXl
        clip: true

        Column {
            id: content
            width: parent.width
            spacing: Theme.spacingL

            Rectangle {
                id: hero
                objectName: "profileHero"
                width: parent.width
                height: heroColumn.implicitHeight + Theme.spacingXl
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
                    width: parent.width
                    spacing: Theme.spacingS
                    Item {
                        width: parent.width
                        height: 56
                        VennariBackButton {
                            objectName: "profileBack"
                            x: Theme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            plateColor: "transparent"
                            arrowColor: Theme.textOnBrand
                            onTapped: face.back()
                        }
                        AppText {
                            anchors.centerIn: parent
                            text: "MY PROFILE"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontTitle
                            font.weight: Font.DemiBold
                            color: Theme.textOnBrand
                        }
                        Item {
                            objectName: "btnEditProfile"
                            visible: face.loaded
                            Accessible.role: Accessible.Button
                            Accessible.name: "btnEditProfile"
                            width: Theme.tapArea
                            height: Theme.tapArea
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            HoverBuilder {
                                anchors.fill: parent
                                Rectangle {
                                    anchors.fill: parent
                                    radius: width / 2
                                    color: Theme.textOnBrand
                                    opacity: parent.hovered ? 0.3 : 0.18
                                }
                            }
                            Icon {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                name: "edit"
                                color: Theme.textOnBrand
                            }
                            Tap {
                                onTapped: face.openEditor()
                            }
                        }
                    }
                    Item {
                        visible: face.loaded
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 80
                        height: 80
                        Avatar {
                            objectName: "profileAvatar"
                            anchors.fill: parent
                            size: 80
                            initials: face.initials
                            source: face.imageUrl
                            tint: Theme.textPrimary
                        }
                        UserPresenceStatusIndicator {
                            size: 13
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 4
                        }
                    }
                    AppText {
                        objectName: "profileName"
                        width: parent.width - 2 * Theme.spacingL
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: face.fullName
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontHeadline
                        font.weight: Font.DemiBold
                        color: Theme.textOnBrand
                    }
                    AppText {
                        objectName: "profileCompany"
                        visible: face.companyName.length > 0
                        width: parent.width - 2 * Theme.spacingL
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: face.companyName
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textOnBrand
                    }
                }
            }

            Column {
                objectName: "profileNumbersSection"
                visible: face.hasNumbers
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingXs
                FormLabel {
                    text: "DIRECT NUMBER"
                }
                Rectangle {
                    width: parent.width
                    height: numbers.implicitHeight
                    radius: Theme.radiusM
                    color: Theme.surface
                    Column {
                        id: numbers
                        width: parent.width
                        // Qt 6.4's linter loses the file's ids inside delegates with required
                        // properties; they resolve at run time.
                        // qmllint disable unqualified
                        Repeater {
                            model: face.numbers
                            delegate: Item {
                                id: numberRow
                                required property string label
                                required property string number
                                required property string flag
                                required property int index
                                objectName: "profileNumber_" + numberRow.index
                                width: numbers.width
                                height: 56
                                Column {
                                    x: Theme.spacingM
                                    anchors.verticalCenter: parent.verticalCenter
                                    AppText {
                                        text: numberRow.label
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSmall
                                        color: Theme.textSecondary
                                    }
                                    Row {
                                        spacing: Theme.spacingS
                                        AppText {
                                            objectName: "profileNumberFlag"
                                            visible: numberRow.flag.length > 0
                                            text: numberRow.flag
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.fontBody
                                        }
                                        AppText {
                                            objectName: "profileNumberText"
                                            text: numberRow.number
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.fontBody
                                            color: Theme.textPrimary
                                        }
                                    }
                                }
                                // Copies the number.
                                Item {
                                    objectName: "profileNumberCopy_" + numberRow.index
                                    visible: face.canCopyNumbers
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Copy " + numberRow.label
                                    width: Theme.tapArea
                                    height: Theme.tapArea
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    HoverBuilder {
                                        anchors.fill: parent
                                        Rectangle {
                                            anchors.centerIn: parent
                                            width: 32
                                            height: 32
                                            radius: width / 2
                                            color: parent.hovered ? Theme.surfaceMuted : Theme.surface
                                        }
                                    }
                                    Icon {
                                        anchors.centerIn: parent
                                        width: 18
                                        height: 18
                                        name: "copy"
                                        color: Theme.textSecondary
                                    }
                                    Tap {
                                        onTapped: face.copyNumber(numberRow.index)
                                    }
                                }
                                Rectangle {
                                    visible: numberRow.index > 0
                                    width: parent.width
                                    height: 1
                                    color: Theme.border
                                }
                            }
                        }
                        // qmllint enable unqualified
                    }
                }
            }

            ProfileDetail {
                objectName: "profileLocale"
                heading: "LOCALE"
                value: face.localeName
            }
            ProfileDetail {
                objectName: "profileExtension"
                heading: "EXTENSION"
                value: face.extension
            }
            // The e-mail address as a link to the desktop's mail program.
            Column {
                objectName: "profileEmail"
                visible: face.email.length > 0
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingXs
                FormLabel {
                    text: "EMAIL"
                }
                Rectangle {
                    objectName: "profileEmailLink"
                    Accessible.role: face.canOpenEmail ? Accessible.Link : Accessible.StaticText
                    Accessible.name: face.email
                    width: parent.width
                    height: 48
                    radius: Theme.radiusM
                    color: Theme.surface
                    Icon {
                        id: mailIcon
                        x: Theme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        name: "mail"
                        color: Theme.brand
                    }
                    AppText {
                        anchors.left: mailIcon.right
                        anchors.leftMargin: Theme.spacingS
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        text: face.email
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.underline: face.canOpenEmail
                        color: face.canOpenEmail ? Theme.brand : Theme.textPrimary
                    }
                    Tap {
                        enabled: face.canOpenEmail
                        onTapped: face.openEmail()
                    }
                }
            }
            ProfileDetail {
                objectName: "profilePlan"
                heading: "SUBSCRIPTION DETAILS"
                value: face.planName
            }
        }
    }

    // The editor's sheet over the page.
    Rectangle {
        objectName: "profileEditorBarrier"
        anchors.fill: parent
        visible: face.editing
        color: Theme.barrier
        opacity: 0.5
        MouseArea {
            anchors.fill: parent
            onClicked: face.closeEditor()
        }
    }
    Loader {
        objectName: "profileEditorHost"
        active: face.editing
        width: parent.width
        height: parent.height * 0.93
        anchors.bottom: parent.bottom
        // qmllint disable unqualified
        sourceComponent: EditProfileWidget {
            profile: face
        }
        // qmllint enable unqualified
    }

    component ProfileDetail: Column {
        id: detail
        required property string heading
        required property string value
        visible: detail.value.length > 0
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingXs
        FormLabel {
            text: detail.heading
        }
        Rectangle {
            width: parent.width
            height: 48
            radius: Theme.radiusM
            color: Theme.surface
            AppText {
                objectName: "profileDetailValue"
                x: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                text: detail.value
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
        }
    }
}
