// The post-call chain at work: the section label, then either the short re-check card or the
// card with one progress row per step (transcription, plan analysis with a plan, summary).
// Required: summary (the PostCallSummaryFace).
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Column {
    id: progress
    required property PostCallSummaryFace summary
    objectName: "postCallProgress"
    spacing: Theme.spacingS

    Row {
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 3
            radius: 1.5
            color: Theme.assistantTones.green.strong
        }
        AppText {
            text: "CALL INSIGHTS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.letterSpacing: 0.6
            color: Theme.assistantTones.green.strong
        }
    }

    Rectangle {
        width: parent.width
        implicitHeight: card.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: Theme.surface
        border.color: Theme.border
        ShimmerSweep {
            anchors.fill: parent
            anchors.margins: 1
        }
        Column {
            id: card
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            spacing: Theme.spacingM
            Row {
                width: parent.width
                spacing: Theme.spacingS
                AnalyzingIcon {
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    objectName: "postCallProgressTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 40
                    text: progress.summary.simple ? "Re-checking your insights…" : "Your Call Insights are being generated"
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall + 1
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
            }
            AppText {
                visible: progress.summary.simple
                text: "We're fetching the AI summary for this call."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
            // The re-check has no steps: a bar that sweeps.
            Rectangle {
                visible: progress.summary.simple
                width: parent.width
                height: 6
                radius: 3
                clip: true
                color: Theme.assistantLavender
                Rectangle {
                    width: parent.width / 3
                    height: parent.height
                    radius: 3
                    color: Theme.assistantViolet
                    NumberAnimation on x {
                        running: progress.summary.simple
                        loops: Animation.Infinite
                        from: -progress.width / 3
                        to: progress.width
                        duration: Theme.durationRing
                    }
                }
            }
            Repeater {
                model: progress.summary.simple ? null : progress.summary.progressRows
                delegate: Column {
                    id: step
                    required property string text
                    required property string label
                    required property string glyph
                    required property string tone
                    required property double value
                    objectName: "postCallStep_" + glyph
                    // qmllint disable
                    width: card.width
                    spacing: 6
                    Row {
                        width: parent.width
                        spacing: Theme.spacingS
                        Rectangle {
                            width: 20
                            height: 20
                            radius: Theme.radiusS
                            color: Theme.assistantTones[step.tone].pale
                            Icon {
                                anchors.centerIn: parent
                                width: 12
                                height: 12
                                name: step.glyph
                                color: Theme.assistantTones[step.tone].strong
                            }
                        }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 28 - percent.width - Theme.spacingS
                            text: step.text
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textPrimary
                        }
                        AppText {
                            id: percent
                            objectName: "postCallStepPercent"
                            anchors.verticalCenter: parent.verticalCenter
                            text: step.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Font.DemiBold
                            color: Theme.textSecondary
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 6
                        radius: 3
                        color: Theme.assistantTones.grey.light
                        Rectangle {
                            height: parent.height
                            radius: 3
                            width: parent.width * step.value
                            Behavior on width {
                                NumberAnimation {
                                    duration: Theme.durationStepProgress
                                    // qmllint disable
                                    easing.type: Easing.OutCubic
                                }
                            }
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop {
                                    position: 0
                                    color: Theme.assistantViolet
                                }
                                GradientStop {
                                    position: 1
                                    color: Theme.assistantVioletEnd
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
