// The banner of an audio device a call lost; nothing otherwise.
import QtQuick
import Vennari.Kit
import Vennari.AudioSettings

Rectangle {
    id: banner
    objectName: "audioDeviceLostBanner"
    color: Theme.warningSurface
    visible: lost.shown
    height: visible ? text.implicitHeight + 2 * Theme.spacingM : 0

    AudioDeviceLost {
        id: lost
    }
    Tap {}  // the banner takes every press inside it: nothing beneath reacts

    AppText {
        id: text
        objectName: "audioDeviceLostMessage"
        x: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 2 * Theme.spacingL - close.width
        wrapMode: Text.Wrap
        text: lost.message
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textPrimary
    }
    BottomSheetCloseButton {
        id: close
        objectName: "audioDeviceLostDismiss"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        label: "Dismiss the audio device alert"
        onTapped: lost.dismiss()
    }
}
