// One row of the side menu or tile of the settings hub: icon, label, forward chevron and a thin
// line under it. Required: key, label, icon. Signal: tapped.
import QtQuick
import Vennari.Kit

Item {
    id: row
    required property string key
    required property string label
    required property string icon
    signal tapped

    objectName: "settingsRow_" + row.key
    Accessible.role: Accessible.Button
    Accessible.name: row.label
    implicitWidth: 300
    implicitHeight: 52

    HoverBuilder {
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: parent.hovered ? Theme.surfaceMuted : Theme.surface
        }
    }
    Icon {
        id: glyph
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        name: row.icon
        color: Theme.brand
    }
    AppText {
        anchors.left: glyph.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Icon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        name: "forward"
        color: Theme.textSecondary
    }
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: Theme.border
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
}
