// While a new message turns into the number's earlier conversation: the card over the message
// area until that conversation has loaded. It takes no input. Required: conversation (the page's
// face), area (the message area it stands over).
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: earlierCard
    required property Conversation conversation
    required property Item area
    objectName: "messagesPreviousLoading"
    // The question which of the number's conversations to open stands for it.
    visible: opacity > 0 && !earlierCard.conversation.askingThread
    opacity: earlierCard.conversation.previousLoading ? 1 : 0
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.durationLoadingFade
            // qmllint disable
            easing.type: Easing.InOutQuad
            // qmllint enable
        }
    }
    anchors.centerIn: area
    width: earlierCard.area.width - 64
    height: loadingColumn.implicitHeight + 2 * Theme.spacingXl
    radius: 16
    color: Theme.cueCard
    Column {
        id: loadingColumn
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingL
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Loading previous conversation to this number"
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Theme.textOnDark
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 26
            color: Theme.textOnDark
        }
    }
}
