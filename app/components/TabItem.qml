// One header of a page's tab bar: the label on one line, an optional 4-point red dot to its
// right and the selection bar under the whole tab.
// Required: label. Optional: selected, dot, accessibleName. Signal: tapped.
import QtQuick

Item {
    id: tab
    required property string label
    property bool selected: false
    property bool dot: false
    property string accessibleName: label
    signal tapped

    objectName: "tabItem"
    Accessible.role: Accessible.PageTab
    Accessible.name: accessibleName
    Accessible.selected: selected
    implicitWidth: text.implicitWidth + 2 * Theme.spacingS + (dot ? 8 : 0)
    implicitHeight: 40

    AppText {
        id: text
        anchors.centerIn: parent
        width: Math.min(implicitWidth, tab.width - 2 * Theme.spacingS - (dotMark.visible ? 2 * (dotMark.width + Theme.spacingXs) : 0))
        text: tab.label
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        color: tab.selected ? Theme.textPrimary : Theme.textSecondary
    }
    Rectangle {
        id: dotMark
        objectName: "tabItemDot"
        visible: tab.dot
        width: 4
        height: 4
        radius: 2
        anchors.left: text.right
        anchors.leftMargin: Theme.spacingXs
        anchors.verticalCenter: text.verticalCenter
        color: Theme.badgeDot
    }
    Rectangle {
        visible: tab.selected
        width: parent.width
        height: 2
        anchors.bottom: parent.bottom
        color: Theme.brand
    }
    Tap {
        onTapped: tab.tapped()
    }
}
