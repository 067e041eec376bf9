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
    // qmllint disable
    readonly property bool inMotion: pages.inMotion || authFade.running || (shellHost.item !== null && shellHost.item.inMotion)
    // qmllint enable

    // The shell's page and how it moves: the router's while a shell page is on top, as it was
    // under a page pushed over the shell.
    property var shellPage: ({
            "path": "",
            "key": "",
            "motion": PageMotion.None,
            "enterDuration": 0,
            "leaveDuration": 0,
            "depth": 0
        })

    Shell {
        id: shell
    }
    Navigation {
        id: nav
        onStateChanged: root.followShell()
        Component.onCompleted: root.followShell()
    }

    function followShell() {
        if (!nav.inShell)
            return;
        root.shellPage = {
            "path": nav.currentPath,
            "key": nav.pageKey,
            "motion": nav.motion,
            "enterDuration": nav.enterDuration,
            "leaveDuration": nav.leaveDuration,
            "depth": nav.depth
        };
    }
    StatusBars {
        id: bars
    }

    // The shell stays alive under a page pushed over it.
    // Qt 6.4's linter loses the file's ids inside inline components; they resolve at run time.
    // qmllint disable unqualified
    Loader {
        id: shellHost
        objectName: "shellHost"
        anchors.fill: parent
        active: nav.inShell || nav.shellViewName.length > 0
        // Drawn under a page while it moves in or out.
        // Drawn under a page that lies over it (a bottom sheet) too.
        visible: nav.inShell || pages.inMotion || pages.frontSeeThrough
        sourceComponent: HomeScreen {
            pageName: nav.inShell ? nav.viewName : nav.shellViewName
            keypadShown: nav.keypadShown
            pagePath: root.shellPage.path
            pageKey: root.shellPage.key
            motion: root.shellPage.motion
            enterDuration: root.shellPage.enterDuration
            leaveDuration: root.shellPage.leaveDuration
            depth: root.shellPage.depth
        }
    }

    // The sign-in family's pages draw their own title bar and cover the whole window. They are
    // loaded by file, so the web engine is loaded only once a page with a web view shows.
    Loader {
        id: authPage
        objectName: "authPageHost"
        anchors.fill: parent
        readonly property string page: {
            switch (nav.page) {
            case Navigation.SplashPage:
                return "qrc:/qt/qml/Vennari/Auth/SplashScreen.qml";
            case Navigation.LoginPage:
                return "qrc:/qt/qml/Vennari/Auth/LoginScreen.qml";
            case Navigation.LogoutPage:
                return "qrc:/qt/qml/Vennari/Auth/LogoutScreen.qml";
            default:
                return "";
            }
        }
        // The page drawn: the one asked for, or the one still fading out.
        property string shown: ""
        // How long the shown page takes to fade out (0: it goes at once).
        property int fadeOutMs: 0
        active: shown.length > 0
        source: shown
        onPageChanged: authPage.showPage()
        Component.onCompleted: authPage.showPage()

        function showPage() {
            if (authFade.running) {
                authFade.stop();
                authPage.opacity = 1;
                if (authFade.to === 0)
                    authPage.shown = "";
            }
            // A sign-in page that goes without another taking its place fades out over what
            // comes next.
            if (authPage.page.length === 0 && authPage.shown.length > 0 && authPage.fadeOutMs > 0) {
                authFade.duration = authPage.fadeOutMs;
                authPage.fadeOutMs = 0;
                authFade.from = 1;
                authFade.to = 0;
                authFade.restart();
                return;
            }
            authPage.shown = authPage.page;
            const fades = nav.motion === PageMotion.Fade && nav.enterDuration > 0;
            authPage.fadeOutMs = authPage.shown.length > 0 && fades ? nav.leaveDuration : 0;
            // The sign-in and sign-out pages fade in.
            if (authPage.shown.length === 0 || !fades)
                return;
            authFade.from = 0;
            authFade.to = 1;
            authFade.duration = nav.enterDuration;
            authFade.restart();
        }
    }
    NumberAnimation {
        id: authFade
        target: authPage
        property: "opacity"
        // qmllint disable
        easing.type: Easing.OutCubic
        // qmllint enable
        onFinished: {
            if (authFade.to === 0) {
                authPage.shown = "";
                authPage.opacity = 1;
            }
        }
    }

    PageStack {
        id: pages
        objectName: "pageHost"
        anchors.fill: parent
        path: nav.inShell || authPage.page.length > 0 ? "" : nav.currentPath
        pageKey: nav.inShell || authPage.page.length > 0 ? "" : nav.pageKey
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
        topInset: Theme.chromeBarHeight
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
    AppText {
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
