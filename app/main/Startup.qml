// The main window's page before the root view: the splash from the first frame, what a slow
// start-up step waits for, and the page of a start-up that failed. The start-up sequence
// (StartupScreen) sets its properties; it shows them, and "Close" closes the window, which ends the application.
// Properties: waitingFor (empty: nothing said), failure (what failed; empty: no failure),
// failureReason (the reason given for it).
import QtQuick
import Vennari.Kit

Rectangle {
    id: startup
    property string waitingFor: ""
    property string failure: ""
    property string failureReason: ""

    objectName: "startupScreen"
    color: failure.length > 0 ? Theme.surface : Theme.brand

    DesktopChromeBar {
        id: bar
        width: parent.width
    }

    Item {
        objectName: "startupSplash"
        visible: startup.failure.length === 0
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Icon {
            id: logo
            anchors.centerIn: parent
            name: "logo"
            width: 80
            height: 80
            stroke: 6
            color: Theme.textOnBrand
        }
        AppText {
            objectName: "startupWaiting"
            visible: startup.waitingFor.length > 0
            anchors.top: logo.bottom
            anchors.topMargin: Theme.spacingXl
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: Theme.spacingXl
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: startup.waitingFor
            color: Theme.textOnBrand
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
        }
    }

    Column {
        objectName: "startupFailure"
        visible: startup.failure.length > 0
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingXl
        anchors.topMargin: 3 * Theme.spacingXl
        spacing: Theme.spacingL
        AppText {
            objectName: "startupFailureTitle"
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Vennari could not start"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontHeadline
            font.bold: true
        }
        AppText {
            objectName: "startupFailureWhat"
            width: parent.width
            wrapMode: Text.WordWrap
            text: startup.failure
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
        }
        AppText {
            objectName: "startupFailureReason"
            visible: startup.failureReason.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: startup.failureReason
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }
        AppText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Close Vennari, put right what the message names and start it again. The log file names the cause in more detail."
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }
        AppButton {
            objectName: "startupClose"
            text: "Close"
            onTapped: startup.Window.window.close()
        }
    }
}
