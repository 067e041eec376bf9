// The application's toast banner: shows the toast the controller holds, nothing otherwise.
import QtQuick
import Vennari.Kit

Item {
    id: banner
    objectName: "appToastBanner"
    implicitWidth: 360
    implicitHeight: Toasts.visible ? card.height + Theme.spacingS : 0
    // Where the banner shows at the highest: under the window's own bar; lower while a bar that
    // must stay usable (the call header) stands there.
    property real topInset: 0
    y: Math.max(topInset, Toasts.clearTop - (parent ? parent.mapToItem(null, 0, 0).y : 0))
    width: parent ? parent.width : implicitWidth
    visible: Toasts.visible

    Rectangle {
        id: card
        objectName: "toastCard"
        x: Theme.spacingS
        y: Theme.spacingXs
        width: banner.width - 2 * Theme.spacingS
        height: Math.max(44, row.implicitHeight + 2 * Theme.spacingM)
        radius: Theme.radiusM
        color: Theme.textPrimary
        Tap {}  // the toast takes every press inside it: nothing beneath reacts
        Row {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            Icon {
                visible: Toasts.icon.length > 0
                name: Toasts.icon.length > 0 ? Toasts.icon : "info"
                width: 18
                height: 18
                color: Toasts.icon === "warning" ? Theme.warning : (Toasts.icon === "check" ? Theme.success : Theme.textOnBrand)
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                objectName: "toastMessage"
                width: row.width - 80
                text: Toasts.message
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textOnBrand
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                objectName: "toastAction"
                Accessible.role: Accessible.Button
                Accessible.name: Toasts.actionLabel
                visible: Toasts.actionLabel.length > 0
                text: Toasts.actionLabel
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.brandSoft
                anchors.verticalCenter: parent.verticalCenter
                TextTap {
                    onTapped: Toasts.act()
                }
            }
        }
    }
}
