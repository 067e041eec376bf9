// The developer options page: diagnostic logging and its level, the two log viewers, the
// seven-day log download, the live state of the service connections, and ICE restart.
import QtQuick
import Vennari.Kit
import Vennari.Settings
import Vennari.Logging

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "developerOptionsScreen"
    color: Theme.surfaceMuted

    DeveloperOptions {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "developerOptionsAppBar"
        width: parent.width
        title: "DEVELOPER OPTIONS"
        onBack: face.back()
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: cards.implicitHeight + 2 * Theme.spacingL
        clip: true

        Column {
            id: cards
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL

            SettingsCard {
                objectName: "loggingCard"
                width: parent.width

                SettingsSwitch {
                    objectName: "enableLoggingSwitch"
                    width: parent.width
                    label: "Enable Logging"
                    checked: face.loggingEnabled
                    onToggled: value => face.setLoggingEnabled(value)
                }
                Hint {
                    text: "Capture SIP and app diagnostic logs on this device to help troubleshoot issues"
                }
                Divider {
                    visible: face.loggingEnabled
                }
                Heading {
                    visible: face.loggingEnabled
                    text: "Logging Level"
                }
                Hint {
                    visible: face.loggingEnabled
                    text: "Select how much detail is captured in the logs"
                }
                Column {
                    objectName: "loggingLevels"
                    visible: face.loggingEnabled
                    width: parent.width
                    Repeater {
                        model: face.levels
                        delegate: LevelRow {
                            width: parent ? parent.width : 0
                            onChosen: value => face.chooseLevel(value)
                        }
                    }
                }
                Divider {}
                Row {
                    visible: face.loggingEnabled
                    width: parent.width
                    spacing: Theme.spacingS
                    ViewerButton {
                        objectName: "viewSipLogsButton"
                        width: (parent.width - parent.spacing) / 2
                        text: "View SIP Logs"
                        onClicked: face.openSipLogs()
                    }
                    ViewerButton {
                        objectName: "viewAppLogsButton"
                        width: (parent.width - parent.spacing) / 2
                        text: "View App Logs"
                        onClicked: face.openAppLogs()
                    }
                }
                Rectangle {
                    objectName: "downloadLogsButton"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Download Logs (7 days)"
                    width: parent.width
                    height: Theme.tapArea
                    radius: Theme.radiusM
                    color: Theme.brand
                    opacity: face.exporting ? 0.6 : 1
                    Row {
                        anchors.centerIn: parent
                        spacing: Theme.spacingS
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            name: "download"
                            color: Theme.textOnBrand
                        }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Download Logs (7 days)"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: Font.DemiBold
                            color: Theme.textOnBrand
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !face.exporting
                        onClicked: face.downloadLogs()
                    }
                }
            }

            SettingsCard {
                objectName: "connectionCard"
                width: parent.width
                Heading {
                    text: "Connection Status"
                }
                Hint {
                    text: "Live status of the app's service connections"
                }
                Repeater {
                    model: face.connections
                    delegate: ConnectionRow {
                        width: parent ? parent.width : 0
                    }
                }
                Hint {
                    objectName: "voiceProcessingProblem"
                    visible: face.voiceProcessingProblem.length > 0
                    text: "Calls run without echo cancellation: " + face.voiceProcessingProblem
                }
            }

            SettingsCard {
                objectName: "advancedCard"
                width: parent.width
                Heading {
                    text: "Advanced App Settings"
                }
                Divider {}
                SettingsSwitch {
                    objectName: "iceRestartSwitch"
                    width: parent.width
                    label: "ICE Restart"
                    checked: face.iceRestart
                    onToggled: value => face.setIceRestart(value)
                }
                Hint {
                    text: "Allows the softphone to renegotiate network connections to recover from call drops or network changes"
                }
            }
        }
    }

    // The export's outcome, until the user dismisses it.
    Rectangle {
        objectName: "developerOptionsMessage"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: face.message
        visible: face.message.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        height: messageText.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: face.messageIsError ? Theme.danger : Theme.textPrimary
        AppText {
            id: messageText
            objectName: "developerOptionsMessageText"
            anchors.left: parent.left
            anchors.right: dismiss.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: Theme.spacingM
            text: face.message
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textOnDark
        }
        Icon {
            id: dismiss
            objectName: "dismissMessageButton"
            Accessible.role: Accessible.Button
            Accessible.name: "Dismiss"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: "close"
            color: Theme.textOnDark
            MouseArea {
                anchors.fill: parent
                anchors.margins: -Theme.spacingS
                onClicked: face.dismissMessage()
            }
        }
    }

    component Heading: AppText {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    component Hint: AppText {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }
    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.border
    }
    component ViewerButton: Rectangle {
        id: button
        required property string text
        signal clicked
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        height: 64
        radius: Theme.radiusM
        color: Theme.surfaceMuted
        border.width: 1
        border.color: Theme.border
        Column {
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 20
                height: 20
                name: "eye"
                color: Theme.brand
            }
            AppText {
                text: button.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.Medium
                color: Theme.textPrimary
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: button.clicked()
        }
    }
    component LevelRow: Rectangle {
        id: row
        required property string value
        required property string label
        required property string description
        required property int mark
        required property bool selected
        signal chosen(string value)
        objectName: "level_" + row.value
        Accessible.role: Accessible.RadioButton
        Accessible.name: row.label
        Accessible.checked: row.selected
        height: 52
        radius: Theme.radiusS
        color: row.selected ? Theme.tileActiveFill : "transparent"
        Item {
            id: markBox
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            Rectangle {
                visible: row.mark === DeveloperOptions.MarkLight
                anchors.centerIn: parent
                width: 11
                height: 11
                radius: width / 2
                color: Theme.success
            }
            Icon {
                visible: row.mark === DeveloperOptions.MarkWarning
                anchors.fill: parent
                name: "warning"
                color: Theme.warning
            }
            AlertGlyph {
                visible: row.mark === DeveloperOptions.MarkAlert
                anchors.centerIn: parent
                width: 19
                height: 19
            }
        }
        Column {
            anchors.left: markBox.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: check.left
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                text: row.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                width: parent.width
                text: row.description
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
        }
        Icon {
            id: check
            visible: row.selected
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            name: "check"
            color: Theme.brand
        }
        MouseArea {
            anchors.fill: parent
            onClicked: row.chosen(row.value)
        }
    }
    // A red triangle with rounded corners and a white exclamation mark.
    component AlertGlyph: Canvas {
        id: glyph
        onPaint: {
            const c = getContext("2d");
            const w = width, h = height, r = 0.18 * w;
            const p = [[w / 2, 0], [w, h], [0, h]];
            c.reset();
            c.beginPath();
            for (let i = 0; i < 3; ++i) {
                const cur = p[i], prev = p[(i + 2) % 3], next = p[(i + 1) % 3];
                const towards = (to) => {
                    const dx = to[0] - cur[0], dy = to[1] - cur[1];
                    const len = Math.sqrt(dx * dx + dy * dy);
                    return [cur[0] + dx / len * r, cur[1] + dy / len * r];
                };
                const a = towards(prev), b = towards(next);
                if (i === 0)
                    c.moveTo(a[0], a[1]);
                else
                    c.lineTo(a[0], a[1]);
                c.quadraticCurveTo(cur[0], cur[1], b[0], b[1]);
            }
            c.closePath();
            c.fillStyle = Theme.danger;
            c.fill();
            c.fillStyle = Theme.surface;
            c.beginPath();
            c.roundedRect(w / 2 - 0.07 * w, 0.52 * h - 0.16 * h, 0.14 * w, 0.32 * h, 0.07 * w, 0.07 * w);
            c.fill();
            c.beginPath();
            c.arc(w / 2, 0.8 * h, 0.08 * w, 0, Math.PI * 2);
            c.fill();
        }
    }
    component ConnectionRow: Item {
        id: conn
        required property string title
        required property bool up
        required property string status
        objectName: "connection_" + conn.title
        Accessible.role: Accessible.StaticText
        Accessible.name: conn.title + " " + conn.status
        height: 36
        Rectangle {
            id: light
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: width / 2
            color: conn.up ? Theme.success : Theme.danger
        }
        AppText {
            anchors.left: light.right
            anchors.leftMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: conn.title
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        AppText {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: conn.status
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            color: conn.up ? Theme.success : Theme.danger
        }
    }
}
