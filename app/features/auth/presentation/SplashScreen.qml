// The first page ("/splash"): the brand purple with the application's title bar and the logo
// growing from 1.0 to 1.5 over 4 s, while the start-up sign-in check decides where to go.
import QtQuick
import Vennari.Kit
import Vennari.Auth

Rectangle {
    id: splash
    objectName: "splashScreen"
    color: Theme.brand

    SplashCheck {
        id: check
    }

    DesktopChromeBar {
        id: bar
        width: parent.width
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        Icon {
            id: logo
            objectName: "splashLogo"
            anchors.centerIn: parent
            name: "logo"
            width: 80
            height: 80
            stroke: 6
            color: Theme.textOnBrand
            NumberAnimation on scale {
                from: 1.0
                to: 1.5
                duration: Theme.durationSplashGrowth
                // qmllint disable
                easing.type: Easing.OutQuad
                // qmllint enable
            }
        }
    }
}
