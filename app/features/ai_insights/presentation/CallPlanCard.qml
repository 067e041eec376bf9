// A call plan in an answer: for whom and what kind of call, how much of it the call covered,
// and one line per item with its status tag.
// Required: contactName, callType, items ([{label, text, status, tag}]), coverage.
import QtQuick
import Vennari.Kit

Rectangle {
    id: plan
    required property string contactName
    required property string callType
    required property var items
    required property int coverage

    objectName: "callPlanCard"
    implicitHeight: content.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Theme.assistantLavender
    border.width: 1
    border.color: Theme.assistantLavenderBorder

    Column {
        id: content
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingXs
        Text {
            width: parent.width
            text: plan.callType + " · " + plan.contactName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "callPlanCoverage"
            text: plan.coverage + "% covered"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.assistantViolet
        }
        Repeater {
            model: plan.items
            delegate: Column {
                id: item
                required property var modelData
                readonly property var look: Theme.assistantTones[item.modelData.status === "covered" ? "green" : item.modelData.status === "partial" ? "amber" : "red"]
                // qmllint disable unqualified
                width: content.width
                // qmllint enable unqualified
                spacing: 2
                Row {
                    spacing: Theme.spacingS
                    Text {
                        text: item.modelData.label
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Rectangle {
                        width: tagText.implicitWidth + 2 * Theme.spacingS
                        height: 18
                        radius: 9
                        color: item.look.pale
                        border.width: 1
                        border.color: item.look.light
                        Text {
                            id: tagText
                            anchors.centerIn: parent
                            text: item.modelData.tag
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            color: item.look.strong
                        }
                    }
                }
                Text {
                    width: parent.width
                    text: item.modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
        }
    }
}
