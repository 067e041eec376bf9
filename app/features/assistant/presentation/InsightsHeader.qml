// The panel's header: a back control that closes the panel, the assistant's mark, its title
// and, in and after a call, the status line; violet in and after a call (green after one while
// its summary is worked on), white before.
// Required: title, statusLine (empty before a call). Optional: pill and its pillText.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Rectangle {
    id: header
    required property string title
    required property string statusLine
    // An AssistantPanel.Pill beside the title in and after a call, with its text.
    property int pill: AssistantPanel.PillNone
    property string pillText: ""
    readonly property bool callBar: header.statusLine.length > 0
    readonly property bool analyzing: header.callBar && header.pill === AssistantPanel.PillAnalyzing
    signal closed

    height: header.callBar ? 64 : 52
    property color tintStart: !header.callBar ? Theme.surface : header.analyzing ? Theme.assistantAnalyzing : Theme.assistantViolet
    property color tintEnd: !header.callBar ? Theme.surface : header.analyzing ? Theme.assistantAnalyzingEnd : Theme.assistantVioletEnd
    Behavior on tintStart {
        enabled: header.callBar
        ColorAnimation {
            duration: Theme.durationHeaderTint
        }
    }
    Behavior on tintEnd {
        enabled: header.callBar
        ColorAnimation {
            duration: Theme.durationHeaderTint
        }
    }
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: header.tintStart
        }
        GradientStop {
            position: 1
            color: header.tintEnd
        }
    }
    readonly property color ink: header.callBar ? Theme.textOnBrand : Theme.textPrimary

    Rectangle {
        objectName: "insightsClose"
        Accessible.role: Accessible.Button
        Accessible.name: "Close Zaderarid"
        x: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconButton
        height: Theme.iconButton
        radius: Theme.radiusM
        color: closeHover.hovered ? Theme.assistantLavender : "transparent"
        Icon {
            anchors.centerIn: parent
            name: "back"
            color: header.callBar && !closeHover.hovered ? Theme.textOnBrand : Theme.textPrimary
        }
        HoverHandler {
            id: closeHover
        }
        Tap {
            onTapped: header.closed()
        }
    }
    Icon {
        id: mark
        x: Theme.spacingS + Theme.iconButton + Theme.spacingXs
        anchors.verticalCenter: parent.verticalCenter
        name: "spark"
        color: header.callBar ? Theme.textOnBrand : Theme.assistantViolet
    }
    Column {
        anchors.left: mark.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        Row {
            spacing: Theme.spacingS
            AppText {
                objectName: "insightsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: header.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: header.ink
            }
            Rectangle {
                objectName: "insightsStatusPill"
                visible: header.pill !== AssistantPanel.PillNone
                anchors.verticalCenter: parent.verticalCenter
                width: pillRow.implicitWidth + 2 * Theme.spacingS
                height: 20
                radius: height / 2
                color: Theme.whiteTranslucent
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: Theme.spacingXs
                    Rectangle {
                        id: pillDot
                        visible: header.pill !== AssistantPanel.PillDone
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: header.pill === AssistantPanel.PillLive ? Theme.danger : Theme.assistantTones["green"].light
                        // The live dot pulses at the typing pace, the analysing one slower.
                        SequentialAnimation on opacity {
                            running: pillDot.visible
                            loops: Animation.Infinite
                            NumberAnimation {
                                from: 1
                                to: 0.4
                                duration: header.pill === AssistantPanel.PillLive ? Theme.durationTyping / 2 : Theme.durationAnalyzingPulse / 2
                            }
                            NumberAnimation {
                                from: 0.4
                                to: 1
                                duration: header.pill === AssistantPanel.PillLive ? Theme.durationTyping / 2 : Theme.durationAnalyzingPulse / 2
                            }
                        }
                    }
                    Icon {
                        visible: header.pill === AssistantPanel.PillDone
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10
                        height: 10
                        name: "check"
                        color: Theme.textOnBrand
                    }
                    AppText {
                        objectName: "insightsStatusPillText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.pillText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        font.letterSpacing: 0.5
                        color: Theme.textOnBrand
                    }
                }
            }
        }
        AppText {
            objectName: "insightsStatusLine"
            visible: header.callBar
            width: parent.width
            text: header.statusLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: header.ink
            opacity: 0.85
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
        visible: !header.callBar
    }
}
