// One row of the conversation, drawn by its kind: the question bubble, the typing indicator,
// a section label, a reply card, a call plan or the notice of a failed answer. A delegate of
// the face's conversation list.
// Required (roles): kind, text, title, subtitle, body, tone, icon, pills, sentiment,
// keyInsights, actions, trailing, cardIndex, planItems, coverage. Optional: runAction, handed to
// reply cards.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Item {
    id: row
    required property int kind
    required property string text
    required property string title
    required property string subtitle
    required property string body
    required property string tone
    required property string icon
    required property var pills
    required property var sentiment
    required property var keyInsights
    required property var actions
    required property string trailing
    required property int cardIndex
    required property var planItems
    required property int coverage
    property var runAction: null

    // Named by its kind, in AssistantRow.Kind's order: "conversationRow_card_2".
    objectName: "conversationRow_" + ["question", "typing", "section", "card", "plan", "notice"][row.kind] + (row.cardIndex >= 0 ? "_" + row.cardIndex : "")
    implicitHeight: shown.implicitHeight + Theme.spacingXs
    height: implicitHeight

    Loader {
        id: shown
        width: parent.width
        sourceComponent: row.kind === AssistantRow.Question ? question : row.kind === AssistantRow.Typing ? typing : row.kind === AssistantRow.Section ? section : row.kind === AssistantRow.Card ? card : row.kind === AssistantRow.Plan ? plan : notice
    }

    // Qt 6.4's linter loses the file's ids inside inline components; they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: question
        Item {
            implicitHeight: bubble.height
            Rectangle {
                id: bubble
                objectName: "questionBubble"
                anchors.right: parent.right
                width: Math.min(parent.width * 0.85, questionText.implicitWidth + 2 * Theme.spacingM)
                height: questionText.implicitHeight + 2 * Theme.spacingS
                radius: Theme.radiusL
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
                // The corner under the question's tail is nearly square.
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: Theme.radiusL
                    height: Theme.radiusL
                    color: Theme.assistantVioletEnd
                    radius: 2
                }
                AppText {
                    id: questionText
                    x: Theme.spacingM
                    y: Theme.spacingS
                    width: Math.min(implicitWidth, bubble.parent.width * 0.85 - 2 * Theme.spacingM)
                    text: row.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textOnBrand
                }
            }
        }
    }

    Component {
        id: typing
        TypingIndicator {
            objectName: "typingIndicator"
        }
    }

    Component {
        id: section
        Row {
            spacing: Theme.spacingS
            topPadding: Theme.spacingXs
            Rectangle {
                width: 3
                height: 12
                radius: 1
                color: Theme.assistantViolet
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                objectName: "sectionLabel"
                text: row.text.toUpperCase()
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
                font.letterSpacing: 1.2
                color: Theme.assistantViolet
            }
        }
    }

    Component {
        id: card
        ReplyCard {
            title: row.title
            subtitle: row.subtitle
            body: row.body
            tone: row.tone
            pills: row.pills
            sentiment: row.sentiment
            keyInsights: row.keyInsights
            trailing: row.trailing
            actions: row.actions
            cardIndex: row.cardIndex
            runAction: row.runAction
        }
    }

    Component {
        id: plan
        InsightsCallPlanTracker {
            contactName: row.title
            callType: row.subtitle
            items: row.planItems
            coverage: row.coverage
        }
    }

    Component {
        id: notice
        Rectangle {
            objectName: "softNotice"
            implicitHeight: noticeText.implicitHeight + 2 * Theme.spacingM
            radius: Theme.radiusM
            color: Theme.assistantNotice
            Icon {
                id: sparkle
                x: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "spark"
                color: Theme.textSecondary
            }
            AppText {
                id: noticeText
                anchors.left: sparkle.right
                anchors.leftMargin: Theme.spacingS
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                text: row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
    }
    // qmllint enable unqualified
}
