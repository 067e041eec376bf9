// What a list shows when it has nothing: an icon, a title and an optional hint.
// Required: title. Optional: hint, icon.
import QtQuick

Column {
    id: empty
    required property string title
    property string hint: ""
    property string icon: "info"

    objectName: "emptyState"
    spacing: Theme.spacingS
    width: 280

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: empty.icon
        width: 40
        height: 40
        color: Theme.textDisabled
    }
    AppText {
        objectName: "emptyStateTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: empty.title
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    AppText {
        visible: empty.hint.length > 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: empty.hint
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textSecondary
    }
}
