// The one place for the look: colours by role, the type scale, spacing, radii and durations.
// Views name these, never a literal colour or font size.
pragma Singleton
import QtQuick

QtObject {
    // Brand and surfaces
    readonly property color brand: "#6e4afc"
    readonly property color brandSoft: "#a78bfa"
    readonly property color brandTint: "#efeaff"
    readonly property color surface: "#ffffff"
    readonly property color surfaceMuted: "#f5f5f8"
    readonly property color surfaceDark: "#0a0910"
    readonly property color borderDark: "#14ffffff"
    readonly property color border: "#e4e5eb"
    readonly property color barrier: "#404152"
    readonly property color backdrop: "#000000"
    readonly property color shadow: "#4d000000"

    // Text
    readonly property color textPrimary: "#1a1a2e"
    readonly property color textSecondary: "#848c9d"
    readonly property color textOnBrand: "#ffffff"
    // The conversation header's icons on the brand band: disabled, and the delete action's.
    readonly property color iconOnBrandDisabled: "#66ffffff"
    readonly property color deleteOnBrand: "#ffb4b4"
    readonly property color deleteOnBrandHover: "#dc2626"
    readonly property color textDisabled: "#b8bcc8"

    // Navigation
    readonly property color tabSelected: brand
    readonly property color tabUnselected: "#848c9d"
    readonly property color tabSelectedDark: brandSoft
    readonly property color tabUnselectedDark: "#6b7280"
    readonly property color badgeDot: "#c9052b"

    // Status
    readonly property color success: "#28a745"
    readonly property color successSurface: "#e3f6e8"
    readonly property color danger: "#e5484d"
    // The network assessment's grades of a measured value, and the layer under its panel.
    readonly property color gradeGood: "#009667"
    readonly property color gradeFair: "#e0a800"
    readonly property color gradePoor: "#c9052b"
    readonly property color gradeUnknown: "#9c9c9c"
    readonly property color dim: "#4d000000"
    readonly property color tooltip: "#1a1a2e"
    readonly property color warning: "#f5a524"
    readonly property color warningSurface: "#ffc107"
    readonly property color offline: "#2b2b3a"
    readonly property color online: "#1f8a4c"

    // Call screens
    readonly property color callAccept: "#22a06b"
    readonly property color callAcceptHover: "#1a7f55"
    readonly property color callEnd: "#e5484d"
    readonly property color callEndHover: "#c43237"
    readonly property color callButtonIdle: "#b8bcc8"
    readonly property color callCard: "#1c1b26"
    readonly property color whiteTranslucent: "#33ffffff"
    readonly property color callPill: "#2a2838"
    readonly property color textOnDark: "#ffffff"
    readonly property color textMutedDark: "#a1a1b5"
    readonly property color accentMagenta: "#e0409b"
    readonly property color tileActiveFill: "#226e4afc"
    // The band of a chosen date range; opaque, so the cells of a band meet without seams.
    readonly property color rangeFill: "#e5defe"
    readonly property color keyFill: "#f2f1f8"
    readonly property color keyFillPressed: "#e4e2f0"
    // Call directions and live times in the history lists
    readonly property color callInbound: "#1b96ff"
    readonly property color callOutbound: "#00aa7b"
    readonly property color callMissed: "#e72349"
    // Log viewer windows: the log body, its matches and the logging level's dot.
    readonly property color logSurface: "#303030"
    readonly property color logText: "#e6e6e6"
    readonly property color logMatch: "#ffc107"
    readonly property color logCurrentMatch: "#ff5722"
    readonly property color levelInfo: "#14be8f"
    readonly property color levelWarn: "#fbb350"
    readonly property color levelError: "#ff4167"
    readonly property color levelNone: "#cacaca"
    // A search hit inside a list row's text.
    readonly property color matchSurface: "#fff59d"
    readonly property color matchText: "#424242"
    readonly property color unreadBadge: "#1a1a2e"
    // Where a line that does not fit fades into the surface.
    readonly property color surfaceFade: "#00ffffff"
    // Conversation bubbles by kind (this side's is the brand colour), their texts and status
    // lines, and failures (a failed send, destructive actions).
    readonly property color bubbleRead: "#f1edff"
    readonly property color bubbleUnread: "#e2dbfe"
    readonly property color bubbleMarkedUnread: "#d2c9f9"
    readonly property color bubbleFailed: "#f5e6e6"
    readonly property color bubbleSelected: "#eceef5"
    readonly property color bubbleText: "#0b0b0b"
    readonly property color bubbleStatus: "#8083a3"
    readonly property color bubbleStatusOwn: "#e2dbfe"
    readonly property color bubbleStatusSelected: "#60627b"
    readonly property color failure: "#c9052b"
    readonly property color menuSurface: "#f2f2f7"
    // The band a new message's "To" field sits on.
    readonly property color recipientBand: "#8b5cf6"
    readonly property color cueCard: "#333232"
    readonly property color limitWarning: "#e79f3c"
    readonly property color limitWarningIcon: "#bf7714"
    // The contact merge's chips: the chosen side, the form's side, the stored side.
    readonly property color mergeChosen: "#00aa7b"
    readonly property color mergeNewSide: "#f8ebf4"
    readonly property color mergeExistingSide: "#faecd8"

    // Plan notices (by plan word)
    readonly property var planColours: ({
            "starter": {
                "background": "#fff3cd",
                "text": "#856404",
                "button": "#e0a800"
            },
            "pro": {
                "background": "#d1ecf1",
                "text": "#0c5460",
                "button": "#17a2b8"
            },
            "bundle": {
                "background": "#d1ecf1",
                "text": "#0c5460",
                "button": "#17a2b8"
            },
            "advanced": {
                "background": "#d4edda",
                "text": "#155724",
                "button": "#28a745"
            }
        })

    // The assistant: its violet gradient, the lavender of its bubbles and its tones
    // (a pill's text in the strong shade, its fill in the pale one, its border in the light one).
    readonly property color assistantViolet: "#6e4afc"
    readonly property color assistantVioletEnd: "#a855f7"
    // The panel header after a call while its summary is worked on.
    readonly property color assistantAnalyzing: "#059669"
    readonly property color assistantAnalyzingEnd: "#10b981"
    readonly property color assistantLavender: "#f1ecff"
    readonly property color assistantLavenderBorder: "#ddd3ff"
    readonly property color assistantNotice: "#f4f4f7"
    // A reply card's action buttons: the rule above them, the border under the pointer, and the
    // "Copied" state.
    readonly property color assistantActionRule: "#f3f4f6"
    readonly property color assistantActionHoverBorder: "#d1d5db"
    readonly property color assistantCopiedText: "#16a34a"
    readonly property color assistantCopiedSurface: "#f0fdf4"
    readonly property color assistantCopiedBorder: "#bbf7d0"
    // The sentiment meter's fill, from negative through mixed to positive.
    readonly property color assistantMeterLow: "#ef4444"
    readonly property color assistantMeterMid: "#f59e0b"
    readonly property color assistantMeterHigh: "#10b981"
    // The sweep over a card still being made: the assistant's violet at 6 %.
    readonly property color assistantShimmer: "#0f7c3aed"
    readonly property var assistantTones: ({
            "purple": {
                "strong": "#6e4afc",
                "pale": "#f3efff",
                "light": "#ddd3ff"
            },
            "blue": {
                "strong": "#1d6fd8",
                "pale": "#eaf3ff",
                "light": "#c6defc"
            },
            "green": {
                "strong": "#1f8a4c",
                "pale": "#e9f8ef",
                "light": "#bfe8cf"
            },
            "amber": {
                "strong": "#b26a00",
                "pale": "#fff6e5",
                "light": "#fbdca6"
            },
            "red": {
                "strong": "#c4323a",
                "pale": "#fdecee",
                "light": "#f6c4c8"
            },
            "orange": {
                "strong": "#ea580c",
                "pale": "#fff7ed",
                "light": "#fed7aa"
            },
            "grey": {
                "strong": "#9ca3af",
                "pale": "#f3f4f6",
                "light": "#e5e7eb"
            }
        })

    // Type
    readonly property string fontFamily: "Inter"
    // For a text that is only emoji (a reaction, a picker cell): the kit's typeface draws a few
    // of them itself (a heart, a double exclamation mark) as black outlines.
    readonly property string emojiFontFamily: "Noto Color Emoji"
    readonly property int fontCaption: 10
    readonly property int fontSmall: 12
    readonly property int fontBody: 14
    readonly property int fontTitle: 16
    readonly property int fontHeadline: 20
    readonly property int fontDisplay: 28
    readonly property int fontCallName: 19
    readonly property int fontCallNumber: 15
    readonly property int fontCallConference: 18
    readonly property int fontTileLabel: 11
    readonly property int fontKey: 26

    // Spacing and shape
    readonly property int spacingXs: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXl: 24
    readonly property int radiusS: 6
    readonly property int radiusM: 8
    readonly property int radiusL: 16
    readonly property int iconButton: 38

    // Fixed sizes the shell lays out with
    readonly property int chromeBarHeight: 36
    readonly property int tapArea: 48
    // The desk-phone call's card: its icons, and how much of it stays above the window's bottom.
    readonly property int deskPhoneCardIcon: 24
    readonly property int deskPhoneCardBottomRoom: 80
    // The application column, the assistant panel beside it, and the narrowest window that
    // docks the panel instead of laying it over the column.
    readonly property int appColumnWidth: 390
    readonly property int assistantPanelWidth: 440
    readonly property int assistantDockWidth: 600
    // Beside the column the user may resize: the column's bounds, the narrowest panel left
    // beside it, and the drag handle between them with its line.
    readonly property int appColumnMinWidth: 380
    readonly property int appColumnMaxWidth: 520
    readonly property int assistantPanelMinWidth: 300
    readonly property int panelHandleWidth: 6
    readonly property color panelDivider: "#d9d9d9"

    // Motion (ms). The view tests' harness sets `instant`: every animation, pause and delay
    // below then takes no time, so a test waits for what a change leads to, not for a clock.
    // The product never sets it.
    property bool instant: false
    function motion(ms: int): int {
        return instant ? 0 : ms;
    }
    readonly property int durationFast: motion(120)
    readonly property int durationHover: motion(150)
    readonly property int durationIndeterminate: motion(1200)
    readonly property int durationPanel: motion(300)
    readonly property int durationTheme: motion(200)
    readonly property int durationInCall: motion(350)
    readonly property int durationRing: motion(1500)
    readonly property int durationAssistantFade: motion(250)
    readonly property int durationTyping: motion(1200)
    readonly property int durationAnalyzingPulse: motion(1400)
    // The assistant panel header's change between violet and green.
    readonly property int durationHeaderTint: motion(600)
    // The call-plan tracker's entrance, then its coverage bar's growth.
    readonly property int durationTrackerEntrance: motion(400)
    readonly property int durationTrackerProgress: motion(1000)
    // A call's assistant row: the change of its pill, and one cycle of its waiting dots.
    readonly property int durationRowSwitch: motion(220)
    readonly property int durationAnalyzingDots: motion(1200)
    // One turn of the spinner; one cycle of the assistant's loading dots, its shimmer's sweep
    // and its analyzing icon's glow.
    readonly property int durationSpin: motion(900)
    readonly property int durationLoadingDots: motion(1050)
    readonly property int durationShimmer: motion(2500)
    readonly property int durationAnalyzingGlow: motion(2000)
    // Half a breath of a pulsing mark (the recording badge, the live call-plan banner).
    readonly property int durationBreath: motion(700)
    // The text caret's blink, each half.
    readonly property int durationCaretBlink: motion(500)
    // A small mark popping in (the consent pill).
    readonly property int durationPop: motion(200)
    // How long the brand overlay stays up once in; the splash mark's slow growth.
    readonly property int durationOverlayHold: motion(1000)
    readonly property int durationSplashGrowth: motion(4000)
    // A thumb given to a call's summary, confirmed over the summary.
    readonly property int durationSummaryFeedback: motion(1400)
    // The summary's body changing: the old one fades out while the new one waits, then fades in.
    readonly property int durationSummaryFadeOut: motion(540)
    readonly property int durationSummaryWait: motion(216)
    readonly property int durationSummaryFadeIn: motion(324)
    // A reply card: its entrance, the delay before its bar fills, the fill.
    readonly property int durationCardEntrance: motion(400)
    readonly property int durationCardFillDelay: motion(250)
    readonly property int durationCardFill: motion(1200)
    // Each reply card comes in this much after the one before it.
    readonly property int durationCardStagger: motion(90)
    // Each typing dot starts this much after the one before it.
    readonly property int durationTypingStagger: motion(200)
    // A post-call step's bar growing to its new value.
    readonly property int durationStepProgress: motion(400)
    // A panel's chrome folding away, and its fade.
    readonly property int durationFold: motion(320)
    readonly property int durationFoldFade: motion(240)
    // A history row's action bar fading in; the row shows itself whole after it.
    readonly property int durationRowReveal: motion(180)
    // The in-call controls: the wait before they come in, then their fade.
    readonly property int durationControlsDelay: motion(450)
    readonly property int durationControlsFade: motion(280)
    // One swell of the AI spark dot.
    readonly property int durationSpark: motion(2000)
    // The connecting screen: the wait before its reveal, then the reveal.
    readonly property int durationConnectingDelay: motion(550)
    readonly property int durationConnectingReveal: motion(750)
    // Half a pulse of the audio test button's colour.
    readonly property int durationTestPulse: motion(400)
    // Messages: the search bar opening and its field fading in, the jump to the newest message,
    // a bubble's tint on selection, the search count and the "earlier loaded" notice fading, the
    // notice sliding, a reaction popping in (its badge, the wait, then its emoji).
    readonly property int durationSearchOpen: motion(250)
    readonly property int durationSearchFade: motion(200)
    readonly property int durationScrollNewest: motion(50)
    readonly property int durationBubbleTint: motion(180)
    readonly property int durationNoticeFade: motion(220)
    readonly property int durationNoticeSlide: motion(320)
    readonly property int durationLoadingFade: motion(240)
    readonly property int durationReactionPop: motion(585)
    readonly property int durationReactionWait: motion(195)
    readonly property int durationReactionFade: motion(292)
    // The messages page's area cross-fading from one view to the next (loading, error, list).
    readonly property int durationAreaCrossFade: motion(320)
    // The consent banner folding away (it opens in durationPanel).
    readonly property int durationBannerLeave: motion(220)
    // The log viewer gliding to its end, and to a found line.
    readonly property int durationGlide: motion(200)
    readonly property int durationGlideToLine: motion(300)
    // How long a control's "Copied" stays after a copy: read, not motion, so never instant.
    readonly property int copiedShownFor: 1200

    // Relative luminance, to pick a glyph colour that reads on a given background.
    function luminance(c) {
        return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    }
}
