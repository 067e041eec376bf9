// The OVERVIEW tab's result: the conversation summary with its one-time editor, the sentiment
// card, the extracted insights, the action items, and Copy and Export.
// Required: summary (the PostCallSummaryFace).
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Column {
    id: overview
    required property PostCallSummaryFace summary
    objectName: "postCallOverview"
    spacing: Theme.spacingS

    PostCallSectionLabel {
        width: parent.width
        text: "Conversation Summary"
        Rectangle {
            id: editButton
            objectName: "postCallEditSummary"
            visible: overview.summary.canEdit
            readonly property bool active: overview.summary.editing ? overview.summary.canSave : true
            Accessible.role: Accessible.Button
            Accessible.name: overview.summary.editing ? "Save summary" : "Edit summary"
            width: editLabel.implicitWidth + 16
            height: 20
            radius: Theme.radiusS
            color: editHover.hovered && active ? Theme.assistantLavender : "transparent"
            border.color: Theme.assistantLavenderBorder
            opacity: active ? 1 : 0.5
            LoadingDots {
                anchors.centerIn: parent
                visible: overview.summary.saving
                color: Theme.assistantViolet
            }
            AppText {
                id: editLabel
                anchors.centerIn: parent
                opacity: overview.summary.saving ? 0 : 1
                text: overview.summary.editing || overview.summary.saving ? "SAVE" : "EDIT"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
                font.letterSpacing: 0.5
                color: Theme.assistantViolet
            }
            HoverHandler {
                id: editHover
                // qmllint disable
                cursorShape: overview.summary.saving ? Qt.WaitCursor : (editButton.active ? Qt.PointingHandCursor : Qt.ArrowCursor)
            }
            Tap {
                enabled: editButton.active && !overview.summary.saving
                onTapped: overview.summary.editing ? overview.summary.save() : overview.summary.enterEdit()
            }
        }
    }
    PostCallCard {
        width: parent.width
        title: "Conversation Summary"
        icon: "notes"
        tone: "blue"
        trailing: overview.summary.summaryAge
        AppText {
            objectName: "postCallSummaryText"
            visible: !overview.summary.editing
            width: parent.width
            text: overview.summary.summaryText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            lineHeight: 1.4
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textPrimary
            TextTap {
                enabled: overview.summary.canEdit && !overview.summary.editing
                onTapped: overview.summary.enterEdit()
            }
            HoverHandler {
                // qmllint disable
                cursorShape: overview.summary.canEdit ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
        Rectangle {
            visible: overview.summary.editing
            width: parent.width
            height: Math.max(editor.contentHeight, 4 * editor.font.pixelSize * 1.6) + Theme.spacingM
            radius: Theme.radiusS
            color: overview.summary.saving ? Theme.surfaceMuted : Theme.surface
            border.width: 1.5
            border.color: editor.activeFocus ? Theme.assistantViolet : Theme.border
            onVisibleChanged: {
                if (visible)
                    editor.forceActiveFocus();
            }
            TextEdit {
                id: editor
                objectName: "postCallSummaryEditor"
                Accessible.role: Accessible.EditableText
                Accessible.name: "Conversation summary"
                x: Theme.spacingS
                y: Theme.spacingS / 2 + 2
                width: parent.width - 2 * Theme.spacingS
                // The whole box takes the press, not only the lines written so far.
                height: parent.height - 2 * y
                readOnly: overview.summary.saving
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
                selectByMouse: true
                text: overview.summary.draft
                onTextChanged: overview.summary.editDraft(text)
                Keys.onEscapePressed: overview.summary.discardEdit()
                AppText {
                    visible: editor.text.length === 0
                    text: "Write a summary..."
                    font: editor.font
                    color: Theme.textSecondary
                }
            }
        }
        PostCallPills {
            width: parent.width
            model: overview.summary.summaryTags
        }
    }

    PostCallSectionLabel {
        width: parent.width
        text: "Sentiment Analysis"
    }
    PostCallCard {
        objectName: "postCallSentimentCard"
        width: parent.width
        title: "Overall Sentiment"
        icon: "check"
        tone: "green"
        trailing: overview.summary.sentimentLine
        AppText {
            width: parent.width
            text: overview.summary.sentimentText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
        Repeater {
            model: overview.summary.distribution
            delegate: Row {
                id: bar
                required property string text
                required property string label
                required property string tone
                required property double value
                width: parent.width
                height: 18
                spacing: Theme.spacingS
                AppText {
                    width: 56
                    anchors.verticalCenter: parent.verticalCenter
                    text: bar.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 56 - 30 - 2 * Theme.spacingS
                    height: 6
                    radius: 3
                    color: Theme.assistantTones.grey.light
                    Rectangle {
                        width: parent.width * bar.value
                        height: parent.height
                        radius: 3
                        color: Theme.assistantTones[bar.tone].strong
                    }
                }
                AppText {
                    width: 30
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: bar.label
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textPrimary
                }
            }
        }
    }

    PostCallSectionLabel {
        visible: overview.summary.hasKeyInsights
        width: parent.width
        text: "Key Insights"
    }
    PostCallCard {
        objectName: "postCallKeyInsights"
        visible: overview.summary.hasKeyInsights
        width: parent.width
        title: "Extracted Insights"
        icon: "search"
        tone: "purple"
        PostCallPills {
            width: parent.width
            model: overview.summary.keyTags
        }
        Repeater {
            model: overview.summary.keyItems
            delegate: Column {
                required property string text
                required property string detail
                width: parent.width
                spacing: 2
                AppText {
                    visible: parent.text.length > 0
                    width: parent.width
                    text: parent.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    visible: parent.detail.length > 0
                    width: parent.width
                    text: parent.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
        }
    }

    PostCallSectionLabel {
        visible: overview.summary.actionItems.count > 0
        width: parent.width
        text: "Next Steps"
        AppText {
            text: overview.summary.nextStepsLabel
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }
    PostCallCard {
        objectName: "postCallActionItems"
        visible: overview.summary.actionItems.count > 0
        width: parent.width
        title: "Action Items"
        icon: "check"
        tone: "amber"
        Repeater {
            model: overview.summary.actionItems
            delegate: Row {
                required property string text
                required property string label
                width: parent.width
                spacing: 4
                AppText {
                    width: 18
                    text: parent.label
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Bold
                    color: Theme.assistantViolet
                }
                AppText {
                    width: parent.width - 22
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

    Flow {
        visible: overview.summary.canCopy || overview.summary.canExport
        width: parent.width
        spacing: 6
        PostCallMiniButton {
            objectName: "postCallCopyOverview"
            visible: overview.summary.canCopy
            text: "Copy"
            onTapped: overview.summary.copyOverview()
        }
        PostCallMiniButton {
            objectName: "postCallExportOverview"
            visible: overview.summary.canExport
            text: "Export"
            busy: overview.summary.exporting
            onTapped: overview.summary.exportOverview()
        }
    }
}
