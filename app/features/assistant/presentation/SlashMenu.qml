// The slash commands the input's text spells, over the input bar: one row per command with its
// trigger and what it does, the highlighted row with the Enter hint. A tap takes a row, the
// pointer over a row highlights it.
// Required: model (the face's slash menu).
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Rectangle {
    id: menu
    required property var model
    signal picked(int row)
    signal hovered(int row)

    height: rows.implicitHeight + 2 * Theme.spacingXs
    radius: Theme.radiusM
    color: Theme.surface
    border.width: 1
    border.color: Theme.assistantLavenderBorder

    Column {
        id: rows
        x: Theme.spacingXs
        y: Theme.spacingXs
        width: parent.width - 2 * Theme.spacingXs
        Repeater {
            model: menu.model
            delegate: Rectangle {
                id: row
                required property int index
                required property string trigger
                required property int command
                required property string description
                required property bool highlighted
                objectName: "slashCommand_" + row.trigger.substring(1)
                Accessible.role: Accessible.MenuItem
                Accessible.name: row.trigger + " " + row.description
                // qmllint disable unqualified
                width: rows.width
                // qmllint enable unqualified
                height: 36
                radius: Theme.radiusS
                color: row.highlighted ? Theme.assistantLavender : "transparent"
                Icon {
                    id: glyph
                    objectName: "slashCommandIcon"
                    x: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: row.command === AssistantPanel.SlashCall ? "phone" : row.command === AssistantPanel.SlashMessage ? "messages" : "notes"
                    color: Theme.assistantViolet
                }
                AppText {
                    id: triggerText
                    anchors.left: glyph.right
                    anchors.leftMargin: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.trigger
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    anchors.left: triggerText.right
                    anchors.leftMargin: Theme.spacingS
                    anchors.right: enterHint.left
                    anchors.rightMargin: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.description
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
                AppText {
                    id: enterHint
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.highlighted
                    text: "↵"
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
                HoverHandler {
                    onHoveredChanged: {
                        // qmllint disable unqualified
                        if (hovered)
                            menu.hovered(row.index);
                        // qmllint enable unqualified
                    }
                }
                Tap {
                    // qmllint disable unqualified
                    onTapped: menu.picked(row.index)
                    // qmllint enable unqualified
                }
            }
        }
    }
}
