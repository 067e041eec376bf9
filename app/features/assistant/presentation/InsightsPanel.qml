// The assistant's side panel for one contact: the header, the prompt chips, the conversation
// and the input bar; the disabled notice in their place when the account has no assistant.
// Everything shown comes from the AssistantPanel face; texts from the service are plain text.
// Required: contactId, phoneNumber (either may be empty); the past call's fields are optional.
import QtQuick
import Vennari.Kit
import Vennari.Assistant

Rectangle {
    id: panel
    required property string contactId
    required property string phoneNumber
    // The past call the panel opens on ("" and -1 for none; the end as ISO-8601 text) and the
    // open request's token: a new token for the same contact opens the panel afresh.
    property string cdrCallId: ""
    property int callDurationSeconds: -1
    property string interactionId: ""
    property string callEndedAt: ""
    // Opened for a call being placed with a call plan.
    property bool freshCallOpen: false
    property real openToken: 0
    objectName: "insightsPanel"
    color: Theme.surface
    clip: true

    AssistantPanel {
        id: face
        onInputReset: bar.set("")
        contactId: panel.contactId
        phoneNumber: panel.phoneNumber
        cdrCallId: panel.cdrCallId
        callDurationSeconds: panel.callDurationSeconds
        interactionId: panel.interactionId
        callEndedAt: panel.callEndedAt
        freshCallOpen: panel.freshCallOpen
        openToken: panel.openToken
    }

    InsightsHeader {
        id: header
        objectName: "insightsHeader"
        anchors.top: parent.top
        width: parent.width
        title: face.title
        statusLine: face.statusLine
        pill: face.statusPill
        pillText: face.statusPillText
        onClosed: face.close()
    }

    AssistantDisabledNotice {
        objectName: "assistantDisabledNotice"
        visible: !face.enabled
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingXl
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(360, parent.width - 2 * Theme.spacingL)
        onDismissed: face.close()
    }

    CallCompletedBanner {
        id: completed
        objectName: "callCompletedBanner"
        visible: face.enabled && face.phase === AssistantPanel.PhaseAfter
        anchors.top: header.bottom
        width: parent.width
        height: visible ? implicitHeight : 0
        meta: face.completedMeta
        length: face.callLength
    }

    LiveContextStrip {
        id: context
        objectName: "liveContextStrip"
        visible: face.enabled && face.phase !== AssistantPanel.PhaseAfter
        anchors.top: completed.bottom
        width: parent.width
        height: visible ? implicitHeight : 0
        name: face.contextName
        meta: face.contextMeta
        initials: face.contextInitials
        crm: face.contextCrm
        inCall: face.phase === AssistantPanel.PhaseIn
        duration: face.contextDuration
    }

    // A merged call is tracked for the panel's contact.
    Rectangle {
        id: merged
        objectName: "conferenceMergedBanner"
        visible: face.enabled && face.conferenceName.length > 0
        anchors.top: context.bottom
        width: parent.width
        height: visible ? mergedText.implicitHeight + 2 * Theme.spacingS : 0
        color: Theme.assistantLavender
        AppText {
            id: mergedText
            objectName: "conferenceMergedText"
            x: Theme.spacingM
            y: Theme.spacingS
            width: parent.width - 2 * Theme.spacingM
            wrapMode: Text.Wrap
            textFormat: Text.StyledText  // markup: the name is escaped below
            // The name is the contact's own text: escaped before it joins the markup.
            text: "<b>Conference merged — </b>RE Vuvoruzov is now tracking this conference for "
                  + face.conferenceName.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                  + ". Their call is the one analyzed when it ends."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textPrimary
        }
    }

    // In a call that is not being recorded, the user knows the summary will lack it.
    Rectangle {
        id: unrecorded
        objectName: "notRecordingBanner"
        visible: face.enabled && face.notRecording
        anchors.top: merged.bottom
        width: parent.width
        height: visible ? 32 : 0
        color: Theme.limitWarning
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingS
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "mute"
                color: Theme.textOnBrand
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Call is not being recorded"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                color: Theme.textOnBrand
            }
        }
    }

    // Folded away after the call: its height to nothing, faded, taking no input.
    Column {
        id: chrome
        objectName: "insightsChrome"
        visible: face.enabled && (!face.chromeFolded || height > 0)
        anchors.top: unrecorded.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingM
        anchors.bottomMargin: 0
        spacing: Theme.spacingS
        clip: true
        enabled: !face.chromeFolded
        // Only folding animates: a change of what the chrome holds (the chips back after the
        // form) takes its height at once.
        property real folded: face.chromeFolded ? 1 : 0
        height: implicitHeight * (1 - folded)
        opacity: face.chromeFolded ? 0 : 1
        // qmllint disable
        Behavior on folded {
            NumberAnimation {
                duration: Theme.durationFold
                easing.type: Easing.OutCubic
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.durationFoldFade
                easing.type: Easing.OutQuad
            }
        }
        // qmllint enable
        HistoryStrip {
            objectName: "historyStrip"
            width: parent.width
            loading: face.historyLoading
            totalCalls: face.totalCalls
            sentiment: face.sentiment
            sentimentTone: face.sentimentTone
            lastContact: face.lastContact
        }
        CallPlanBanner {
            objectName: "callPlanBanner"
            visible: face.bannerVisible
            width: parent.width
            mode: face.bannerMode
            stage: face.bannerStage
            onOpenForm: face.openCallPlanForm()
            onGenerate: face.generateSummary()
        }
        AppText {
            visible: !panel.formShown
            text: "⚡ INSIGHTS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            font.letterSpacing: 1
            color: Theme.textSecondary
        }
        Flow {
            visible: !panel.formShown
            width: parent.width
            spacing: 6
            Repeater {
                model: face.chips
                delegate: PromptChip {
                    onPicked: key => {
                        // qmllint disable unqualified
                        bar.stage(face.stagePrompt(key));
                        // qmllint enable unqualified
                    }
                }
            }
        }
    }

    // After a call the summary takes the conversation's place and shows its answers itself;
    // the call-plan form takes it when opened.
    readonly property bool postCallShown: face.enabled && face.mode === AssistantPanel.ModePostCallSummary
    readonly property bool formShown: face.enabled && face.mode === AssistantPanel.ModeCallPlanForm

    ConversationView {
        id: conversation
        objectName: "insightsConversation"
        visible: face.enabled && !panel.postCallShown && !panel.formShown
        anchors.top: chrome.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: bar.top
        anchors.left: parent.left
        anchors.right: parent.right
        model: face.conversation
        empty: face.exchange === AssistantPanel.ExchangeIdle
        runAction: (index, label) => face.cardAction(index, label)
    }

    PostCallSummary {
        objectName: "postCallSummary"
        visible: panel.postCallShown
        anchors.top: chrome.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: bar.visible ? bar.top : footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        summary: face.postCall
        conversation: face.conversation
        runAction: (index, label) => face.cardAction(index, label)
    }

    CallPlanForm {
        objectName: "callPlanForm"
        visible: panel.formShown
        anchors.top: chrome.bottom
        anchors.topMargin: Theme.spacingS
        anchors.bottom: footer.top
        anchors.left: parent.left
        anchors.right: parent.right
        form: face.planForm
    }

    PromptBar {
        id: bar
        objectName: "insightsPromptBar"
        // Not over the form, nor on the summary's call-plan tab.
        visible: face.enabled && !panel.formShown && !(panel.postCallShown && face.postCall.tab === 1)
        anchors.bottom: footer.top
        width: parent.width
        hint: face.hint
        busy: face.busy
        menuVisible: face.menuVisible
        onSubmitted: text => bar.set(face.submit(text))
        onEdited: text => face.inputEdited(text)
        onInputFocused: focused => face.setInputFocused(focused)
        onMenuMoved: step => face.moveMenu(step)
        onMenuHidden: face.hideMenu()
        onMenuTaken: text => bar.set(face.submit(text))
    }

    // The footer: the call button before a call, the disclaimer (not on the summary's
    // call-plan tab) and, over a loaded summary, the way to the call's details.
    Column {
        id: footer
        objectName: "insightsFooter"
        visible: face.enabled
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: visible ? implicitHeight : 0
        readonly property bool onPlanTab: panel.postCallShown && face.postCall.tab === 1
        Rectangle {
            visible: face.footerCallLabel.length > 0
            width: parent.width
            height: 1
            color: Theme.border
        }
        AppButton {
            objectName: "insightsFooterCall"
            visible: face.footerCallLabel.length > 0
            x: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            text: face.footerCallLabel
            onTapped: face.callContact()
        }
        Item {
            visible: footer.onPlanTab && (face.footerCallLabel.length > 0 || face.footerDetails)
            width: parent.width
            height: 8
        }
        AppText {
            objectName: "insightsDisclaimer"
            visible: !footer.onPlanTab
            x: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            topPadding: Theme.spacingXs
            bottomPadding: Theme.spacingXs
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.StyledText  // markup: the application's own words, nothing from outside
            text: "<font color=\"" + Theme.assistantViolet + "\"><b>Zaderarid</b></font>"
                  + " is AI and can make mistakes, please double-check responses."
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textSecondary
        }
        Rectangle {
            visible: face.footerDetails
            width: parent.width
            height: 1
            color: Theme.border
        }
        AppButton {
            objectName: "insightsGoToCallDetails"
            visible: face.footerDetails
            x: Theme.spacingM
            width: parent.width - 2 * Theme.spacingM
            text: "Go to Call Details"
            onTapped: face.goToCallDetails()
        }
        Item {
            visible: face.footerCallLabel.length > 0 || face.footerDetails
            width: parent.width
            height: Theme.spacingS
        }
    }

    SlashMenu {
        objectName: "slashMenu"
        visible: face.menuVisible
        x: Theme.spacingM
        anchors.bottom: bar.top
        anchors.bottomMargin: 6
        width: Math.min(320, parent.width - 2 * Theme.spacingM)
        model: face.slashMenu
        onPicked: row => bar.set(face.commitMenu(row, bar.text))
        onHovered: row => face.highlightMenu(row)
    }
}
