// "VOICEMAIL DROP DETAILS": one drop's name, length, creator and date, the teams it is shared
// with (not for agents), and its recording.
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "voicemailDropDetails"
    color: Theme.surface

    VoicemailDropDetailsView {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "dropDetailsAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "VOICEMAIL DROP DETAILS"
        onBack: face.back()
    }

    Column {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingL
        spacing: Theme.spacingS
        Heading {
            text: "VOICEMAIL DROP INFORMATION"
        }
        AppText {
            objectName: "dropDetailsName"
            width: parent.width
            elide: Text.ElideRight
            text: face.name
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            objectName: "dropDetailsInfo"
            width: parent.width
            wrapMode: Text.Wrap
            text: face.infoLine
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        AppText {
            objectName: "dropDetailsShared"
            visible: face.sharedLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: face.sharedLine
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textPrimary
        }
        Item {
            width: 1
            height: Theme.spacingM
        }
        Heading {
            text: "VOICEMAIL DROP RECORDING"
        }
        AudioPlayer {
            objectName: "dropDetailsPlayer"
            width: parent.width
            source: face.audio
            accessibleName: "Play voicemail drop"
        }
    }

    component Heading: AppText {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        color: Theme.textSecondary
    }
}
