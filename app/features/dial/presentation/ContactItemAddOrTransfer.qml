// One row of the add-to-call and transfer lists: the avatar with the initials, the name, the
// number (or role and extension) and the action pill. A tap on the row or the pill acts only
// when the row can (it has a number); otherwise the pointer stays plain and taps do nothing.
// Required: key, accessibleName, initials, tint, name, detail, canAct, actionLabel, actionIcon
// (the list model's roles). Signal: pressed.
import QtQuick
import Vennari.Kit

Item {
    id: row
    required property string key
    required property string accessibleName
    required property string initials
    required property color tint
    required property string name
    required property string detail
    required property bool canAct
    required property string actionLabel
    required property string actionIcon
    signal pressed

    objectName: "partyRow_" + key
    Accessible.name: accessibleName
    Accessible.role: Accessible.ListItem
    implicitHeight: 64

    MouseArea {
        anchors.fill: parent
        // Qt 6.4's type files lack the Qt namespace's cursor enums.
        // qmllint disable
        cursorShape: row.canAct ? Qt.PointingHandCursor : Qt.ArrowCursor
        // qmllint enable
        onClicked: if (row.canAct)
            row.pressed()
    }

    Avatar {
        id: avatar
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        initials: row.initials
        tint: row.tint
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingM
        anchors.right: pill.left
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: parent.verticalCenter
        AppText {
            objectName: "partyName_" + row.key
            width: parent.width
            text: row.name
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        AppText {
            objectName: "partyDetail_" + row.key
            width: parent.width
            text: row.detail
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textSecondary
        }
    }
    Rectangle {
        id: pill
        objectName: "partyAction_" + row.key
        Accessible.role: Accessible.Button
        Accessible.name: row.actionLabel
        Accessible.onPressAction: if (row.canAct)
            row.pressed()
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 28
        radius: height / 2
        color: pillArea.containsMouse && row.canAct ? Theme.keyFillPressed : Theme.keyFill
        opacity: row.canAct ? 1 : 0.5
        Behavior on color {
            ColorAnimation {
                duration: Theme.durationFast
            }
        }
        Icon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: row.actionIcon
            color: pillArea.containsMouse && row.canAct ? Theme.brand : Theme.brandSoft
        }
        MouseArea {
            id: pillArea
            anchors.fill: parent
            hoverEnabled: true
            // qmllint disable
            cursorShape: row.canAct ? Qt.PointingHandCursor : Qt.ArrowCursor
            // qmllint enable
            onClicked: if (row.canAct)
                row.pressed()
        }
    }
}
