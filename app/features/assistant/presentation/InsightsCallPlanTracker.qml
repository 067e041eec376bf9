// The call plan the service tracks for the call, as a card in an answer: whose plan and what
// kind of call, one row per item with its status mark, and the coverage as a bar and a
// percentage. Display only. The card fades and slides in once; its bar fills to the coverage
// over a second after that, unless the card has gone by then.
// Required: contactName, callType, items ([{displayLabel, text, mark, status, color}]),
// coverage (0 to 100).
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Rectangle {
    id: plan
    required property string contactName
    required property string callType
    required property var items
    required property int coverage
    readonly property int itemCount: items.length
    // 0 to 1: how far the entrance and the bar's growth have run.
    property real entrance: 0
    property real progress: 0

    objectName: "callPlanTracker"
    implicitHeight: content.implicitHeight + 2 * Theme.spacingM
    radius: Theme.radiusM
    color: Theme.surface
    border.width: 1
    border.color: Theme.assistantLavenderBorder
    opacity: plan.entrance
    transform: Translate {
        y: (1 - plan.entrance) * plan.height * 0.05
    }

    NumberAnimation {
        target: plan
        property: "entrance"
        running: true
        from: 0
        to: 1
        duration: Theme.durationTrackerEntrance
        // qmllint disable
        easing.type: Easing.OutCubic
        // qmllint enable
    }
    SequentialAnimation {
        running: true
        PauseAnimation {
            duration: Theme.durationTrackerEntrance
        }
        NumberAnimation {
            target: plan
            property: "progress"
            from: 0
            to: 1
            duration: Theme.durationTrackerProgress
            // qmllint disable
            easing.type: Easing.OutCubic
            // qmllint enable
        }
    }

    Column {
        id: content
        x: Theme.spacingM
        y: Theme.spacingM
        width: parent.width - 2 * Theme.spacingM
        spacing: Theme.spacingS

        Row {
            width: parent.width
            spacing: Theme.spacingS
            Rectangle {
                id: pin
                width: 22
                height: 22
                radius: Theme.radiusS
                color: Theme.assistantLavender
                AppText {
                    anchors.centerIn: parent
                    text: "📌"
                    font.pixelSize: Theme.fontSmall
                }
            }
            AppText {
                objectName: "callPlanTrackerTitle"
                width: parent.width - pin.width - tracking.width - 2 * parent.spacing
                anchors.verticalCenter: pin.verticalCenter
                text: "Your Call Plan · " + plan.contactName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Rectangle {
                id: tracking
                anchors.verticalCenter: pin.verticalCenter
                width: trackingText.implicitWidth + 2 * Theme.spacingS
                height: 18
                radius: 9
                color: Theme.assistantTones["purple"].pale
                AppText {
                    id: trackingText
                    anchors.centerIn: parent
                    text: "Tracking"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.DemiBold
                    color: Theme.assistantTones["purple"].strong
                }
            }
        }

        Row {
            width: parent.width
            spacing: Theme.spacingXs
            Icon {
                id: person
                width: 14
                height: 14
                name: "contacts"
                color: Theme.textSecondary
            }
            AppText {
                width: parent.width - person.width - parent.spacing
                text: "Created by you before the call · Zaderarid will track your plan"
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }

        Rectangle {
            width: callTypeText.implicitWidth + 2 * Theme.spacingS
            height: 20
            radius: 10
            color: Theme.assistantTones["blue"].pale
            AppText {
                id: callTypeText
                objectName: "callPlanTrackerType"
                anchors.centerIn: parent
                text: "📞 " + plan.callType
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                color: Theme.assistantTones["blue"].strong
            }
        }

        Repeater {
            model: plan.items
            delegate: Item {
                id: item
                required property var modelData
                required property int index
                readonly property var look: Theme.assistantTones[item.modelData.status === AssistantRow.PlanCovered ? "green" : item.modelData.status === AssistantRow.PlanPartial ? "amber" : "grey"]
                objectName: "callPlanRow_" + item.index
                // qmllint disable unqualified
                width: content.width
                // qmllint enable unqualified
                implicitHeight: rowContent.implicitHeight + Theme.spacingS + (divider.visible ? 1 : 0)
                height: implicitHeight
                Rectangle {
                    id: markCircle
                    y: 2
                    width: 18
                    height: 18
                    radius: 9
                    color: item.look.pale
                    border.width: 1
                    border.color: item.look.light
                    AppText {
                        objectName: "callPlanRowMark"
                        anchors.centerIn: parent
                        text: item.modelData.mark
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: item.look.strong
                    }
                }
                Column {
                    id: rowContent
                    anchors.left: markCircle.right
                    anchors.leftMargin: Theme.spacingS
                    anchors.right: parent.right
                    spacing: 2
                    AppText {
                        objectName: "callPlanRowLabel"
                        width: parent.width
                        text: item.modelData.displayLabel.toUpperCase()
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                        color: item.modelData.color
                    }
                    AppText {
                        objectName: "callPlanRowText_" + item.index
                        width: parent.width
                        text: item.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textPrimary
                    }
                }
                Rectangle {
                    id: divider
                    objectName: "callPlanRowDivider"
                    // qmllint disable unqualified
                    visible: item.index < plan.itemCount - 1
                    // qmllint enable unqualified
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.assistantLavenderBorder
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.assistantLavenderBorder
        }
        Item {
            width: parent.width
            height: 16
            Rectangle {
                id: track
                anchors.left: parent.left
                anchors.right: percent.left
                anchors.rightMargin: Theme.spacingS
                anchors.verticalCenter: parent.verticalCenter
                height: 6
                radius: 3
                color: Theme.assistantLavender
                Rectangle {
                    objectName: "callPlanTrackerBar"
                    height: parent.height
                    radius: 3
                    width: track.width * Math.max(0, Math.min(plan.coverage, 100)) / 100 * plan.progress
                    color: Theme.assistantViolet
                }
            }
            AppText {
                id: percent
                objectName: "callPlanTrackerCoverage"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                horizontalAlignment: Text.AlignRight
                text: plan.coverage + "%"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.assistantViolet
            }
        }
    }
}
