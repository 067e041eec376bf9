// The first-run audio-setup card over the top of the dial pad: it slides down when the stored
// audio choices name no device yet, asks the user to confirm their device, and opens the audio
// settings panel on PROCEED. No space while hidden.
import QtQuick
import Vennari.Kit
import Vennari.Dial

Item {
    id: banner

    objectName: "audioSetupBanner"
    visible: face.shown
    height: visible ? card.height : 0
    clip: true

    AudioSetupBannerFace {
        id: face
    }

    Rectangle {
        id: card
        width: parent.width
        height: content.implicitHeight + 2 * Theme.spacingM
        color: Theme.brandTint
        radius: Theme.radiusM
        Tap {}  // the banner takes every press inside it: nothing beneath reacts
        y: face.shown ? 0 : -height
        Behavior on y {
            NumberAnimation {
                duration: Theme.durationPanel
                // qmllint disable
                easing.type: Easing.OutCubic
                // qmllint enable
            }
        }

        Column {
            id: content
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            spacing: Theme.spacingS

            Item {
                width: parent.width
                height: title.implicitHeight
                AppText {
                    id: title
                    text: "Audio Setup"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Icon {
                    objectName: "audioSetupClose"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close audio setup"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "close"
                    color: Theme.textSecondary
                    Tap {
                        onTapped: face.dismiss()
                    }
                }
            }
            Row {
                width: parent.width
                spacing: Theme.spacingS
                Icon {
                    width: 24
                    height: 24
                    name: "audio"
                    color: Theme.brand
                }
                AppText {
                    objectName: "audioSetupMessage"
                    width: parent.width - 24 - Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    text: "Confirm your audio device is correctly set up."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }
            AppButton {
                objectName: "audioSetupProceed"
                anchors.right: parent.right
                text: "PROCEED"
                onTapped: face.proceed()
            }
        }
    }
}
