// The call-plan banner under the panel's header: where the contact's plan stands before, during
// and after the call, with the next step at its right.
// Required: mode (an AssistantPanel.BannerMode), stage (an AssistantPanel.BannerStage).
// Signals: openForm, generate.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Rectangle {
    id: banner
    required property int mode
    required property int stage
    signal openForm
    signal generate

    readonly property string tone: mode === AssistantPanel.BannerCompleted ? "green" : (mode === AssistantPanel.BannerNotRecorded ? "amber" : "purple")
    readonly property bool opensForm: mode === AssistantPanel.BannerIdle || mode === AssistantPanel.BannerLive

    Accessible.role: opensForm ? Accessible.Button : Accessible.StaticText
    Accessible.name: title.text
    implicitHeight: 52
    radius: Theme.radiusM
    color: Theme.assistantTones[tone].pale
    border.color: Theme.assistantTones[tone].light

    Rectangle {
        id: tile
        x: Theme.spacingS + 2
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: Theme.radiusM
        color: Theme.assistantTones[banner.tone].strong
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: banner.mode === AssistantPanel.BannerCompleted ? "check" : (banner.mode === AssistantPanel.BannerNotRecorded ? "mute" : "notes")
            color: Theme.textOnBrand
        }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: trailing.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            id: title
            objectName: "callPlanBannerTitle"
            width: parent.width
            elide: Text.ElideRight
            text: banner.mode === AssistantPanel.BannerLive ? "Call Plan · Active" : banner.mode === AssistantPanel.BannerCompleted ? "Call Plan · Completed" : banner.mode === AssistantPanel.BannerNotRecorded ? "Call was not recorded" : "Call Plan"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall + 1
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            width: parent.width
            elide: Text.ElideRight
            text: banner.mode === AssistantPanel.BannerLive ? "Tracking your plan during this call" : banner.mode === AssistantPanel.BannerCompleted ? "Generate AI summary to review coverage" : banner.mode === AssistantPanel.BannerNotRecorded ? "AI insights aren't available for unrecorded calls" : "Set goals for your next call"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }
    Tap {
        enabled: banner.opensForm
        onTapped: banner.openForm()
    }
    HoverHandler {
        // qmllint disable
        cursorShape: banner.opensForm ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS + 2
        anchors.verticalCenter: parent.verticalCenter
        // qmllint disable
        width: childrenRect.width
        // qmllint disable
        height: childrenRect.height
        // One pill or button at a time, by mode and stage.
        Rectangle {
            objectName: "callPlanBannerAction"
            readonly property string label: banner.mode === AssistantPanel.BannerIdle ? "Open" : banner.mode === AssistantPanel.BannerLive ? "● LIVE" : banner.mode === AssistantPanel.BannerCompleted && banner.stage === AssistantPanel.StageIdle ? "Generate Post Call Insights" : banner.mode === AssistantPanel.BannerCompleted && banner.stage === AssistantPanel.StageAnalyzing ? "Analyzing" : ""
            visible: label.length > 0
            Accessible.role: Accessible.Button
            Accessible.name: label
            width: actionText.implicitWidth + 2 * Theme.spacingM
            height: 26
            radius: 13
            color: Theme.assistantTones[banner.tone].strong
            AppText {
                id: actionText
                anchors.centerIn: parent
                text: parent.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
                color: Theme.textOnBrand
                SequentialAnimation on opacity {
                    running: banner.mode === AssistantPanel.BannerLive || banner.stage === AssistantPanel.StageAnalyzing
                    loops: Animation.Infinite
                    NumberAnimation {
                        to: 0.5
                        duration: Theme.durationBreath
                        // qmllint disable
                        easing.type: Easing.InOutQuad
                    }
                    NumberAnimation {
                        to: 1
                        duration: Theme.durationBreath
                        // qmllint disable
                        easing.type: Easing.InOutQuad
                    }
                }
            }
            Tap {
                onTapped: banner.mode === AssistantPanel.BannerCompleted ? banner.generate() : banner.openForm()
            }
        }
    }
}
