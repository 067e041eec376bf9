// The call-summary settings page ("CALL INTELLIGENCE"): the call summary, its automatic
// generation and its sync to the CRM, each usable where the company has it on; Save sends them
// to the service and leaves once it has taken them.
import QtQuick
import Vennari.Kit
import Vennari.Settings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "callSummaryScreen"
    color: Theme.surfaceMuted

    CallSummarySettings {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "callSummaryAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "CALL INTELLIGENCE"
        onBack: face.back()
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        contentHeight: card.implicitHeight + 2 * Theme.spacingL
        clip: true

        SettingsCard {
            id: card
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL

            Repeater {
                model: face.rows
                delegate: SummaryRow {}
            }
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: buttons.implicitHeight + 2 * Theme.spacingL
        color: Theme.surface
        Column {
            id: buttons
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingS
            AppButton {
                objectName: "callSummarySave"
                width: parent.width
                text: "Save"
                enabled: face.saveEnabled
                busy: face.saving
                onTapped: face.save()
            }
            AppButton {
                objectName: "callSummaryCancel"
                width: parent.width
                kind: "secondary"
                text: "Cancel"
                onTapped: face.back()
            }
        }
    }

    // One setting: its label, what it does (or why it cannot) and its switch.
    component SummaryRow: Item {
        id: row
        required property int index
        required property string key
        required property string label
        required property string description
        required property bool checked
        required property bool dimmed
        required property bool planRestricted
        required property string restrictedLabel

        width: parent ? parent.width : 0
        height: content.implicitHeight + Theme.spacingM

        Rectangle {
            visible: row.index > 0
            width: parent.width
            height: 1
            color: Theme.border
        }
        PlanRestricted {
            anchors.fill: parent
            restricted: row.planRestricted
            feature: "callSummary"
            label: row.restrictedLabel
            Column {
                id: content
                y: Theme.spacingS
                width: parent.width
                spacing: Theme.spacingXs
                opacity: row.dimmed ? 0.5 : 1
                SettingsSwitch {
                    objectName: row.key + "Switch"
                    width: parent.width
                    label: row.label.toUpperCase()
                    checked: row.checked
                    // qmllint disable unqualified
                    onToggled: face.toggle(row.key)
                    // qmllint enable unqualified
                }
                AppText {
                    objectName: row.key + "Description"
                    width: parent.width - 56
                    text: row.description
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
            }
        }
    }
}
