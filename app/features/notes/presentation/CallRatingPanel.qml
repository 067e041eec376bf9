// The slide-up "CALL FEEDBACK" panel: five stars, the issue tags of a low rating, a comment and
// Later (or Cancel) and Submit. The home screen's panel draws the title and the close control;
// everything here comes from the CallRatingSheet face.
import QtQuick
import Vennari.Kit
import Vennari.Notes

Rectangle {
    id: panel
    objectName: "callRatingPanel"
    color: Theme.surface

    CallRatingSheet {
        id: sheet
    }
    // Shown again after it slid away: the request of this showing.
    onVisibleChanged: if (visible)
        sheet.shown()

    Flickable {
        anchors.top: parent.top
        anchors.bottom: footer.top
        width: parent.width
        contentHeight: body.implicitHeight + 2 * Theme.spacingL
        clip: true

        Column {
            id: body
            y: Theme.spacingL
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM

            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "How was your call?"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacingS
                Repeater {
                    model: 5
                    delegate: StarShape {
                        id: star
                        required property int index
                        readonly property int stars: index + 1
                        objectName: "ratingStar" + stars
                        Accessible.role: Accessible.Button
                        Accessible.name: "Star " + stars + (filled ? " filled" : " empty")
                        width: 40
                        height: 40
                        // qmllint disable unqualified
                        filled: sheet.rating >= star.stars
                        // qmllint enable unqualified
                        scale: filled ? 1 : 0.92
                        Behavior on scale {
                            NumberAnimation {
                                duration: Theme.durationFast
                            }
                        }
                        Tap {
                            // qmllint disable unqualified
                            onTapped: sheet.rate(star.stars)
                            // qmllint enable unqualified
                        }
                    }
                }
            }
            AppText {
                objectName: "ratingLabel"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: sheet.ratingLabel
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
            Column {
                objectName: "ratingTags"
                visible: sheet.showTags
                width: parent.width
                spacing: Theme.spacingS
                FormLabel {
                    text: "PLEASE ELABORATE"
                }
                Flow {
                    width: parent.width
                    spacing: Theme.spacingS
                    Repeater {
                        model: sheet.tags
                        delegate: Rectangle {
                            id: chip
                            required property string tag
                            required property bool selected
                            objectName: "ratingTag_" + tag
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: tag
                            Accessible.checked: selected
                            width: chipText.implicitWidth + 2 * Theme.spacingM
                            height: 32
                            radius: height / 2
                            color: selected ? Theme.brand : Theme.surfaceMuted
                            Behavior on color {
                                ColorAnimation {
                                    duration: Theme.durationFast
                                }
                            }
                            AppText {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.tag
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                font.weight: chip.selected ? Font.Medium : Font.Normal
                                color: chip.selected ? Theme.textOnBrand : Theme.textPrimary
                            }
                            Tap {
                                // qmllint disable unqualified
                                onTapped: sheet.toggleTag(chip.tag)
                                // qmllint enable unqualified
                            }
                        }
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }
            FormLabel {
                text: "ADDITIONAL FEEDBACK"
            }
            Rectangle {
                width: parent.width
                height: 4 * Theme.fontBody * 1.5 + 2 * Theme.spacingS
                radius: Theme.radiusM
                color: Theme.surface
                border.width: comment.activeFocus ? 2 : 1
                border.color: comment.activeFocus ? Theme.brand : Theme.border
                TextEdit {
                    id: comment
                    objectName: "ratingComment"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Additional feedback"
                    anchors.fill: parent
                    anchors.margins: Theme.spacingS
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    clip: true
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                    // The field follows the holder's comment when the holder changes it (a reset
                    // for a new showing, a skip), or a new showing would show the last one's
                    // text and send none.
                    readonly property string held: sheet.feedback
                    onHeldChanged: if (text !== held)
                        text = held
                    // The face refuses a text past its limit; the field then takes its text back.
                    onTextChanged: if (!sheet.editFeedback(text)) {
                        const at = Math.min(cursorPosition, sheet.feedback.length);
                        text = sheet.feedback;
                        cursorPosition = at;
                    }
                    AppText {
                        visible: comment.text.length === 0
                        text: "Add feedback"
                        font: comment.font
                        color: Theme.textDisabled
                    }
                }
            }
            AppText {
                objectName: "ratingCounter"
                width: parent.width
                horizontalAlignment: Text.AlignRight
                text: sheet.counterText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: sheet.counterAtLimit ? Theme.danger : Theme.textSecondary
            }
        }
    }

    Rectangle {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 40 + 2 * Theme.spacingM
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingM
            AppButton {
                objectName: "ratingSkip"
                Accessible.name: "Skip call rating"
                width: (footer.width - 2 * Theme.spacingL - Theme.spacingM) / 2
                kind: "secondary"
                text: sheet.skipLabel
                onTapped: sheet.skip()
            }
            AppButton {
                objectName: "ratingSubmit"
                Accessible.name: "Submit call rating"
                width: (footer.width - 2 * Theme.spacingL - Theme.spacingM) / 2
                text: "Submit"
                enabled: sheet.submitEnabled
                busy: sheet.submitting
                onTapped: sheet.submit()
            }
        }
    }
}
