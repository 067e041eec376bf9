// The block at the top of the in-call screen: the party's avatar (with a spinning ring while
// connecting), the name and, when it differs, the number, with a button that copies the number,
// and the info button that opens the participants panel when the home screen has one. A merged
// call shows its two parties (two avatars, each name over its number), or the first and
// "& {n} others". Required: call (the page's CallFace).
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
            visible: !section.hideAvatarSlot && section.call.conferenceCount !== 2
            anchors.centerIn: parent
            size: 60
            initials: section.call.initials
        }
        Item {
            objectName: "callerConferenceAvatars"
            visible: !section.hideAvatarSlot && section.call.conferenceCount === 2
            anchors.verticalCenter: parent.verticalCenter
            width: 75
            height: 50
            Avatar {
                size: 50
                initials: section.call.conferenceInitials.length > 0 ? section.call.conferenceInitials[0] : ""
            }
            Avatar {
                x: 25
                size: 50
                tint: Theme.brandSoft
                initials: section.call.conferenceInitials.length > 1 ? section.call.conferenceInitials[1] : ""
            }
        }
    }

    Column {
        id: texts
        anchors.left: slot.right
        anchors.right: parent.right
        anchors.rightMargin: 72 + Theme.spacingL
        // Centred on the avatar; a taller block (a long name, context lines) starts at the top.
        y: Math.max(Theme.spacingM, slot.y + (slot.height - texts.height) / 2)
        spacing: 2
        Row {
            visible: section.call.conferenceCount < 2
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingXs
            AppText {
                objectName: "callerName"
                width: Math.min(implicitWidth, texts.width - (nameCopy.visible ? nameCopy.width + Theme.spacingXs : 0))
                horizontalAlignment: Text.AlignHCenter
                text: section.call.displayName
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCallName
                color: Theme.textOnDark
                wrapMode: Text.Wrap
                maximumLineCount: section.call.nameMaxLines
                elide: Text.ElideRight
            }
            CopyNumberButton {
                id: nameCopy
                objectName: "callerNameCopy"
                anchors.verticalCenter: parent.verticalCenter
                visible: section.call.displayNumber.length === 0 && section.call.copyNumber.length > 0 && !section.connecting
                onCopy: section.call.copyPartyNumber()
            }
        }
        Row {
            visible: section.call.conferenceCount < 2 && section.call.displayNumber.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingXs
            AppText {
                objectName: "callerNumber"
                width: Math.min(implicitWidth, texts.width - (numberCopy.visible ? numberCopy.width + Theme.spacingXs : 0))
                horizontalAlignment: Text.AlignHCenter
                text: section.call.displayNumber
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCallNumber
                color: Theme.textMutedDark
                elide: Text.ElideRight
            }
            CopyNumberButton {
                id: numberCopy
                objectName: "callerNumberCopy"
                anchors.verticalCenter: parent.verticalCenter
                visible: section.call.copyNumber.length > 0 && !section.connecting
                onCopy: section.call.copyPartyNumber()
            }
        }
        // A supervisor's call: the monitored call's queue or campaign, and its number.
        Item {
            visible: section.call.contextLine.length > 0
            width: texts.width
            height: visible ? contextRow.height + 4 : 0
            Row {
                id: contextRow
                y: 4
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacingXs
                Icon {
                    visible: section.call.contextIcon.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: section.call.contextIcon
                    color: Theme.textMutedDark
                }
                AppText {
                    objectName: "callerContext"
                    width: Math.min(implicitWidth, texts.width - 14 - Theme.spacingXs)
                    horizontalAlignment: Text.AlignHCenter
                    text: section.call.contextLine
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCallNumber
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    color: Theme.textMutedDark
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
        AppText {
            objectName: "callerContextNumber"
            visible: section.call.contextNumber.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, texts.width)
            horizontalAlignment: Text.AlignHCenter
            text: section.call.contextNumber
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCallNumber
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            color: Theme.textMutedDark
        }
        // A merged call's parties, line by line.
        // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
        // qmllint disable unqualified
        Repeater {
            model: section.call.conferenceCount >= 2 ? section.call.conferenceLines : []
            delegate: AppText {
                required property string modelData
                required property int index
                objectName: "callerConferenceLine_" + index
                width: texts.width
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: section.call.conferenceCount === 2 ? Theme.fontTitle : Theme.fontCallConference
                color: section.call.conferenceCount === 2 && index % 2 === 1 ? Theme.textMutedDark : Theme.textOnDark
            }
        }
        // qmllint enable unqualified
    }

    Item {
        objectName: "callerInfoButton"
        Accessible.role: Accessible.Button
        Accessible.name: "call-info-button"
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
