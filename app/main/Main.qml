// The root view of the main window: the page the router shows (the home screen around the tab
// routes, a full-window page for the others), the two status bars over every page, the toast
// banner and the resize grip in the bottom-right corner.
import QtQuick
import Vennari.Main
import Vennari.Kit
import Vennari.Home

Rectangle {
    id: root
    objectName: "shellRoot"
    color: Theme.surface
    // A page is moving in or out: the UI test driver's taps wait for it to settle.
    readonly property bool inMotion: pages.inMotion || authFade.running

    Shell {
        id: shell
    }
    Navigation {
        id: nav
    }
    StatusBars {
        id: bars
    }

    // The shell stays alive under a page pushed over it.
    // Qt 6.4's linter loses the file's ids inside inline components; they resolve at run time.
    // qmllint disable unqualified
    Loader {
        objectName: "shellHost"
        anchors.fill: parent
        active: nav.inShell || nav.shellViewName.length > 0
        // Drawn under a page while it moves in or out.
        visible: nav.inShell || pages.inMotion
        sourceComponent: HomeScreen {
            pageName: nav.inShell ? nav.viewName : nav.shellViewName
        }
    }

    // The sign-in family's pages draw their own title bar and cover the whole window. They are
    // loaded by file, so the web engine is loaded only once a page with a web view shows.
    Loader {
        id: authPage
        objectName: "authPageHost"
        anchors.fill: parent
        readonly property string page: {
            switch (nav.viewName) {
            case "VennariApp":
                return "qrc:/qt/qml/Vennari/Auth/SplashScreen.qml";
            case "LoginScreen":
                return "qrc:/qt/qml/Vennari/Auth/LoginScreen.qml";
            case "LogoutScreen":
                return "qrc:/qt/qml/Vennari/Auth/LogoutScreen.qml";
            default:
                return "";
            }
        }
        active: !nav.inShell && page.length > 0
        source: page
        // The sign-in and sign-out pages fade in.
        onPageChanged: {
            if (page.length === 0 || nav.motion !== "fade" || nav.enterDuration <= 0)
                return;
            authFade.duration = nav.enterDuration;
            authFade.restart();
        }
    }
    NumberAnimation {
        id: authFade
        target: authPage
        property: "opacity"
        from: 0
        to: 1
        // qmllint disable
        easing.type: Easing.OutCubic
        // qmllint enable
    }

    PageStack {
        id: pages
        objectName: "pageHost"
        anchors.fill: parent
        path: nav.inShell || authPage.page.length > 0 ? "" : nav.currentPath
        viewName: nav.viewName
        motion: nav.motion
        enterDuration: nav.enterDuration
        leaveDuration: nav.leaveDuration
        depth: nav.depth
        onBack: nav.backToShell()
    }

    // qmllint enable unqualified

    // Escape and Alt+Left (the desktop's Back) leave a page outside the shell, as its back
    // button does.
    Shortcut {
        objectName: "pageBackShortcut"
        sequences: ["Escape", "Alt+Left"]
        enabled: !nav.inShell && !authPage.active
        onActivated: nav.backToShell()
    }

    AppToastBanner {
        y: Theme.chromeBarHeight
        width: parent.width
    }
    // The banner of an audio device a call lost, by its view's name.
    Loader {
        objectName: "audioDeviceLostHost"
        y: Theme.chromeBarHeight
        width: parent.width
        source: RouteViews.source("AudioDeviceLostBanner")
    }

    // The bars come in under the title bar, which stays usable (move, minimise, close) while
    // they show.
    ConnectionStatusSnackBar {
        objectName: "connectionBar"
        width: parent.width
        y: bars.connectionBarVisible ? Theme.chromeBarHeight : -200
        offline: bars.offline
        dismissible: bars.offline
        onDismissed: bars.dismissConnectionBar()
        Behavior on y {
            NumberAnimation {
                duration: Theme.durationPanel
            }
        }
    }
    RegistrationStatusSnackBar {
        objectName: "registrationBar"
        width: parent.width
        y: bars.registrationBarVisible ? Theme.chromeBarHeight : -200
        message: bars.registrationText
        onClosed: bars.closeRegistrationBar()
        Behavior on y {
            NumberAnimation {
                duration: Theme.durationPanel
            }
        }
    }

    DesktopResizeHandle {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // Whether the native plug-in answers: not drawn, read by tests and screen readers.
    Text {
        objectName: "nativeBridgeStatus"
        visible: false
        Accessible.name: text
        text: "Native audio: " + root.nativeBridgeLabel(shell.nativeBridge)
    }

    function nativeBridgeLabel(state) {
        switch (state) {
        case Shell.Checking:
            return "checking";
        case Shell.Connected:
            return "connected";
        default:
            return "unavailable";
        }
    }
}
