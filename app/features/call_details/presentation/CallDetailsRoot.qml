// The details of one finished call: the header with the title and date, the participants card
// (Make Call and copy actions, the call's identifier), the recording with its player, the
// insights rows (the assistant, the AI AutoNote with its template and note sheets, call summary,
// transcription, earlier calls) that open the slide-up panels, and the call note; for an abandoned queue call, its voicemail recording and transcription
// instead. Loading, error (with Retry) and access-refused states take the page.
// Everything shown comes from the CallDetails face, which reads the route's map.
import QtQuick
import QtQuick.Controls
import Vennari.Kit
import Vennari.CallDetails
import Vennari.Assistant

Rectangle {
    id: screen
    objectName: "callDetailsScreen"
    color: Theme.surfaceMuted
    // Where the back arrow's row ends: a card over the window starts below it.
    readonly property real controlsBottom: titleRow.height

    BackKeys {
        enabled: screen.visible && screen.enabled
        onActivated: details.back()
    }

    CallDetails {
        id: details
        onAssistantDisabled: disabledNotice.open()
    }
    AutoNote {
        id: autoNote
    }

    Spinner {
        objectName: "callDetailsSpinner"
        visible: details.status === CallDetails.Loading
        anchors.centerIn: parent
        size: 32
    }

    VennariBackButton {
        objectName: "callDetailsErrorBack"
        visible: details.status === CallDetails.Error
        x: Theme.spacingS
        y: Theme.spacingS
        onTapped: details.back()
    }

    Column {
        objectName: "callDetailsError"
        visible: details.status === CallDetails.Error
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        spacing: 12
        AppText {
            objectName: "callDetailsErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: details.errorText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        AppButton {
            objectName: "callDetailsRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "tertiary"
            text: "Retry"
            onTapped: details.retry()
        }
    }

    Rectangle {
        objectName: "callDetailsDenied"
        visible: details.status === CallDetails.Denied
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingXl
        height: deniedColumn.implicitHeight + 2 * Theme.spacingL
        radius: Theme.radiusL
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: deniedColumn
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "You do not have permissions to view details for this call."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppButton {
                objectName: "callDetailsDeniedOk"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "OK"
                onTapped: details.back()
            }
        }
    }

    Flickable {
        objectName: "callDetailsBody"
        visible: details.status === CallDetails.Loaded
        // Under an AI AutoNote sheet the page is inert: pointer handlers below a sheet would
        // still see its taps.
        enabled: autoNote.sheet === AutoNote.SheetNone
        anchors.fill: parent
        contentHeight: body.implicitHeight + Theme.spacingXl
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: 10

            Rectangle {
                id: header
                width: parent.width
                height: headerColumn.implicitHeight + Theme.spacingL
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Theme.assistantViolet
                    }
                    GradientStop {
                        position: 1
                        color: Theme.assistantVioletEnd
                    }
                }
                Column {
                    id: headerColumn
                    width: parent.width
                    spacing: Theme.spacingS
                    Item {
                        id: titleRow
                        width: parent.width
                        height: 56
                        VennariBackButton {
                            objectName: "callDetailsBack"
                            x: Theme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            onTapped: details.back()
                        }
                        // Opens the call's rating sheet, while the user's and the company's
                        // settings ask for ratings of such a call.
                        Item {
                            id: feedbackButton
                            objectName: "callDetailsFeedback"
                            visible: details.feedbackShown
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacingS
                            anchors.verticalCenter: parent.verticalCenter
                            width: Theme.tapArea
                            height: Theme.tapArea
                            Accessible.role: Accessible.Button
                            Accessible.name: "Submit Feedback"
                            Icon {
                                anchors.centerIn: parent
                                name: "mood"
                                width: 20
                                height: 20
                                color: Theme.textOnBrand
                            }
                            HoverHandler {
                                id: feedbackHover
                            }
                            ToolTip.visible: feedbackHover.hovered
                            ToolTip.delay: 300
                            ToolTip.text: "Submit Feedback"
                            Tap {
                                onTapped: details.submitFeedback()
                            }
                        }
                        Column {
                            anchors.centerIn: parent
                            AppText {
                                objectName: "callDetailsTitle"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: details.title
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                font.weight: Font.Medium
                                font.letterSpacing: 1
                                color: Theme.textOnBrand
                            }
                            AppText {
                                objectName: "callDetailsDate"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: details.dateLine
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                color: Theme.textOnBrand
                            }
                        }
                    }
                    ParticipantsCard {
                        x: Theme.spacingL
                        width: parent.width - 2 * Theme.spacingL
                        details: details
                    }
                }
            }

            RecordingSection {
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }

            VoicemailSection {
                visible: details.abandoned
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }

            InsightsSection {
                visible: details.insightsShown
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
                note: autoNote
            }

            NoteSection {
                visible: details.noteStatus !== CallDetails.SectionHidden
                         && details.noteStatus !== CallDetails.SectionEmpty
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                details: details
            }
        }
    }

    // The AI AutoNote's sheets rise from the bottom over a dimmed page; a tap outside them does
    // nothing.
    Item {
        objectName: "autoNoteSheets"
        visible: autoNote.sheet !== AutoNote.SheetNone
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.4
            // Takes the press, so nothing under the sheet hears a tap (a handler would only
            // watch it go by).
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
            }
        }
        AutoNoteTemplateSheet {
            visible: autoNote.sheet === AutoNote.SheetTemplates
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * 0.5
            note: autoNote
        }
        AutoNoteSheet {
            visible: autoNote.sheet === AutoNote.SheetNote
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * 0.8
            note: autoNote
        }
        Rectangle {
            objectName: "autoNoteErrorSheet"
            visible: autoNote.sheet === AutoNote.SheetError
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * 0.3
            radius: Theme.radiusL
            color: Theme.surface
            AppText {
                x: Theme.spacingL
                y: Theme.spacingM + 6
                text: "ERROR"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.Bold
                font.letterSpacing: 0.8
                color: Theme.danger
            }
            BottomSheetCloseButton {
                objectName: "autoNoteErrorClose"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingL
                y: Theme.spacingM
                onTapped: autoNote.close()
            }
            AppText {
                objectName: "autoNoteErrorText"
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingL
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "AI AutoNote generation request failed"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
        }
    }

    // The recording was saved in the Downloads folder: the folder can be shown.
    PageCover {
        objectName: "callDetailsDownloadDialog"
        shown: details.downloadStatus === CallDetails.DownloadCompleted
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {}  // swallows taps outside the card
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: downloadBody.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card's blank parts keep their presses from the backdrop
            Column {
                id: downloadBody
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    objectName: "callDetailsDownloadTitle"
                    width: parent.width
                    text: "Download Complete"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    objectName: "callDetailsDownloadText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: details.downloadMessage
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textSecondary
                }
                Row {
                    anchors.right: parent.right
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "callDetailsDownloadCancel"
                        kind: "secondary"
                        text: "Cancel"
                        onTapped: details.closeDownloadDialog()
                    }
                    AppButton {
                        objectName: "callDetailsDownloadShow"
                        text: "Show File"
                        onTapped: details.showDownloadedFile()
                    }
                }
            }
        }
    }

    AssistantDisabledDialog {
        id: disabledNotice
        parent: screen.Window.contentItem ? screen.Window.contentItem : screen
    }
}
