// The block at the top of the in-call screen: the party's avatar (with a spinning ring while
// connecting), the name and, when it differs, the number, and the info button that opens the
// participants panel when the home screen has one. Required: call (the page's CallFace).
// Optional: connecting, hideAvatarSlot (the slot stays empty: the connecting screen's avatar
// lands in it). Read: avatarSlot (the slot's item).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Item {
    id: section
    required property CallFace call
    property bool connecting: false
    property bool hideAvatarSlot: false
    readonly property Item avatarSlot: slot

    objectName: "callerSection"
    implicitHeight: Math.max(slot.height, texts.implicitHeight) + Theme.spacingM + Theme.spacingS

    Item {
        id: slot
        objectName: "callerAvatarSlot"
        x: Theme.spacingL
        y: Theme.spacingM
        width: 72
        height: 72
        Canvas {
            id: ring
            objectName: "callerRing"
            anchors.fill: parent
            visible: section.connecting && !section.hideAvatarSlot
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.strokeStyle = Theme.brand;
                c.lineWidth = 3;
                c.lineCap = "round";
                c.beginPath();
                c.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.4);
                c.stroke();
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: Theme.durationRing
                loops: Animation.Infinite
                running: section.connecting
            }
        }
        Avatar {
            visible: !section.hideAvatarSlot
            anchors.centerIn: parent
            size: 60
            initials: section.call.initials
        }
    }

    Column {
        id: texts
        anchors.left: slot.right
        anchors.right: parent.right
        anchors.rightMargin: 72 + Theme.spacingL
        anchors.verticalCenter: slot.verticalCenter
        spacing: 2
        Text {
            objectName: "callerName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: section.call.displayName
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCallName
            color: Theme.textOnDark
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "callerNumber"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: text.length > 0
            text: section.call.displayNumber
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCallNumber
            color: Theme.textMutedDark
            elide: Text.ElideRight
        }
    }

    Item {
        objectName: "callerInfoButton"
        Accessible.role: Accessible.Button
        Accessible.name: "Call participants"
        visible: (section.call.hasParticipantsPanel || section.call.hasContactSheet) && !section.connecting
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingL
        anchors.verticalCenter: slot.verticalCenter
        width: 32
        height: 32
        Icon {
            anchors.centerIn: parent
            width: 24
            height: 24
            name: "info"
            color: Theme.textMutedDark
        }
        MouseArea {
            anchors.fill: parent
            // Qt 6.4's type files lack the Qt namespace's cursor enums.
            // qmllint disable
            cursorShape: Qt.PointingHandCursor
            // qmllint enable
            onClicked: section.call.openParticipants()
        }
    }
}
