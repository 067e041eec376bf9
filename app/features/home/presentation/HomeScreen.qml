// The frame of the signed-in application around the tab page: the title bar, the page, the
// bottom bar with its dots, the slide-up panel, the network assessment and the modal layer.
// Everything it shows comes from the Home face.
// Required: pageName (the tab page's view), keypadShown (that page is the keypad tab's).
import QtQuick
import Vennari.Kit
import Vennari.Home
import Vennari.Dial

Rectangle {
    id: screen
    required property string pageName
    required property bool keypadShown
    // The page's path and how it comes in and goes, as Navigation has them; no page shows
    // without a path.
    property string pagePath: ""
    property string pageKey: ""
    property int motion: PageMotion.None
    property int enterDuration: 0
    property int leaveDuration: 0
    property int depth: 0
    // A page is moving in or out, or the slide-up panel is sliding or growing.
    readonly property bool inMotion: pages.inMotion || panelSlide.running
    objectName: "homeScreen"
    // The call screens darken the whole frame, the bottom bar with them.
    // qmllint disable
    readonly property bool inCall: home.inCall || (pages.frontItem !== null && pages.frontItem.dark)
    // qmllint enable
    color: screen.inCall ? Theme.surfaceDark : Theme.surface

    // The panel's ×, the tap beside it and Escape: a panel with a close path of its own (the
    // notes sheet asks before a typed note is lost) takes the close; any other goes down.
    function closeSlideUp() {
        // The loaded view's type is not known to the linter.
        // qmllint disable
        const view = panelView.item;
        if (view === null || typeof view.close !== "function" || !view.close())
            home.hideSlideUp();
        // qmllint enable
    }

    Home {
        id: home
        screenHeight: screen.height
        availableHeight: Math.max(0, main.height - 12)
    }

    // Escape puts the slide-up panel away (the page under it takes no keys meanwhile: it is
    // disabled).
    Shortcut {
        objectName: "slideUpCloseKey"
        sequences: ["Escape"]
        enabled: home.slideUpVisible && screen.visible
        onActivated: screen.closeSlideUp()
    }

    // The column and the assistant's side panel: beside the column when the window is wide
    // enough, over it below the title bar otherwise, sliding in from the right.
    ResponsivePanelShell {
        id: shell
        anchors.fill: parent
        persistent: home.assistantPersistent
        panelVisible: home.assistantContentVisible
        showDivider: home.assistantDividerVisible
        panelOpen: home.assistantHeld
        overlayTop: Theme.chromeBarHeight
        yieldToColumn: home.slideUpVisible

        primaryContent: Column {
            id: appColumn
            objectName: "appColumn"
            anchors.fill: parent
            DesktopChromeBar {
                width: parent.width
                background: Theme.surface
            }
            // The live call on every tab but the keypad's, whose page is the call's own screen.
            CallHeader {
                id: callHeader
                width: parent.width
                wanted: !screen.keypadShown
            }
            Item {
                id: main
                objectName: "homeMain"
                // A tab page's own questions cover the tabs and the tab bar, not the live call's
                // header above them (PageCover).
                readonly property bool coversQuestions: true
                width: parent.width
                height: parent.height - Theme.chromeBarHeight - (callHeader.visible ? callHeader.height : 0)
                // Under the sliding assistant panel nothing of the page may take a tap.
                enabled: !shell.columnCovered

                // The tab pages and their sub-pages move in and out as the pages outside the shell
                // do, between the title bar and the bottom bar.
                PageFrames {
                    id: pages
                    objectName: "homePages"
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: bar.visible ? bar.top : parent.bottom
                    clip: true
                    enabled: !home.slideUpVisible
                    path: screen.pagePath
                    pageKey: screen.pageKey
                    viewName: screen.pageName
                    motion: screen.motion
                    enterDuration: screen.enterDuration
                    leaveDuration: screen.leaveDuration
                    depth: screen.depth
                    moveFirst: false
                    frameName: "homePageFrame"
                    page: RoutePage {
                        property string path
                        objectName: "homePage"
                        viewName: ""
                    }
                }

                // The recording-consent question over any other tab (the KEYPAD page asks it
                // itself), so the answer never waits for the user to go back to the call. Made
                // once and hidden on the KEYPAD page: not made and dropped on every switch there.
                RecordingFace {
                    id: consentRecording
                }
                Loader {
                    objectName: "homeConsentBannerLoader"
                    visible: !screen.keypadShown
                    z: 5
                    anchors.top: parent.top
                    width: parent.width
                    // Qt 6.4's linter loses the file's ids inside components; they resolve at run
                    // time.
                    // qmllint disable unqualified
                    sourceComponent: ConsentBanner {
                        width: main.width
                        recording: consentRecording
                    }
                    // qmllint enable unqualified
                }

                Rectangle {
                    id: bar
                    objectName: "bottomBar"
                    visible: home.bottomBarVisible
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 64
                    color: screen.inCall ? Theme.surfaceDark : Theme.surface
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: screen.inCall ? Theme.borderDark : Theme.border
                    }
                    Row {
                        anchors.fill: parent
                        Repeater {
                            model: home.tabs
                            delegate: Item {
                                id: tabItem
                                required property string label
                                required property string icon
                                required property bool selected
                                required property bool dot
                                required property int tabIndex
                                // Qt 6.4's linter loses the file's ids inside delegates with
                                // required properties; they resolve at run time.
                                // qmllint disable unqualified
                                readonly property color tint: screen.inCall ? (tabItem.selected ? Theme.tabSelectedDark : Theme.tabUnselectedDark) : (tabItem.selected ? Theme.tabSelected : Theme.tabUnselected)
                                width: bar.width / 5
                                height: bar.height
                                // qmllint enable unqualified
                                objectName: "tab_" + tabItem.label
                                Accessible.role: Accessible.PageTab
                                Accessible.name: tabItem.label
                                Column {
                                    anchors.centerIn: parent
                                    spacing: Theme.spacingXs
                                    Item {
                                        width: 20
                                        height: 20
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        Icon {
                                            anchors.fill: parent
                                            name: tabItem.icon
                                            color: tabItem.tint
                                        }
                                        Rectangle {
                                            objectName: "tabDot_" + tabItem.label
                                            visible: tabItem.dot
                                            width: 6
                                            height: 6
                                            radius: 3
                                            color: Theme.badgeDot
                                            anchors.right: parent.right
                                            anchors.top: parent.top
                                        }
                                    }
                                    AppText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: tabItem.label
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontCaption
                                        font.weight: Font.DemiBold
                                        color: tabItem.tint
                                    }
                                }
                                // A tap handler, not a mouse area: a quick tap on the next tab would
                                // reach a mouse area as half of a double click and be lost.
                                Tap {
                                    // Qt 6.4's linter loses the delegate's id inside handlers.
                                    // qmllint disable unqualified
                                    onTapped: home.tapTab(tabItem.tabIndex)
                                    // qmllint enable unqualified
                                }
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "slideUpBarrier"
                    anchors.fill: parent
                    visible: home.slideUpVisible
                    color: Theme.barrier
                    opacity: 0.45
                    MouseArea {
                        anchors.fill: parent
                        onClicked: screen.closeSlideUp()
                    }
                }

                Rectangle {
                    id: panel
                    objectName: "slideUpPanel"
                    width: parent.width
                    height: home.sliderHeight
                    y: home.slideUpVisible ? main.height - height : main.height + screen.height
                    // Once it has slid away it is not visible: nothing in it (a spinner) keeps
                    // drawing frames below the window.
                    visible: home.slideUpVisible || panelSlide.running
                    radius: Theme.radiusL
                    color: Theme.surface
                    clip: true
                    Behavior on y {
                        NumberAnimation {
                            id: panelSlide
                            duration: Theme.durationPanel
                        }
                    }
                    // Drags on the sheet are taken and do nothing.
                    MouseArea {
                        anchors.fill: parent
                    }
                    CAppBarClose {
                        id: panelHeader
                        width: parent.width
                        title: home.panelTitle
                        titleLabel: home.panelTitleLabel
                        closeLabel: home.panelCloseLabel
                        onClosed: screen.closeSlideUp()
                    }
                    EmptyState {
                        objectName: "slideUpContent"
                        visible: home.panelSource.length === 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: panelHeader.bottom
                        anchors.topMargin: Theme.spacingXl
                        title: home.panelTitle
                        hint: home.panelName
                    }
                    // A panel with a view of its own: made for the call it was asked for, again
                    // when another call's panel replaces it.
                    Loader {
                        id: panelView
                        objectName: "slideUpView"
                        anchors.top: panelHeader.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        readonly property string want: home.panelSource.length > 0 ? home.panelSource + "|" + home.panelAction + "|" + home.panelCallId : ""
                        onWantChanged: {
                            if (want.length === 0)
                                setSource("");
                            else if (home.panelAction.length === 0)
                                setSource(home.panelSource);
                            else
                                setSource(home.panelSource, {
                                    "action": home.panelAction,
                                    "callId": home.panelCallId
                                });
                        }
                        // The view's "finished": its work is done, the panel goes down to the keypad.
                        // qmllint disable
                        onLoaded: if (item.finished)
                            item.finished.connect(() => {
                                home.hideSlideUp();
                                home.tapTab(2);
                            })
                        // qmllint enable
                    }
                }
            }
        }

        panelContent: Item {
            id: assistantHost
            objectName: "assistantPanelHost"
            anchors.fill: parent
            visible: assistantView.status === Loader.Ready
            Loader {
                id: assistantView
                objectName: "assistantPanelView"
                anchors.fill: parent
                // Made when the panel is to be seen, and kept while its request is held, so that
                // on closing it fades or slides away instead of vanishing at once.
                readonly property bool wanted: shell.panelShown && home.assistantSource.length > 0
                readonly property bool released: !shell.panelShown && !home.assistantHeld
                onWantedChanged: {
                    if (wanted && status === Loader.Null)
                        setSource(home.assistantSource, {
                            "contactId": home.assistantContactId,
                            "phoneNumber": home.assistantPhoneNumber,
                            "cdrCallId": home.assistantCdrCallId,
                            "callDurationSeconds": home.assistantCallDurationSeconds,
                            "interactionId": home.assistantInteractionId,
                            "callEndedAt": home.assistantCallEndedAt,
                            "freshCallOpen": home.assistantFreshCallOpen,
                            "openToken": home.assistantOpenToken
                        });
                }
                onReleasedChanged: {
                    if (released)
                        setSource("");
                }
            }
            // Another request swaps the open panel's contact, its past call and its token.
            // qmllint disable
            Binding {
                target: assistantView.item
                property: "contactId"
                value: home.assistantContactId
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "phoneNumber"
                value: home.assistantPhoneNumber
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "cdrCallId"
                value: home.assistantCdrCallId
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "callDurationSeconds"
                value: home.assistantCallDurationSeconds
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "interactionId"
                value: home.assistantInteractionId
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "callEndedAt"
                value: home.assistantCallEndedAt
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "freshCallOpen"
                value: home.assistantFreshCallOpen
                when: assistantView.status === Loader.Ready
            }
            Binding {
                target: assistantView.item
                property: "openToken"
                value: home.assistantOpenToken
                when: assistantView.status === Loader.Ready
            }
            // qmllint enable
        }
    }

    // The network assessment over everything but the modal layer, made when the shell asks for
    // it and gone when it ends. Loaded by file: the notes family is not a dependency here.
    Loader {
        objectName: "networkAssessmentOverlay"
        anchors.fill: parent
        active: home.networkAssessmentHeld
        source: RouteViews.source("NetworkAssessmentOverlay")
    }

    // The desk-phone call's card over the column, under the side menu and its questions (it
    // shows itself while that call runs).
    // Loaded by file: the history family is not a dependency here.
    Loader {
        objectName: "deskPhoneCallOverlayHost"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: appColumn.width
        source: RouteViews.source("DeskPhoneCallOverlay")
        // The card starts below the window's own bar, the call header and the page's top
        // controls.
        // The loaded view's type is not known to the linter.
        // qmllint disable
        onLoaded: {
            item.safeTop = Qt.binding(() => Theme.chromeBarHeight + (callHeader.visible ? callHeader.height : 0));
            item.controlsBottom = Qt.binding(() => pages.frontItem !== null ? pages.frontItem.controlsBottom : 0);
        }
        // qmllint enable
    }

    // The side menu over the whole frame, with its button on the keypad page. Loaded by file:
    // the menu's family is not a dependency of the home screen.
    Loader {
        id: sideMenu
        readonly property string view: RouteViews.source("VennariDrawer")
        // Not while the page's consent question is drawn across the button's place.
        readonly property bool buttonWanted: screen.keypadShown && !screen.inCall && !consentRecording.consentShown
        objectName: "sideMenuHost"
        anchors.fill: parent
        active: view.length > 0
        source: view
        // The loaded view's type is not known to the linter.
        // qmllint disable
        onLoaded: item.showButton = Qt.binding(() => sideMenu.buttonWanted)
        // qmllint enable
    }

    ModalOverlay {
        shown: home.modalVisible
        modal: home.modalView === Home.AlertModal ? alertModal : null
        onBackdropTapped: home.dismissModal()
    }

    // The kit's alert as a modal: its title (when it has one), its text and its buttons.
    // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: alertModal
        // The modal layer sizes this frame to its full width; the card keeps a margin.
        Item {
            height: alertCard.height
            Rectangle {
                id: alertCard
                objectName: "modalCard"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: Theme.spacingL
                height: alertBody.implicitHeight + 2 * Theme.spacingL
                color: Theme.surface
                radius: Theme.radiusL
                Column {
                    id: alertBody
                    anchors.fill: parent
                    anchors.margins: Theme.spacingL
                    spacing: Theme.spacingM
                    AppText {
                        objectName: "modalTitle"
                        width: parent.width
                        visible: text.length > 0
                        text: home.modalTitle
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTitle
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    AppText {
                        objectName: "modalText"
                        width: parent.width
                        text: home.modalText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textSecondary
                    }
                    Column {
                        width: parent.width
                        spacing: Theme.spacingS
                        Repeater {
                            model: home.modalButtons
                            delegate: AppButton {
                                required property string label
                                required property bool primary
                                required property string accessibleName
                                required property int index
                                objectName: "modalButton_" + index
                                width: parent.width
                                text: label
                                kind: primary ? "primary" : "secondary"
                                Accessible.name: accessibleName
                                onTapped: home.pressModalButton(index)
                            }
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
