// The assistant's row of a call's insights, "Zaderarid Insights": a disabled View for a call
// that was missed or not recorded, "Analyzing" with its dots while the service's results are
// awaited, the failure's reason once the wait is over, or View, which opens the assistant's
// side panel on the call.
// Required: details (the page's CallDetails face).
import QtQuick
import Vennari.Kit
import Vennari.CallDetails

Item {
    id: row
    required property CallDetails details
    readonly property int phase: row.details.assistantPhase
    readonly property bool active: row.phase === CallDetails.AssistantReady

    objectName: "callDetailsAssistantRow"
    visible: row.phase !== CallDetails.AssistantHidden
    implicitHeight: 40
    Accessible.role: Accessible.Button
    Accessible.name: "Zaderarid Insights"

    HoverBuilder {
        id: hover
        anchors.fill: parent
        // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
        // qmllint disable
        cursorShape: row.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        // qmllint enable

        Icon {
            id: logo
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            name: "spark"
            color: row.active ? Theme.assistantViolet : Theme.textDisabled
        }
        AppText {
            objectName: "callDetailsAssistantLabel"
            anchors.left: logo.right
            anchors.leftMargin: Theme.spacingS
            anchors.right: pills.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: "Zaderarid Insights"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: row.active ? Theme.assistantViolet : Theme.textSecondary
        }

        Item {
            id: pills
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(view.visible ? view.width : 0, analyzing.visible ? analyzing.width : 0,
                            failure.visible ? failure.width : 0)
            height: Math.max(view.visible ? view.height : 0, 24)

            // The disabled View of an inert row, and the working one of a ready row.
            AppButton {
                id: view
                objectName: "callDetailsAssistantView"
                visible: row.phase === CallDetails.AssistantInert || row.phase === CallDetails.AssistantReady
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: "secondary"
                text: "View"
                enabled: row.active
                Accessible.name: "View Zaderarid Insights"
                onTapped: row.details.openAssistant()
            }

            Rectangle {
                id: analyzing
                objectName: "callDetailsAssistantAnalyzing"
                visible: row.phase === CallDetails.AssistantAnalyzing
                opacity: visible ? 1 : 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: analyzingRow.implicitWidth + 2 * Theme.spacingS
                height: 24
                radius: height / 2
                color: Theme.assistantLavender
                Behavior on opacity {
                    NumberAnimation {
                        duration: Theme.durationRowSwitch
                    }
                }
                Row {
                    id: analyzingRow
                    anchors.centerIn: parent
                    spacing: Theme.spacingXs
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Analyzing"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.bold: true
                        color: Theme.assistantViolet
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Repeater {
                            model: 3
                            delegate: Rectangle {
                                id: dot
                                required property int index
                                width: 4
                                height: 4
                                radius: 2
                                color: Theme.assistantViolet
                                opacity: 0.5
                                // Up to full over 40 % of the cycle, back over the next 40 %,
                                // then resting; each dot starts 200 ms after the one before.
                                SequentialAnimation {
                                    running: dot.visible
                                    PauseAnimation {
                                        duration: dot.index * Theme.durationAnalyzingDots / 6
                                    }
                                    SequentialAnimation {
                                        loops: Animation.Infinite
                                        NumberAnimation {
                                            target: dot
                                            property: "opacity"
                                            from: 0.5
                                            to: 1
                                            duration: Theme.durationAnalyzingDots * 0.4
                                        }
                                        NumberAnimation {
                                            target: dot
                                            property: "opacity"
                                            from: 1
                                            to: 0.5
                                            duration: Theme.durationAnalyzingDots * 0.4
                                        }
                                        PauseAnimation {
                                            duration: Theme.durationAnalyzingDots * 0.2
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: failure
                objectName: "callDetailsAssistantFailure"
                visible: row.phase === CallDetails.AssistantFailed
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: failureText.implicitWidth + 2 * Theme.spacingS
                height: 24
                radius: height / 2
                color: Theme.surfaceMuted
                border.width: 1
                border.color: Theme.border
                AppText {
                    id: failureText
                    objectName: "callDetailsAssistantFailureText"
                    anchors.centerIn: parent
                    text: row.details.assistantFailure
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.bold: true
                    color: Theme.textSecondary
                }
            }
        }

        // The rest of the row opens the assistant too; the button takes its own taps.
        Item {
            anchors.left: parent.left
            anchors.right: pills.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            Tap {
                enabled: row.active
                onTapped: row.details.openAssistant()
            }
        }
    }
}
