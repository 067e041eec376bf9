// The dial pad: the caller-ID selector with its picker sheet, the number field with the name
// of the contact it matches, the keypad, the call button and the erase key, and the first-run
// audio-setup card over its top. Keys, typing and the call go to the call face, which owns the
// number (masked as typed). Required: call (the page's CallFace).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: view
    required property CallFace call
    objectName: "dialPadView"
    color: Theme.surface
    // Where the caller-ID, number and contact lines end: a card over the window starts below.
    readonly property real controlsBottom: controls.y + controls.height
    // The shell's menu button sits in this page's top-left corner (4 px down and 8 in, 38 wide
    // and high): the banners over the top start below it or beside it, so that it never covers
    // their titles and icons.
    readonly property real menuCornerBottom: Theme.spacingXs + Theme.iconButton
    readonly property real menuCornerRight: Theme.spacingS + Theme.iconButton

    CallerIdFace {
        id: callerIdFace
    }

    // Typing reaches the number at once, without a click on it first: whenever the pad shows.
    // A hidden pad (under a page pushed over the shell) lets the focus go, or what is typed on
    // that page would land in the number.
    Component.onCompleted: field.forceActiveFocus()
    onVisibleChanged: {
        if (visible)
            field.forceActiveFocus();
        else
            field.focus = false;
    }

    Column {
        id: controls
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: noMicrophone.visible ? view.menuCornerBottom + Theme.spacingXs : Theme.spacingXl
        width: parent.width - 2 * Theme.spacingXl
        spacing: Theme.spacingS

        NoMicrophoneBanner {
            id: noMicrophone
            width: parent.width
            call: view.call
        }
        CallerIdSelector {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: callerIdFace.available
            callerId: callerIdFace
            onOpenSheet: sheet.active = true
        }
        TextInput {
            id: field
            objectName: "numberField"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Number field"
            width: parent.width
            horizontalAlignment: TextInput.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontDisplay
            color: Theme.textPrimary
            clip: true
            text: view.call.number
            focus: true
            // Lit, not blinking, once the number has been left alone: an idle window draws no
            // frame.
            cursorDelegate: RestingCaret {}
            // The number comes back masked: the caret stays behind the digits it followed.
            onTextEdited: cursorPosition = view.call.typeNumber(text, cursorPosition)
            Keys.onReturnPressed: view.call.makeCall(false)
            Keys.onEnterPressed: view.call.makeCall(false)
            AppText {
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                visible: field.text.length === 0
                text: "Enter a number"
                font: field.font
                color: Theme.textDisabled
            }
        }
        AppText {
            objectName: "contactName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.call.contactName
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textSecondary
            elide: Text.ElideRight
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        spacing: Theme.spacingS

        KeypadWidget {
            anchors.horizontalCenter: parent.horizontalCenter
            onKeyPressed: key => view.call.pressKey(key)
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spacingL
            Item {
                width: 72
                height: 70
            }
            CallButton {
                onPressed: view.call.makeCall(true)
            }
            Item {
                objectName: "eraseKey"
                Accessible.role: Accessible.Button
                Accessible.name: "Erase key"
                width: 72
                height: 70
                Icon {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    name: "erase"
                    color: Theme.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    // Qt 6.4's type files lack the Qt namespace's cursor enums.
                    // qmllint disable
                    cursorShape: Qt.PointingHandCursor
                    // qmllint enable
                    onClicked: {
                        const caret = view.call.eraseBefore(field.cursorPosition);
                        field.cursorPosition = caret;
                        field.forceActiveFocus();
                    }
                    onPressAndHold: {
                        view.call.clearNumber();
                        field.forceActiveFocus();
                    }
                }
            }
        }
    }

    AudioSetupBanner {
        anchors.top: parent.top
        anchors.topMargin: Theme.spacingS
        anchors.left: parent.left
        anchors.leftMargin: view.menuCornerRight + Theme.spacingXs
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
    }

    // Made when opened: most visits to the dial pad never open it.
    Loader {
        id: sheet
        anchors.fill: parent
        active: false
        // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: CallerIdSheet {
            callerId: callerIdFace
            onClosed: sheet.active = false
        }
        // qmllint enable unqualified
    }
}
