// The sign-out page ("/logout"): only the purple cover with the splash mark and a progress
// indicator; under it an invisible web view ends the identity server's session.
import QtQuick
import QtWebEngine
import Vennari.Kit
import Vennari.Auth

Item {
    id: screen
    objectName: "logoutScreen"

    LogoutController {
        id: logout
    }

    WebEngineView {
        id: web
        objectName: "logoutWebView"
        anchors.fill: parent
        opacity: 0
    }
    VennariPurpleOverlay {
        objectName: "logoutCover"
        showContent: true
        animate: true
    }

    Component.onCompleted: {
        logout.attachWebView(web);
        logout.start();
    }
}
