// The recording-consent banner: asks the agent to read the company's announcement to the caller
// and to record the answer. It takes no space while no question is asked, and grows in from its
// top edge when one is. Required: recording (the screen's RecordingFace).
import QtQuick
import QtQuick.Controls
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: banner
    required property RecordingFace recording

    // The question as last shown: kept while the answered banner leaves, so that it shrinks away
    // with its announcement rather than with an empty one; forgotten once it is gone.
    property string shownLine: ""
    property string shownTooltip: ""
    function follow() {
        if (banner.recording.consentShown) {
            banner.shownLine = banner.recording.consentLine;
            banner.shownTooltip = banner.recording.consentTooltip;
        }
    }
    readonly property bool asked: banner.recording.consentShown
    readonly property string askedLine: banner.recording.consentLine
    onAskedChanged: banner.follow()
    onAskedLineChanged: banner.follow()
    Component.onCompleted: banner.follow()
    onHeightChanged: {
        if (banner.height === 0 && !banner.asked) {
            banner.shownLine = "";
            banner.shownTooltip = "";
        }
    }

    objectName: "consentBanner"
    clip: true
    color: Theme.surfaceMuted
    height: banner.recording.consentShown ? content.implicitHeight + 2 * Theme.spacingM : 0
    opacity: banner.recording.consentShown ? 1 : 0
    visible: height > 0
    Behavior on height {
        NumberAnimation {
            duration: banner.recording.consentShown ? Theme.durationPanel : Theme.durationBannerLeave
            // Qt 6.4's type files lack the animations' easing group.
            // qmllint disable
            easing.type: banner.recording.consentShown ? Easing.OutCubic : Easing.InCubic
            // qmllint enable
        }
    }
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.durationPanel
        }
    }
    Tap {}  // the banner takes every press inside it: nothing beneath reacts

    Column {
        id: content
        anchors.top: parent.top
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        spacing: Theme.spacingS

        AppText {
            objectName: "consentTitle"
            width: parent.width - close.width
            text: "Ask for Recording Consent"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        // The speaking head, then the announcement to read, beside it on its first line.
        Row {
            width: parent.width
            spacing: Theme.spacingS
            Image {
                id: speakingHead
                objectName: "consentSpeakingHead"
                // Centred on the first line of the announcement.
                y: Math.round((lineMetrics.height - height) / 2)
                width: 20
                height: 20
                // Drawn at its size. Qt 6.4's type files lack the size type, so the linter cannot
                // see this property.
                // qmllint disable
                sourceSize: Qt.size(width, height)
                // qmllint enable
                source: "assets/images/ic_speaking_head_consent.svg"
            }
            AppText {
                id: line
                objectName: "consentMessage"
                width: parent.width - speakingHead.width - parent.spacing
                text: banner.shownLine
                textFormat: Text.StyledText  // markup: consentLine escapes the message
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
                FontMetrics {
                    id: lineMetrics
                    font: line.font
                }
                HoverHandler {
                    id: lineHover
                }
                ToolTip.visible: lineHover.hovered
                ToolTip.delay: 300
                ToolTip.text: banner.shownTooltip
            }
        }
        Row {
            width: parent.width
            spacing: Theme.spacingS
            AnswerButton {
                objectName: "consentConfirmed"
                width: (content.width - Theme.spacingS) / 2
                onChosen: banner.recording.answerConsent(0)
                label: "Confirmed"
                answer: 0
            }
            AnswerButton {
                objectName: "consentDenied"
                width: (content.width - Theme.spacingS) / 2
                onChosen: banner.recording.answerConsent(1)
                label: "Denied"
                answer: 1
            }
        }
    }

    Rectangle {
        id: close
        objectName: "consentClose"
        Accessible.role: Accessible.Button
        Accessible.name: "Close consent banner"
        Accessible.onPressAction: banner.recording.answerConsent(2)
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.spacingS
        width: 24
        height: 24
        radius: 12
        color: Theme.border
        Icon {
            anchors.centerIn: parent
            width: 14
            height: 14
            name: "close"
        }
        MouseArea {
            anchors.fill: parent
            // Qt 6.4's type files lack the Qt namespace's cursor enums.
            // qmllint disable
            cursorShape: Qt.PointingHandCursor
            // qmllint enable
            onClicked: banner.recording.answerConsent(2)
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    // Confirmed (answer 0, green with a tick) or Denied (answer 1, red with a slash).
    component AnswerButton: Rectangle {
        id: answerButton
        required property string label
        required property int answer
        Accessible.role: Accessible.Button
        Accessible.name: label
        signal chosen
        Accessible.onPressAction: answerButton.chosen()
        height: 36
        radius: Theme.radiusM
        color: answer === 0 ? Theme.success : Theme.danger
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingS
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                radius: 9
                color: Theme.textOnDark
                Icon {
                    visible: answerButton.answer === 0
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    name: "check"
                    color: Theme.success
                }
                Rectangle {
                    visible: answerButton.answer === 1
                    anchors.centerIn: parent
                    width: 12
                    height: 2
                    rotation: -45
                    color: Theme.danger
                }
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: answerButton.label
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textOnDark
            }
        }
        MouseArea {
            anchors.fill: parent
            // Qt 6.4's type files lack the Qt namespace's cursor enums.
            // qmllint disable
            cursorShape: Qt.PointingHandCursor
            // qmllint enable
            onClicked: answerButton.chosen()
        }
    }
}
