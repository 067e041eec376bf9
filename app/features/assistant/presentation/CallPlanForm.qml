// The call-plan form in the panel's body: the template picker, the call category and the three
// goals, then save or update, the saved and error banners, delete and call-now. Every rule lives
// in the form's face; the view forwards edits and taps.
// Required: form (the panel's CallPlanFormFace).
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Item {
    id: view
    required property CallPlanFormFace form

    component Goal: Column {
        id: goal
        required property string key
        required property string badge
        required property string label
        required property string explanation
        required property string hint
        required property string tone
        required property string text
        signal edited(string text)
        width: parent.width
        spacing: Theme.spacingXs
        Row {
            spacing: 6
            Rectangle {
                width: 18
                height: 18
                radius: Theme.radiusS
                color: Theme.assistantTones[goal.tone].pale
                AppText {
                    anchors.centerIn: parent
                    text: goal.badge
                    font.pixelSize: Theme.fontCaption
                }
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: goal.label.toUpperCase()
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
                font.letterSpacing: 0.5
                color: Theme.assistantTones[goal.tone].strong
            }
        }
        Rectangle {
            width: parent.width
            height: Math.max(field.contentHeight, 2 * field.font.pixelSize * 1.4) + Theme.spacingM
            radius: Theme.radiusS
            // qmllint disable
            color: view.form.editable ? Theme.surface : Theme.surfaceMuted
            border.width: field.activeFocus ? 1.5 : 1
            border.color: field.activeFocus ? Theme.assistantTones[goal.tone].strong : Theme.border
            TextEdit {
                id: field
                objectName: "callPlanField_" + goal.key
                Accessible.role: Accessible.EditableText
                Accessible.name: goal.label
                x: Theme.spacingS
                y: Theme.spacingS / 2 + 2
                width: parent.width - 2 * Theme.spacingS
                // The whole box takes the press, not only the lines written so far.
                height: parent.height - 2 * y
                // qmllint disable
                readOnly: !view.form.editable
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textPrimary
                text: goal.text
                onTextChanged: goal.edited(text)
                KeyNavigation.priority: KeyNavigation.BeforeItem
                Keys.onTabPressed: event => {
                    nextItemInFocusChain(true).forceActiveFocus();
                    event.accepted = true;
                }
                Keys.onBacktabPressed: event => {
                    nextItemInFocusChain(false).forceActiveFocus();
                    event.accepted = true;
                }
                AppText {
                    visible: field.text.length === 0
                    width: parent.width
                    elide: Text.ElideRight
                    text: goal.hint
                    font: field.font
                    color: Theme.textSecondary
                }
            }
        }
        AppText {
            width: parent.width
            wrapMode: Text.Wrap
            text: goal.explanation
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
    }

    Flickable {
        id: scroller
        objectName: "callPlanScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.height + Theme.spacingL
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: Theme.spacingM
            y: Theme.spacingS
            width: scroller.width - 2 * Theme.spacingM
            spacing: Theme.spacingM

            // Title row.
            Row {
                width: parent.width
                spacing: Theme.spacingS
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeText.implicitWidth + 12
                    height: 20
                    radius: Theme.radiusS
                    color: Theme.assistantLavender
                    AppText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: "☑ CALL PLAN"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        color: Theme.assistantViolet
                    }
                }
                AppText {
                    objectName: "callPlanTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - badgeText.width - 12 - closeButton.width - 2 * Theme.spacingS
                    text: view.form.title
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Rectangle {
                    id: closeButton
                    objectName: "callPlanClose"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    width: 28
                    height: 28
                    radius: 14
                    color: "transparent"
                    Icon {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        name: "close"
                        color: Theme.textSecondary
                    }
                    Tap {
                        onTapped: view.form.close()
                    }
                }
            }

            // Template picker: the applied template or the saved plan as a chip, else the list.
            Rectangle {
                objectName: "callPlanTemplateChip"
                visible: view.form.pickerMode !== CallPlanFormFace.PickerList
                width: parent.width
                height: 48
                radius: Theme.radiusM
                color: Theme.assistantLavender
                border.color: Theme.assistantLavenderBorder
                Column {
                    x: Theme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - clearChip.width - 3 * Theme.spacingM
                    AppText {
                        text: "● " + view.form.chipCaption
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        font.letterSpacing: 0.5
                        color: Theme.assistantViolet
                    }
                    AppText {
                        objectName: "callPlanChipName"
                        width: parent.width
                        text: view.form.chipName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
                Rectangle {
                    id: clearChip
                    objectName: "callPlanClearTemplate"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Clear"
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    width: clearText.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: Theme.surface
                    border.color: Theme.assistantLavenderBorder
                    AppText {
                        id: clearText
                        anchors.centerIn: parent
                        text: "✕ Clear"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        color: Theme.assistantViolet
                    }
                    Tap {
                        onTapped: view.form.clearTemplate()
                    }
                }
            }
            Rectangle {
                objectName: "callPlanTemplatePicker"
                visible: view.form.pickerMode === CallPlanFormFace.PickerList
                width: parent.width
                implicitHeight: picker.implicitHeight + 2 * Theme.spacingM
                radius: Theme.radiusM
                color: Theme.surface
                border.color: Theme.border
                Column {
                    id: picker
                    x: Theme.spacingM
                    y: Theme.spacingM
                    width: parent.width - 2 * Theme.spacingM
                    spacing: 6
                    Row {
                        spacing: Theme.spacingS
                        Icon {
                            width: 16
                            height: 16
                            name: "notes"
                            color: Theme.assistantViolet
                        }
                        Column {
                            AppText {
                                text: "CALL PLAN TEMPLATE"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                font.weight: Font.Bold
                                font.letterSpacing: 0.5
                                color: Theme.assistantViolet
                            }
                            AppText {
                                text: "Plans assigned to you by your supervisor"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                color: Theme.textSecondary
                            }
                        }
                    }
                    Row {
                        visible: view.form.templatesLoading
                        spacing: Theme.spacingS
                        Spinner {
                            size: 14
                        }
                        AppText {
                            text: "Loading templates…"
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textSecondary
                        }
                    }
                    AppText {
                        objectName: "callPlanNoTemplates"
                        visible: !view.form.templatesLoading && view.form.templates.count === 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "No templates assigned. Ask your supervisor to assign one."
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                    Repeater {
                        model: view.form.templates
                        delegate: Rectangle {
                            id: card
                            required property string text
                            required property string label
                            required property int index
                            objectName: "callPlanTemplate_" + index
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            // qmllint disable
                            width: picker.width
                            height: 48
                            radius: Theme.radiusM
                            color: Theme.surfaceMuted
                            Column {
                                x: Theme.spacingM
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 3 * Theme.spacingM
                                spacing: 3
                                AppText {
                                    width: parent.width
                                    text: card.text
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSmall
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                                Rectangle {
                                    width: typeLabel.implicitWidth + 10
                                    height: typeLabel.implicitHeight + 4
                                    radius: Theme.radiusS
                                    color: Theme.assistantTones.blue.pale
                                    AppText {
                                        id: typeLabel
                                        anchors.centerIn: parent
                                        text: card.label
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontCaption
                                        color: Theme.assistantTones.blue.strong
                                    }
                                }
                            }
                            Icon {
                                anchors.right: parent.right
                                anchors.rightMargin: Theme.spacingS
                                anchors.verticalCenter: parent.verticalCenter
                                width: 12
                                height: 12
                                name: "chevron"
                                color: Theme.textSecondary
                            }
                            Tap {
                                // qmllint disable
                                onTapped: view.form.applyTemplate(card.index)
                            }
                        }
                    }
                }
            }

            // Call category.
            Column {
                width: parent.width
                spacing: Theme.spacingXs
                z: 2
                AppText {
                    text: "📞 CALL CATEGORY"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Bold
                    font.letterSpacing: 0.5
                    color: Theme.assistantViolet
                }
                AppDropdown {
                    objectName: "callPlanCategory"
                    width: parent.width
                    enabled: view.form.categoryInteractive
                    opacity: enabled ? 1 : 0.6
                    options: view.form.categoryLabels
                    currentIndex: view.form.categoryIndex
                    placeholder: view.form.categoryHint
                    onChosen: index => view.form.chooseCategory(index)
                }
            }

            Goal {
                key: "teach"
                badge: "📣"
                label: "Teach"
                explanation: "Things you want to tell the contact about."
                hint: "e.g. New pricing tier, product feature, value proposition…"
                tone: "blue"
                text: view.form.teach
                onEdited: text => view.form.editTeach(text)
            }
            Goal {
                key: "learn"
                badge: "💡"
                label: "Learn"
                explanation: "Questions to ask or information to uncover."
                hint: "What information do you want to gather?"
                tone: "amber"
                text: view.form.learn
                onEdited: text => view.form.editLearn(text)
            }
            Goal {
                key: "outcome"
                badge: "✅"
                label: "Desired Outcome"
                explanation: "The ideal result when you hang up."
                hint: "What does success look like after this call?"
                tone: "green"
                text: view.form.outcome
                onEdited: text => view.form.editOutcome(text)
            }

            // The button strip.
            AppButton {
                objectName: "callPlanSave"
                visible: view.form.saveLabel.length > 0
                width: parent.width
                text: view.form.saving ? "Saving…" : view.form.saveLabel
                busy: view.form.saving
                enabled: view.form.canSave
                opacity: enabled ? 1 : 0.45
                onTapped: view.form.save()
            }
            Rectangle {
                objectName: "callPlanSavedBanner"
                visible: view.form.savedText.length > 0
                width: parent.width
                implicitHeight: saved.implicitHeight + 2 * Theme.spacingS
                radius: Theme.radiusM
                color: Theme.assistantTones.green.pale
                border.color: Theme.assistantTones.green.light
                Column {
                    id: saved
                    x: Theme.spacingM
                    y: Theme.spacingS
                    width: parent.width - 2 * Theme.spacingM
                    AppText {
                        width: parent.width
                        text: "✓ " + view.form.savedText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: Theme.assistantTones.green.strong
                    }
                    AppText {
                        width: parent.width
                        text: "Call plan saved — Zaderarid will track coverage in real time."
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        color: Theme.textSecondary
                    }
                }
            }
            Rectangle {
                objectName: "callPlanError"
                visible: view.form.errorText.length > 0
                width: parent.width
                implicitHeight: errorLine.implicitHeight + 2 * Theme.spacingS
                radius: Theme.radiusM
                color: Theme.assistantTones.red.pale
                border.color: Theme.assistantTones.red.light
                AppText {
                    id: errorLine
                    x: Theme.spacingM
                    y: Theme.spacingS
                    width: parent.width - 2 * Theme.spacingM
                    text: "⚠ " + view.form.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.assistantTones.red.strong
                }
            }
            AppButton {
                objectName: "callPlanDelete"
                visible: view.form.canDelete
                width: parent.width
                kind: "danger"
                text: view.form.deleting ? "Deleting…" : "Delete Call Plan"
                busy: view.form.deleting
                enabled: !view.form.saving && !view.form.deleting
                onTapped: view.form.askDelete()
            }
            AppButton {
                objectName: "callPlanCallNow"
                visible: view.form.callNowLabel.length > 0
                width: parent.width
                kind: "secondary"
                text: view.form.callNowLabel
                enabled: !view.form.saving
                opacity: enabled ? 1 : 0.55
                onTapped: view.form.callNow()
            }
        }
    }

    // The delete question and a refused delete.
    Rectangle {
        objectName: "callPlanDeleteQuestion"
        visible: view.form.confirmingDelete
        anchors.fill: parent
        color: Theme.shadow
        // A tap outside the card answers no.
        Tap {
            onTapped: view.form.answerDelete(false)
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(300, parent.width - 2 * Theme.spacingL)
            implicitHeight: question.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}
            Column {
                id: question
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Delete call plan?"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "This call plan will be permanently deleted. This action cannot be undone."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "callPlanDeleteCancel"
                        kind: "tertiary"
                        text: "Cancel"
                        onTapped: view.form.answerDelete(false)
                    }
                    AppButton {
                        objectName: "callPlanDeleteConfirm"
                        kind: "danger"
                        text: "Delete"
                        onTapped: view.form.answerDelete(true)
                    }
                }
            }
        }
    }
    AppAlertDialog {
        objectName: "callPlanDeleteFailed"
        shown: view.form.deleteError.length > 0
        title: "Unable to delete call plan"
        text: view.form.deleteError
        onClosed: view.form.dismissDeleteError()
    }
}
