// The CALL PLAN tab: the plan as prepared with each goal's verdict, the plan's coverage, the
// covered topics, open items and recommendations, and Copy and Export of the plan.
// Required: summary (the PostCallSummaryFace).
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Column {
    id: plan
    required property PostCallSummaryFace summary
    objectName: "postCallPlanTab"
    spacing: Theme.spacingS

    component Bullets: Column {
        id: section
        required property string title
        required property string tone
        required property var model
        required property int count
        visible: count > 0
        // qmllint disable
        width: plan.width
        spacing: Theme.spacingS
        PostCallSectionLabel {
            width: parent.width
            text: section.title
        }
        Rectangle {
            width: parent.width
            implicitHeight: entries.implicitHeight + 2 * Theme.spacingM
            radius: Theme.radiusM
            color: Theme.surface
            border.color: Theme.border
            Column {
                id: entries
                x: Theme.spacingM
                y: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM
                spacing: Theme.spacingXs
                Repeater {
                    model: section.model
                    delegate: Row {
                        required property string text
                        // qmllint disable
                        width: entries.width
                        spacing: Theme.spacingS
                        Rectangle {
                            y: 6
                            width: 5
                            height: 5
                            radius: 2.5
                            color: "transparent"
                            border.width: 1.2
                            // qmllint disable
                            border.color: Theme.assistantTones[section.tone].strong
                        }
                        AppText {
                            width: parent.width - 13
                            text: parent.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textPrimary
                        }
                    }
                }
            }
        }
    }

    PostCallSectionLabel {
        visible: plan.summary.hasRecap
        width: parent.width
        text: "Call plan results"
    }
    Rectangle {
        objectName: "postCallPlanRecap"
        visible: plan.summary.hasRecap
        width: parent.width
        implicitHeight: recap.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: Theme.surface
        border.color: Theme.border
        Column {
            id: recap
            x: Theme.spacingM
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            spacing: Theme.spacingS
            Row {
                width: parent.width
                spacing: Theme.spacingS
                Rectangle {
                    width: 26
                    height: 26
                    radius: Theme.radiusS
                    color: Theme.assistantLavender
                    AppText {
                        anchors.centerIn: parent
                        text: "📌"
                        font.pixelSize: Theme.fontSmall
                    }
                }
                AppText {
                    objectName: "postCallPlanTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 34 - (typePill.visible ? typePill.width + Theme.spacingS : 0)
                    text: plan.summary.planTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall + 1
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Rectangle {
                    id: typePill
                    visible: plan.summary.callType.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(150, typeText.implicitWidth + 16)
                    height: typeText.implicitHeight + 6
                    radius: 12
                    color: Theme.assistantTones.blue.pale
                    border.color: Theme.assistantTones.blue.light
                    AppText {
                        id: typeText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, 134)
                        text: "📞 " + plan.summary.callType
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        color: Theme.assistantTones.blue.strong
                    }
                }
            }
            AppText {
                width: parent.width
                text: "Created pre-call · Final coverage assessed by Zaderarid"
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
            Repeater {
                model: plan.summary.planLines
                delegate: Row {
                    id: line
                    required property string text
                    required property string detail
                    required property string label
                    required property string glyph
                    required property string tone
                    required property string note
                    required property string badge
                    required property int index
                    objectName: "postCallPlanLine_" + index
                    // qmllint disable
                    width: recap.width
                    spacing: Theme.spacingS
                    Rectangle {
                        width: 22
                        height: 22
                        radius: 11
                        color: Theme.assistantTones[line.badge].pale
                        border.width: 1.5
                        border.color: Theme.assistantTones[line.badge].light
                        AppText {
                            anchors.centerIn: parent
                            text: line.glyph
                            font.pixelSize: Theme.fontTileLabel
                            font.weight: Font.Bold
                            color: Theme.assistantTones[line.badge].strong
                        }
                    }
                    Column {
                        width: parent.width - 30
                        spacing: 3
                        AppText {
                            text: line.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Font.Bold
                            font.letterSpacing: 0.5
                            color: Theme.assistantTones[line.detail].strong
                        }
                        AppText {
                            width: parent.width
                            text: line.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textPrimary
                        }
                        Rectangle {
                            visible: line.note.length > 0
                            width: parent.width
                            implicitHeight: noteText.implicitHeight + Theme.spacingS
                            radius: Theme.radiusM
                            color: Theme.assistantTones[line.tone].pale
                            AppText {
                                id: noteText
                                x: Theme.spacingS
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 2 * Theme.spacingS
                                text: line.note
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                font.weight: Font.Medium
                                color: Theme.assistantTones[line.tone].strong
                            }
                        }
                    }
                }
            }
        }
    }

    PostCallSectionLabel {
        width: parent.width
        text: "Plan coverage"
    }
    Rectangle {
        objectName: "postCallCoverage"
        width: parent.width
        height: 58
        radius: Theme.radiusM
        color: Theme.assistantTones.green.pale
        border.color: Theme.assistantTones.green.light
        AppText {
            x: Theme.spacingM
            y: Theme.spacingM
            text: "Plan coverage"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall + 1
            font.weight: Font.DemiBold
            color: Theme.assistantTones.green.strong
        }
        AppText {
            objectName: "postCallCoverageValue"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            y: Theme.spacingM
            text: plan.summary.coverage + "%"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.ExtraBold
            color: Theme.assistantTones.green.strong
        }
        Rectangle {
            x: Theme.spacingM
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            height: 8
            radius: 4
            color: Theme.surface
            Rectangle {
                width: parent.width * plan.summary.coverage / 100
                height: parent.height
                radius: 4
                color: Theme.assistantTones.green.strong
            }
        }
    }

    Bullets {
        objectName: "postCallCoveredTopics"
        title: "Covered topics"
        tone: "green"
        model: plan.summary.coveredTopics
        count: plan.summary.coveredTopics.count
    }
    Bullets {
        objectName: "postCallOpenItems"
        title: "Open items"
        tone: "amber"
        model: plan.summary.openItems
        count: plan.summary.openItems.count
    }
    Bullets {
        objectName: "postCallRecommendations"
        title: "Recommendations"
        tone: "purple"
        model: plan.summary.recommendations
        count: plan.summary.recommendations.count
    }

    Flow {
        visible: plan.summary.canCopy || plan.summary.canExport
        width: parent.width
        spacing: 6
        PostCallMiniButton {
            objectName: "postCallCopyPlan"
            visible: plan.summary.canCopy
            text: "Copy"
            onTapped: plan.summary.copyPlan()
        }
        PostCallMiniButton {
            objectName: "postCallExportPlan"
            visible: plan.summary.canExport
            text: "Export"
            busy: plan.summary.exporting
            onTapped: plan.summary.exportPlan()
        }
    }
}
