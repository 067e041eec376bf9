// The full-window pages outside the shell, in two frames that move as the router's pages do
// (PageFrames). While a page moves, the shell under it stays drawn and the window takes no taps
// (inMotion).
// Required: path (the top page's; "" while the shell's pages show), viewName (its view; "" for a
// path no route matches), motion ("slide", "fade" or "none"),
// enterDuration, leaveDuration (ms) and depth (pages on the router's stack), as Navigation has
// them for the top page.
import QtQuick
import Vennari.Kit
import Vennari.Home
import Vennari.Dial

PageFrames {
    id: stack
    frameName: "pageFrame"

    // The page's own back.
    signal back

    // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
    // qmllint disable unqualified
    page: Column {
        id: content
        property string path
        property string viewName
        readonly property bool seeThrough: routePage.seeThrough
        DesktopChromeBar {
            width: parent.width
        }
        // The live call over every page outside the shell, so it can be answered or ended there.
        CallHeader {
            id: callHeader
            width: parent.width
        }
        // The recording-consent question over every page outside the shell, so the answer
        // never waits for the user to leave the page. It takes no space while nothing is asked.
        RecordingFace {
            id: pageRecording
        }
        ConsentBanner {
            id: pageConsent
            objectName: "pageConsentBanner"
            width: parent.width
            recording: pageRecording
        }
        // Every page outside the shell has its way back, whether or not it has history.
        CAppBar {
            id: pageBar
            objectName: "pageAppBar"
            // A page that draws its own bar (with its back arrow) hides this one.
            visible: !routePage.ownsAppBar
            width: parent.width
            height: barHeight
            title: content.viewName
            onBack: stack.back()
        }
        RoutePage {
            id: routePage
            width: parent.width
            height: parent.height - Theme.chromeBarHeight - (callHeader.visible ? callHeader.height : 0) - pageConsent.height - (pageBar.visible ? pageBar.height : 0)
            viewName: content.viewName
        }
    }
    // qmllint enable unqualified
}
