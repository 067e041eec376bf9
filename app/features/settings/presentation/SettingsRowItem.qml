// One row of the side menu or tile of the settings hub: icon, label, forward chevron and a thin
// line under it. Required: key, label, icon (the picture's path, relative to this module's
// views). Optional: chevron (the forward chevron shows). Signal: tapped.
import QtQuick
import Vennari.Kit

Item {
    id: row
    required property string key
    required property string label
    required property string icon
    property bool chevron: true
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
    Image {
        id: glyph
        objectName: "settingsRowIcon_" + row.key
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        source: Qt.resolvedUrl(row.icon)
    }
    AppText {
        anchors.left: glyph.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: row.chevron ? chevron.left : parent.right
        anchors.rightMargin: row.chevron ? 0 : Theme.spacingL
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
        visible: row.chevron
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
