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

    // The body cross-fades when it changes (another state, plan or call), not on a progress
    // tick: the outgoing body is a still picture of its last frame, so it takes no taps and none
    // of its items is there twice, while the incoming one fades in over the last 60 %.
    readonly property string bodyKey: summary.bodyKey
    onBodyKeyChanged: {
        view.crossFade();
        view.layOut();
    }
    readonly property bool fading: fade.running
    // Whether a frame was drawn since the view came up: only then is the picture that of the
    // body the user saw (not one from an earlier showing or none at all).
    property bool drawn: false
    onVisibleChanged: drawn = false

    function crossFade() {
        // A change during a fade joins it: the body fading in is always the current one. A body
        // that has not been drawn yet since the view came up just shows, as the first one does.
        if (fade.running || !view.drawn || scroller.width <= 0 || scroller.height <= 0)
            return;
        outgoing.frozen = Qt.size(scroller.width, scroller.height);
        fade.restart();
    }
    // The header follows the body's key (set after the picture of the old body is taken, so the
    // picture keeps the size it was drawn at).
    property bool tabbed: false
    property bool headed: false
    function layOut() {
        view.tabbed = summary.hasPlan && (summary.kind === PostCallSummaryFace.KindPolling || summary.kind === PostCallSummaryFace.KindLoaded);
        view.headed = summary.kind !== PostCallSummaryFace.KindFailed && summary.kind !== PostCallSummaryFace.KindIdle;
    }
    Component.onCompleted: view.layOut()

    // The tab bar with a plan, the single OVERVIEW header without; none when idle or failed.
    Item {
        id: tabs
        objectName: "postCallTabs"
        visible: view.headed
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

            PostCallStats {
                visible: view.summary.kind === PostCallSummaryFace.KindPolling || view.summary.kind === PostCallSummaryFace.KindNotRecorded || (view.summary.kind === PostCallSummaryFace.KindLoaded && view.summary.tab === 0)
                width: parent.width
                duration: view.summary.durationText
                sentiment: view.summary.kind === PostCallSummaryFace.KindLoaded ? view.summary.sentimentValue : "--"
                sentimentTone: view.summary.kind === PostCallSummaryFace.KindLoaded ? view.summary.sentimentTone : "grey"
                nextSteps: view.summary.kind === PostCallSummaryFace.KindLoaded ? view.summary.nextSteps : "--"
                pending: view.summary.kind === PostCallSummaryFace.KindPolling
            }
            Loader {
                id: body
                width: parent.width
                sourceComponent: {
                    switch (view.summary.kind) {
                    case PostCallSummaryFace.KindPolling:
                        return progress;
                    case PostCallSummaryFace.KindLoaded:
                        return view.summary.tab === 1 ? planTab : overview;
                    case PostCallSummaryFace.KindNotRecorded:
                        return notRecorded;
                    case PostCallSummaryFace.KindFailed:
                        return failed;
                    case PostCallSummaryFace.KindIdle:
                        return idleHint;
                    }
                    return null;
                }
            }
            // Questions asked after the call are answered under the overview.
            Repeater {
                model: view.summary.kind === PostCallSummaryFace.KindLoaded && view.summary.tab === 0 ? view.conversation : null
                delegate: ConversationRow {
                    // qmllint disable
                    width: content.width
                    // qmllint disable
                    runAction: view.runAction
                }
            }
        }
    }

    // Between changes it draws the body itself (the body hidden), so that the body's last frame
    // is at hand when a change comes; it then keeps that frame over the body's place while it
    // fades out.
    Item {
        // Held at its size while it fades; what no longer fits (below new tabs) is cut.
        x: scroller.x
        y: scroller.y
        width: scroller.width
        height: view.height - y
        clip: outgoing.still
        ShaderEffectSource {
            id: outgoing
            objectName: "postCallOutgoingBody"
            property size frozen: Qt.size(0, 0)
            readonly property bool still: view.fading
            width: still ? frozen.width : scroller.width
            height: still ? frozen.height : scroller.height
            sourceItem: scroller
            sourceRect: still ? Qt.rect(0, 0, frozen.width, frozen.height) : Qt.rect(0, 0, 0, 0)
            live: !still
            hideSource: !still
        }
    }
    ParallelAnimation {
        id: fade
        objectName: "postCallCrossFade"
        NumberAnimation {
            target: outgoing
            property: "opacity"
            from: 1
            to: 0
            duration: Theme.durationSummaryFadeOut
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
        }
        SequentialAnimation {
            PropertyAction {
                target: scroller
                property: "opacity"
                value: 0
            }
            PauseAnimation {
                duration: Theme.durationSummaryWait
            }
            NumberAnimation {
                target: scroller
                property: "opacity"
                to: 1
                duration: Theme.durationSummaryFadeIn
                easing.type: Easing.OutCubic
            }
        }
        onStopped: outgoing.opacity = 1
    }
    Connections {
        target: view.Window.window
        enabled: view.visible && !view.drawn
        function onFrameSwapped() {
            view.drawn = true;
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
                    name: view.summary.notice === PostCallSummaryFace.NoticeNotRecorded ? "mute" : "notes"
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
