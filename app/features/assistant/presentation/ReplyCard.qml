// One reply card of an answer: its title and subtitle, the body with the reply's emphasis in
// bold, the pills, the sentiment meter and the key insights, coloured by the card's tone. All
// texts are plain text except the body, whose only markup the face has built over escaped text.
// The card comes in (fade and a short rise) its place × 90 ms after it is first shown, and its
// meter fills 250 ms after; a card not shown by then is drawn in place without moving.
// Required: title, subtitle, body, tone, pills, sentiment, keyInsights, trailing, actions
// ([{label, icon, copies}]), cardIndex. Optional: runAction(cardIndex, label) → true when the
// action copied.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Rectangle {
    id: card
    required property string title
    required property string subtitle
    required property string body
    required property string tone
    required property var pills
    required property var sentiment
    required property var keyInsights
    required property string trailing
    required property var actions
    required property int cardIndex
    property var runAction: null
    // 0 to 1: the entrance's and the meter's progress.
    property real entrance: 0
    property real fill: 0
    readonly property var shades: Theme.assistantTones[card.tone] || Theme.assistantTones["purple"]
    readonly property bool hasSentiment: card.sentiment !== undefined && card.sentiment.label !== undefined

    objectName: "replyCard"
    opacity: card.entrance
    transform: Translate {
        y: (1 - card.entrance) * card.height * 0.05
    }
    implicitHeight: content.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Rectangle {
        width: 3
        height: parent.height - 2 * Theme.radiusM
        y: Theme.radiusM
        radius: 1
        color: card.shades.strong
    }

    Column {
        id: content
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingXs
        AppText {
            objectName: "replyCardTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            visible: card.subtitle.length > 0
            width: parent.width
            text: card.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: card.shades.strong
        }
        AppText {
            objectName: "replyCardBody"
            visible: card.body.length > 0
            width: parent.width
            text: card.body
            textFormat: Text.StyledText  // markup: bodyMarkup escapes the answer
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
            linkColor: Theme.textSecondary
        }
        Column {
            objectName: "sentimentMeter"
            visible: card.hasSentiment
            width: parent.width
            spacing: Theme.spacingXs
            Row {
                spacing: Theme.spacingS
                AppText {
                    text: card.hasSentiment ? card.sentiment.label : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: card.shades.strong
                }
                AppText {
                    text: card.hasSentiment ? String(card.sentiment.score) : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Rectangle {
                width: parent.width
                height: 6
                radius: 3
                color: card.shades.pale
                Rectangle {
                    objectName: "sentimentMeterFill"
                    width: card.hasSentiment ? parent.width * Math.max(0, Math.min(100, card.sentiment.score)) / 100 * card.fill : 0
                    height: parent.height
                    radius: 3
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop {
                            position: 0
                            color: Theme.assistantMeterLow
                        }
                        GradientStop {
                            position: 0.4
                            color: Theme.assistantMeterMid
                        }
                        GradientStop {
                            position: 1
                            color: Theme.assistantMeterHigh
                        }
                    }
                }
            }
            AppText {
                width: parent.width
                visible: card.hasSentiment && card.sentiment.description.length > 0
                text: card.hasSentiment ? card.sentiment.description : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        Repeater {
            model: card.keyInsights
            delegate: Row {
                id: insight
                required property var modelData
                readonly property var look: Theme.assistantTones[insight.modelData.type === AssistantRow.InsightPositive ? "green" : insight.modelData.type === AssistantRow.InsightAction ? "amber" : "blue"]
                objectName: "keyInsight"
                // qmllint disable unqualified
                width: content.width
                // qmllint enable unqualified
                spacing: Theme.spacingS
                Rectangle {
                    width: 18
                    height: 18
                    radius: 4
                    color: insight.look.pale
                    AppText {
                        anchors.centerIn: parent
                        text: insight.modelData.symbol
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        color: insight.look.strong
                    }
                }
                AppText {
                    width: parent.width - 18 - Theme.spacingS
                    // The face escaped both halves; its only markup is the title's bold.
                    text: insight.modelData.line
                    textFormat: Text.StyledText  // markup: the face escapes both halves
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textPrimary
                }
            }
        }
        Flow {
            width: parent.width
            spacing: Theme.spacingXs
            visible: card.pills.length > 0 || card.trailing.length > 0
            Repeater {
                model: card.pills
                delegate: Rectangle {
                    id: pill
                    required property var modelData
                    readonly property var look: Theme.assistantTones[pill.modelData.tone] || Theme.assistantTones["purple"]
                    objectName: "replyPill"
                    width: pillText.implicitWidth + 2 * Theme.spacingS
                    height: 20
                    radius: 10
                    color: pill.look.pale
                    border.width: 1
                    border.color: pill.look.light
                    AppText {
                        id: pillText
                        anchors.centerIn: parent
                        text: pill.modelData.label
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                        color: pill.look.strong
                    }
                }
            }
            AppText {
                visible: card.trailing.length > 0
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: card.trailing
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
        }
            Rectangle {
            visible: card.actions.length > 0
            width: parent.width
            height: 1
            color: Theme.assistantActionRule
        }
        Flow {
            objectName: "replyCardActions"
            visible: card.actions.length > 0
            width: parent.width
            spacing: 6
            // Qt 6.4's linter loses the file's types and ids inside this delegate; they resolve
            // at run time.
            // qmllint disable
            Repeater {
                model: card.actions
                delegate: Rectangle {
                    id: action
                    required property var modelData
                    required property int index
                    property bool copied: false
                    objectName: "replyCardAction_" + card.cardIndex + "_" + action.index
                    Accessible.role: Accessible.Button
                    Accessible.name: actionLabel.text
                    width: actionRow.implicitWidth + 18
                    height: actionRow.implicitHeight + 8
                    radius: 6
                    border.width: 1
                    border.color: action.copied ? Theme.assistantCopiedBorder : hover.hovered ? Theme.assistantActionHoverBorder : Theme.border
                    color: action.copied ? Theme.assistantCopiedSurface : hover.hovered ? Theme.surfaceMuted : "transparent"
                    Behavior on color {
                        ColorAnimation {
                            duration: Theme.durationHover
                        }
                    }
                    Row {
                        id: actionRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            name: action.copied ? "check" : action.modelData.icon
                            color: actionLabel.color
                        }
                        AppText {
                            id: actionLabel
                            objectName: "replyCardActionLabel_" + card.cardIndex + "_" + action.index
                            anchors.verticalCenter: parent.verticalCenter
                            text: action.copied ? "Copied" : action.modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Font.Medium
                            color: action.copied ? Theme.assistantCopiedText : hover.hovered ? Theme.textPrimary : Theme.textSecondary
                        }
                    }
                    Timer {
                        id: copiedFor
                        interval: Theme.copiedShownFor
                        onTriggered: action.copied = false
                    }
                    HoverHandler {
                        id: hover
                        // qmllint disable
                        cursorShape: Qt.PointingHandCursor
                    }
                    Tap {
                        onTapped: {
                            if (card.runAction && card.runAction(card.cardIndex, action.modelData.label) && action.modelData.copies) {
                                action.copied = true;
                                copiedFor.restart();
                            }
                        }
                    }
                }
            }
            // qmllint enable
        }
    }

    // The entrance waits for the card's turn; the meter's fill for its own short pause. (The
    // linter of this Qt knows neither Timer nor easing types.)
    // qmllint disable
    Timer {
        id: entranceDelay
        interval: Math.max(0, card.cardIndex) * Theme.durationCardStagger
        onTriggered: {
            if (card.visible)
                entering.start();
            else
                card.entrance = 1;
        }
    }
    NumberAnimation {
        id: entering
        target: card
        property: "entrance"
        from: 0
        to: 1
        duration: Theme.durationCardEntrance
        easing.type: Easing.OutQuad
    }
    Timer {
        id: fillDelay
        interval: Theme.durationCardFillDelay
        onTriggered: {
            if (card.visible)
                filling.start();
            else
                card.fill = 1;
        }
    }
    NumberAnimation {
        id: filling
        target: card
        property: "fill"
        from: 0
        to: 1
        duration: Theme.durationCardFill
        easing.type: Easing.OutCubic
    }
    Component.onCompleted: {
        entranceDelay.start();
        if (card.hasSentiment)
            fillDelay.start();
        else
            card.fill = 1;
    }
    // qmllint enable
}
