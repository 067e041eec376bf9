// The warning that no microphone is there to call with, shown on the dial pad and over a call
// ringing in, so the user knows before placing or answering it; no space otherwise. Its link
// opens the audio settings. Required: call (the page's CallFace).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: banner
    required property CallFace call

    objectName: "noMicrophoneBanner"
    color: Theme.warningSurface
    radius: Theme.radiusM
    visible: banner.call.noMicrophone
    height: visible ? content.implicitHeight + 2 * Theme.spacingM : 0

    Row {
        id: content
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingS
        Icon {
            width: 20
            height: 20
            name: "warning"
            color: Theme.textPrimary
        }
        Column {
            width: parent.width - 20 - Theme.spacingS
            spacing: Theme.spacingXs
            AppText {
                objectName: "noMicrophoneMessage"
                width: parent.width
                wrapMode: Text.Wrap
                text: "No microphone found. Calls need one: connect a microphone or headset before you place or answer a call."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
            }
            AppText {
                objectName: "noMicrophoneOpenSettings"
                Accessible.role: Accessible.Button
                Accessible.name: "Open audio settings"
                visible: banner.call.canOpenAudioSetup
                text: "AUDIO SETTINGS"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.brand
                TextTap {
                    onTapped: banner.call.openAudioSetup()
                }
            }
        }
    }
}
