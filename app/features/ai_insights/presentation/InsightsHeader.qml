// The panel's header: a back control that closes the panel, the assistant's mark, its title
// and, in and after a call, the status line; violet in and after a call, white before.
// Required: title, statusLine (empty before a call).
import QtQuick
import Vennari.Kit

Rectangle {
    id: header
    required property string title
    required property string statusLine
    readonly property bool callBar: header.statusLine.length > 0
    signal closed

    height: header.callBar ? 64 : 52
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: header.callBar ? Theme.assistantViolet : Theme.surface
        }
        GradientStop {
            position: 1
            color: header.callBar ? Theme.assistantVioletEnd : Theme.surface
        }
    }
    readonly property color ink: header.callBar ? Theme.textOnBrand : Theme.textPrimary

    Rectangle {
        objectName: "insightsClose"
        Accessible.role: Accessible.Button
        Accessible.name: "Close Zaderarid"
        x: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.iconButton
        height: Theme.iconButton
        radius: Theme.radiusM
        color: closeHover.hovered ? Theme.assistantLavender : "transparent"
        Icon {
            anchors.centerIn: parent
            name: "back"
            color: header.callBar && !closeHover.hovered ? Theme.textOnBrand : Theme.textPrimary
        }
        HoverHandler {
            id: closeHover
        }
        TapHandler {
            onTapped: header.closed()
        }
    }
    Icon {
        id: mark
        x: Theme.spacingS + Theme.iconButton + Theme.spacingXs
        anchors.verticalCenter: parent.verticalCenter
        name: "spark"
        color: header.callBar ? Theme.textOnBrand : Theme.assistantViolet
    }
    Column {
        anchors.left: mark.right
        anchors.leftMargin: Theme.spacingS
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "insightsTitle"
            text: header.title
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            color: header.ink
        }
        Text {
            objectName: "insightsStatusLine"
            visible: header.callBar
            width: parent.width
            text: header.statusLine
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: header.ink
            opacity: 0.85
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.border
        visible: !header.callBar
    }
}
