// The audio settings' one view, for the page and for the slide-up panel: the microphone, the
// speaker and, on the page, the ring device, with their volumes and the two tests. It shows
// what its face says and sends each choice to it. Required: face (the host's AudioSettings).
import QtQuick
import Vennari.Kit
import Vennari.AudioSettings

Item {
    id: view
    required property AudioSettings face
    readonly property bool page: !view.face.bottomSheet

    objectName: "audioSettingsView"

    Spinner {
        objectName: "audioSettingsLoading"
        anchors.centerIn: parent
        visible: view.face.stage !== AudioSettings.Loaded && view.face.stage !== AudioSettings.Error
        size: 28
    }

    Column {
        objectName: "audioSettingsNoDevices"
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        spacing: Theme.spacingM
        visible: view.face.stage === AudioSettings.Error
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            name: "warning"
            color: Theme.danger
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No audio devices found"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Please select the audio device in the audio settings or set your system audio device to default"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
        }
    }

    Flickable {
        anchors.fill: parent
        visible: view.face.stage === AudioSettings.Loaded
        contentHeight: controls.implicitHeight + 2 * Theme.spacingL
        clip: true

        Column {
            id: controls
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM

            AppText {
                text: "Audio Input"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            FormLabel {
                text: "INPUT DEVICE"
            }
            AppDropdown {
                objectName: "inputDeviceSelector"
                Accessible.name: "INPUT DEVICE"
                z: 4
                width: parent.width
                options: view.face.inputOptions
                currentIndex: view.face.inputIndex
                placeholder: "INPUT DEVICE"
                onChosen: index => view.face.chooseInput(index)
            }
            Row {
                width: parent.width
                spacing: Theme.spacingS
                VolumeSlider {
                    objectName: "inputVolumeSlider"
                    width: parent.width - info.width - Theme.spacingS
                    label: "Input volume"
                    value: view.face.inputVolume
                    onMoved: value => view.face.moveInputVolume(value)
                }
                Icon {
                    id: info
                    objectName: "inputVolumeInfo"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Adjusting input volume may not take effect for some Bluetooth/USB audio devices"
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: Theme.spacingS
                    width: 18
                    height: 18
                    name: "info"
                    color: Theme.textSecondary
                    HoverHandler {
                        id: infoHover
                    }
                    Rectangle {
                        visible: infoHover.hovered
                        anchors.bottom: parent.top
                        anchors.right: parent.right
                        width: 240
                        height: tip.implicitHeight + 2 * Theme.spacingS
                        radius: Theme.radiusS
                        color: Theme.surfaceDark
                        AppText {
                            id: tip
                            x: Theme.spacingS
                            y: Theme.spacingS
                            width: parent.width - 2 * Theme.spacingS
                            wrapMode: Text.Wrap
                            text: info.Accessible.name
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textOnDark
                        }
                    }
                }
            }
            AppText {
                visible: view.page
                width: parent.width
                wrapMode: Text.Wrap
                text: "Say something fun and we'll play your voice back to you."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textSecondary
            }
            AudioTestButton {
                objectName: "microphoneTestButton"
                visible: view.page
                width: parent.width
                icon: "record"
                pulsing: view.face.micTestRecording || view.face.micTestPlaying
                text: view.face.micTestText
                onTapped: view.face.testMicrophone()
            }

            AppText {
                topPadding: Theme.spacingS
                text: "Audio Output"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            FormLabel {
                text: "OUTPUT DEVICE"
            }
            AppDropdown {
                objectName: "outputDeviceSelector"
                Accessible.name: "OUTPUT DEVICE"
                z: 3
                width: parent.width
                options: view.face.outputOptions
                currentIndex: view.face.outputIndex
                placeholder: "OUTPUT DEVICE"
                onChosen: index => view.face.chooseOutput(index)
            }
            VolumeSlider {
                objectName: "outputVolumeSlider"
                width: parent.width
                label: "OUTPUT VOLUME"
                value: view.face.outputVolume
                onMoved: value => view.face.moveOutputVolume(value)
            }

            AppText {
                visible: view.page
                topPadding: Theme.spacingS
                text: "RING DEVICE"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            FormLabel {
                visible: view.page
                text: "RING OUTPUT"
            }
            AppDropdown {
                objectName: "ringDeviceSelector"
                Accessible.name: "RING OUTPUT"
                visible: view.page
                z: 2
                width: parent.width
                options: view.face.ringOptions
                currentIndex: view.face.ringIndex
                placeholder: "RING OUTPUT"
                onChosen: index => view.face.chooseRing(index)
            }
            VolumeSlider {
                objectName: "ringVolumeSlider"
                visible: view.page
                width: parent.width
                label: "RING VOLUME"
                value: view.face.ringVolume
                onMoved: value => view.face.moveRingVolume(value)
                onReleased: value => view.face.releaseRingVolume(value)
            }
            AudioTestButton {
                objectName: "ringTestButton"
                visible: view.page
                width: parent.width
                icon: "audio"
                busy: view.face.ringTestPlaying
                text: view.face.ringTestLabel
                onTapped: view.face.testRing()
            }
            AppButton {
                objectName: "audioSettingsConfirm"
                visible: view.face.confirmationMode
                width: parent.width
                text: "Confirm"
                onTapped: view.face.confirm()
            }
        }
    }

    Rectangle {
        objectName: "audioSettingsNotice"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 2 * Theme.spacingL
        height: noticeText.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: Theme.warning
        visible: view.face.noticeShown
        Tap {}  // the banner takes every press inside it: nothing beneath reacts
        AppText {
            id: noticeText
            x: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * Theme.spacingM
            wrapMode: Text.Wrap
            text: view.face.notice
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textOnBrand
        }
    }
}
