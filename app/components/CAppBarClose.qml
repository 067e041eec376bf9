// The header of slide-up panels and sheets: the upper-cased title, an optional subtitle and the
// close button. Preferred height 102 with a subtitle, else 58.
// Required: title. Optional: subtitle, titleLabel, closeLabel, compact. Signal: closed.
import QtQuick

Column {
    id: header
    required property string title
    property string subtitle: ""
    property string titleLabel: title
    property string closeLabel: "Close"
    property bool compact: false
    readonly property int preferredHeight: subtitle.length > 0 ? 102 : 58
    signal closed

    objectName: "cAppBarClose"

    Item {
        width: parent.width
        height: header.compact ? 44 : 58
        AppText {
            objectName: "cAppBarCloseTitle"
            Accessible.name: header.titleLabel
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            text: header.title.toUpperCase()
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        BottomSheetCloseButton {
            id: close
            objectName: "cAppBarCloseButton"
            label: header.closeLabel
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            onTapped: header.closed()
        }
    }
    AppText {
        objectName: "cAppBarCloseSubtitle"
        visible: header.subtitle.length > 0
        leftPadding: Theme.spacingL
        width: parent.width
        text: header.subtitle
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }
}
