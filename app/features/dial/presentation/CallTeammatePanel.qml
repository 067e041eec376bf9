// The in-call "COLLEAGUE DETAILS" sheet of the shown call's colleague: the avatar with live
// presence, the name and role, then the listed numbers, the direct number, the extension and
// the e-mail address, each only when the colleague has it (display only: a call is up). The
// TeammateDetails face reads the call's colleague and follows the colleague list. Signal:
// closed (the close button or the scrim).
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Item {
    id: sheet
    signal closed

    objectName: "callTeammateSheet"

    TeammateDetails {
        id: mate
        fromCall: true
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
        objectName: "callTeammatePanel"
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
            text: "COLLEAGUE DETAILS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Item {
            objectName: "callTeammateClose"
            Accessible.role: Accessible.Button
            Accessible.name: "close COLLEAGUE DETAILS"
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

        Spinner {
            visible: !mate.loaded
            anchors.centerIn: parent
            size: 32
        }

        Flickable {
            objectName: "callTeammateBody"
            visible: mate.loaded
            anchors.top: title.bottom
            anchors.topMargin: Theme.spacingL
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: body.implicitHeight + Theme.spacingXl
            clip: true

            Column {
                id: body
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingM

                Row {
                    spacing: Theme.spacingM
                    Avatar {
                        objectName: "callTeammateAvatar"
                        size: 64
                        initials: mate.initials
                        presence: mate.presence
                        Accessible.name: mate.presenceText
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        AppText {
                            objectName: "callTeammateName"
                            width: Math.min(implicitWidth, body.width - 64 - Theme.spacingM)
                            text: mate.name
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontHeadline
                            font.weight: Font.Bold
                            color: Theme.textPrimary
                        }
                        AppText {
                            objectName: "callTeammateRole"
                            visible: text.length > 0
                            text: mate.role
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textSecondary
                        }
                    }
                }

                Column {
                    objectName: "callTeammateNumbers"
                    visible: mate.hasNumbers
                    width: parent.width
                    spacing: Theme.spacingS
                    AppText {
                        text: "NUMBERS"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                    }
                    Repeater {
                        model: mate.numbers
                        delegate: Column {
                            required property string number
                            required property string label
                            AppText {
                                text: parent.number
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            AppText {
                                text: parent.label
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textSecondary
                            }
                        }
                    }
                }

                Repeater {
                    model: [
                        {
                            "name": "callTeammateDirect",
                            "title": "DIRECT NUMBER",
                            "value": mate.directNumber
                        },
                        {
                            "name": "callTeammateExtension",
                            "title": "EXTENSION",
                            "value": mate.extension
                        },
                        {
                            "name": "callTeammateEmail",
                            "title": "EMAIL",
                            "value": mate.email
                        }
                    ]
                    delegate: Column {
                        required property var modelData
                        objectName: modelData.name
                        visible: modelData.value.length > 0
                        spacing: 2
                        AppText {
                            text: parent.modelData.title
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            font.weight: Font.DemiBold
                            color: Theme.textSecondary
                        }
                        AppText {
                            text: parent.modelData.value
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.textPrimary
                        }
                    }
                }
            }
        }
    }
}
