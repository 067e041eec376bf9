// The application's button. Kinds: "primary" (filled brand), "secondary" (outlined),
// "tertiary" (text only, violet, no splash or highlight) and "danger" (text only, red: the
// confirming button of a question that removes something).
// Required: text. Optional: kind, enabled, busy (shows a spinner instead of the text).
// Signal: tapped.
import QtQuick

Rectangle {
    id: button
    required property string text
    property string kind: "primary"
    property bool busy: false
    signal tapped

    objectName: "appButton"
    Accessible.role: Accessible.Button
    Accessible.name: text
    implicitWidth: Math.max(label.implicitWidth + 2 * Theme.spacingL, kind === "tertiary" || kind === "danger" ? 0 : 96)
    implicitHeight: 40
    radius: Theme.radiusM
    opacity: enabled ? 1 : 0.5
    color: kind === "primary" ? (press.pressed ? Qt.darker(Theme.brand, 1.15) : Theme.brand) : "transparent"
    border.width: kind === "secondary" ? 1 : 0
    border.color: Theme.brand

    AppText {
        id: label
        anchors.centerIn: parent
        visible: !button.busy
        text: button.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        color: button.kind === "primary" ? Theme.textOnBrand : button.kind === "danger" ? Theme.danger : Theme.brand
    }
    Spinner {
        anchors.centerIn: parent
        visible: button.busy
        size: 18
        color: button.kind === "primary" ? Theme.textOnBrand : Theme.brand
    }
    Tap {
        id: press
        enabled: button.enabled && !button.busy
        onTapped: button.tapped()
    }
}
