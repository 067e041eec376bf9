// A selectable pill of a filter row, with an optional red dot at its top-right corner.
// Required: label. Optional: selected, selectedColor, dot, accessibleName. Signal: tapped.
import QtQuick

Rectangle {
    id: pill
    required property string label
    property bool selected: false
    property color selectedColor: Theme.brand
    property bool dot: false
    property string accessibleName: label
    signal tapped

    objectName: "filterPill"
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: selected
    implicitWidth: text.implicitWidth + 2 * Theme.spacingL
    implicitHeight: 30
    radius: height / 2
    color: selected ? selectedColor : Theme.surface
    border.width: selected ? 0 : 1
    border.color: Theme.border

    AppText {
        id: text
        anchors.centerIn: parent
        text: pill.label
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        color: pill.selected ? Theme.textOnBrand : Theme.textPrimary
    }
    Rectangle {
        objectName: "filterPillDot"
        visible: pill.dot
        width: 8
        height: 8
        radius: 4
        color: Theme.badgeDot
        anchors.right: parent.right
        anchors.top: parent.top
    }
    Tap {
        onTapped: pill.tapped()
    }
}
