// The assistant panel's body after a call: the post-call chain's progress, then its result on
// the OVERVIEW and CALL PLAN tabs, the notice of a call without insights, or the failure with a
// retry. Everything comes from the summary face; the assistant's later answers show under the
// overview.
// Required: summary (the panel's PostCallSummaryFace), conversation (the panel's answers).
// Optional: runAction, for the answers' card actions.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Item {
    id: view
    required property PostCallSummaryFace summary
    required property var conversation
    property var runAction: null

    // The body fades in when it changes, not on a progress tick.
    readonly property string bodyKey: summary.bodyKey
    onBodyKeyChanged: fade.restart()
    readonly property bool tabbed: summary.hasPlan && (summary.kind === "polling" || summary.kind === "loaded")

    // The tab bar with a plan, the single OVERVIEW header without; none when idle or failed.
    Item {
        id: tabs
        objectName: "postCallTabs"
        visible: view.summary.kind !== "failed" && view.summary.kind !== "idle"
        width: parent.width
        height: visible ? 36 : 0
        Row {
            anchors.fill: parent
            Repeater {
                model: view.tabbed ? ["OVERVIEW", "CALL PLAN"] : ["OVERVIEW"]
                delegate: Item {
                    id: tab
                    required property string modelData
                    required property int index
                    // qmllint disable
                    readonly property bool selected: view.summary.tab === index
                    objectName: index === 0 ? "postCallTabOverview" : "postCallTabPlan"
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    // qmllint disable
                    width: tabs.width / (view.tabbed ? 2 : 1)
                    // qmllint disable
                    height: tabs.height
                    AppText {
                        anchors.centerIn: parent
                        text: tab.modelData
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTileLabel
                        font.weight: Font.Bold
                        font.letterSpacing: 0.8
                        color: tab.selected ? Theme.assistantViolet : Theme.textSecondary
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2.5
                        visible: tab.selected
                        color: Theme.assistantViolet
                    }
                    Tap {
                        // qmllint disable
                        enabled: view.tabbed
                        // qmllint disable
                        onTapped: view.summary.selectTab(tab.index)
                    }
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Flickable {
        id: scroller
        objectName: "postCallScroller"
        anchors.top: tabs.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: content.height + Theme.spacingL
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: Theme.spacingM
            y: Theme.spacingM
            width: scroller.width - 2 * Theme.spacingM
            spacing: Theme.spacingS
            opacity: 1

            PostCallStats {
                visible: view.summary.kind === "polling" || view.summary.kind === "notRecorded" || (view.summary.kind === "loaded" && view.summary.tab === 0)
                width: parent.width
                duration: view.summary.durationText
                sentiment: view.summary.kind === "loaded" ? view.summary.sentimentValue : "--"
                sentimentTone: view.summary.kind === "loaded" ? view.summary.sentimentTone : "grey"
                nextSteps: view.summary.kind === "loaded" ? view.summary.nextSteps : "--"
                pending: view.summary.kind === "polling"
            }
            Loader {
                id: body
                width: parent.width
                sourceComponent: {
                    switch (view.summary.kind) {
                    case "polling":
                        return progress;
                    case "loaded":
                        return view.summary.tab === 1 ? planTab : overview;
                    case "notRecorded":
                        return notRecorded;
                    case "failed":
                        return failed;
                    case "idle":
                        return idleHint;
                    }
                    return null;
                }
            }
            // Questions asked after the call are answered under the overview.
            Repeater {
                model: view.summary.kind === "loaded" && view.summary.tab === 0 ? view.conversation : null
                delegate: ConversationRow {
                    // qmllint disable
                    width: content.width
                    // qmllint disable
                    runAction: view.runAction
                }
            }
        }
        NumberAnimation {
            id: fade
            target: content
            property: "opacity"
            from: 0
            to: 1
            duration: 540
            // qmllint disable
            easing.type: Easing.OutCubic
        }
    }

    Component {
        id: progress
        PostCallProgress {
            // qmllint disable
            summary: view.summary
        }
    }
    Component {
        id: overview
        PostCallOverview {
            // qmllint disable
            summary: view.summary
        }
    }
    Component {
        id: planTab
        PostCallPlanTab {
            // qmllint disable
            summary: view.summary
        }
    }
    Component {
        id: notRecorded
        Rectangle {
            objectName: "postCallNotRecorded"
            implicitHeight: notice.implicitHeight + 2 * Theme.spacingM
            radius: Theme.radiusM
            color: Theme.assistantTones.amber.pale
            border.color: Theme.assistantTones.amber.light
            Row {
                id: notice
                x: Theme.spacingM
                y: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                spacing: Theme.spacingS
                Icon {
                    width: 18
                    height: 18
                    // qmllint disable
                    name: view.summary.noticeIcon === "mic_off" ? "mute" : "notes"
                    color: Theme.assistantTones.amber.strong
                }
                Column {
                    width: parent.width - 26
                    spacing: 2
                    AppText {
                        objectName: "postCallNoticeTitle"
                        width: parent.width
                        // qmllint disable
                        text: view.summary.noticeTitle
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Bold
                        color: Theme.assistantTones.amber.strong
                    }
                    AppText {
                        width: parent.width
                        // qmllint disable
                        text: view.summary.noticeText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textPrimary
                    }
                }
            }
        }
    }
    // Before the user asks for the insights: where to ask.
    Component {
        id: idleHint
        Column {
            objectName: "postCallIdleHint"
            topPadding: Theme.spacingXl
            spacing: Theme.spacingM
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                name: "spark"
                color: Theme.assistantViolet
                Accessible.name: "Zaderarid"
            }
            AppText {
                objectName: "postCallIdleHintText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Tap \"Generate Post Call Insights\" above to review how the call went."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
    }
    Component {
        id: failed
        Column {
            objectName: "postCallFailed"
            topPadding: Theme.spacingXl
            spacing: Theme.spacingM
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 32
                name: "warning"
                color: Theme.textSecondary
            }
            AppText {
                objectName: "postCallFailedMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                // qmllint disable
                text: view.summary.message
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
            }
            AppButton {
                objectName: "postCallRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "secondary"
                text: "Try again"
                // qmllint disable
                onTapped: view.summary.retry()
            }
        }
    }
}
