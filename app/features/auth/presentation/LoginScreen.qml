// The sign-in page ("/login"): the identity server's pages in an embedded web view under the
// application's title bar, covered in purple while a step runs or the page is not a sign-in
// page; on the identity server's other pages a back button and "Start again", which opens a new
// sign-in (a used or expired page cannot go on); the failure view with "Retry"; and
// the screen's snack bar, shown while the holder holds a message; above the pages, why the user
// was signed out when they did not ask for it. Everything it shows comes from LoginController.
import QtQuick
import QtWebEngine
import Vennari.Kit
import Vennari.Auth

Rectangle {
    id: screen
    objectName: "loginScreen"
    color: Theme.surface

    LoginController {
        id: login
    }

    DesktopChromeBar {
        id: bar
        width: parent.width
    }

    Rectangle {
        id: notice
        objectName: "loginNotice"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: login.notice
        visible: login.notice.length > 0
        anchors.top: bar.bottom
        width: parent.width
        height: visible ? noticeText.implicitHeight + 2 * Theme.spacingM : 0
        color: Theme.brandTint
        AppText {
            id: noticeText
            objectName: "loginNoticeText"
            anchors.fill: parent
            anchors.margins: Theme.spacingM
            text: login.notice
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }
    }

    Item {
        id: area
        objectName: "loginArea"
        anchors.top: notice.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: login.webViewReady || login.loading

        WebEngineView {
            id: web
            objectName: "loginWebView"
            anchors.fill: parent
            anchors.topMargin: login.backButton ? 28 : 0
            opacity: login.loading ? 0 : 1
        }
        Loader {
            objectName: "loginCover"
            anchors.fill: parent
            active: login.loading
            sourceComponent: login.exchanging ? exchangingCover : plainCover
        }
        VennariBackButton {
            objectName: "loginBackButton"
            visible: login.backButton
            anchors.left: parent.left
            anchors.top: parent.top
            label: "Back"
            onTapped: login.goBack()
        }
        AppButton {
            objectName: "loginStartAgain"
            visible: login.backButton
            anchors.right: parent.right
            anchors.top: parent.top
            height: 28
            kind: "tertiary"
            text: "Start again"
            onTapped: login.retry()
        }
    }

    Column {
        objectName: "loginFailure"
        visible: login.failed
        anchors.centerIn: parent
        spacing: 12
        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Failed to load login page"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
        }
        AppButton {
            objectName: "loginRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            onTapped: login.retry()
        }
    }

    Rectangle {
        id: snack
        objectName: "loginSnackBar"
        visible: login.message.length > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingS
        height: snackText.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusS
        color: Theme.offline
        AppText {
            id: snackText
            objectName: "loginSnackText"
            anchors.fill: parent
            anchors.margins: Theme.spacingM
            text: login.message
            wrapMode: Text.WordWrap
            color: Theme.textOnBrand
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }
    }

    Component {
        id: plainCover
        VennariPurpleOverlay {
            showContent: false
        }
    }
    Component {
        id: exchangingCover
        VennariPurpleOverlay {
            showContent: true
            animate: true
        }
    }

    Component.onCompleted: {
        login.attachWebView(web);
        login.start();
    }
}
