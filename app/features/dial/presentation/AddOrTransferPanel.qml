// The add-to-call or transfer panel of one call, as the home screen's slide-up panel shows it:
// the kit's tabbed panel over the colleagues, the contacts and a keypad for an external number,
// and the transfer choice once a party is pressed. Everything it shows and does comes from its
// AddOrTransfer face. Required: action ("add" or "transfer"), callId (the call the panel was
// opened for). Signal: finished (the panel's work is done; the host lowers it).
import QtQuick
import Vennari.Kit
import Vennari.Dial

Rectangle {
    id: root
    required property string action
    required property string callId
    signal finished

    objectName: "addOrTransferPanel"
    color: Theme.surface

    AddOrTransfer {
        id: face
        action: root.action
        callId: root.callId
        onFinished: root.finished()
    }

    AppText {
        id: title
        objectName: "addOrTransferTitle"
        x: Theme.spacingL
        y: Theme.spacingM
        text: face.title
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    TransferPanel {
        anchors.top: title.bottom
        anchors.topMargin: Theme.spacingM
        anchors.bottom: parent.bottom
        width: parent.width
        current: face.tab
        onTabTapped: index => face.selectTab(index)
        colleagues: colleaguesList
        contacts: contactsList
        keypad: keypadTab
    }

    TransferCallModalDialog {
        anchors.fill: parent
        shown: face.dialogShown
        question: face.dialogQuestion
        onBlind: face.blindTransfer()
        onAttended: face.attendedTransfer()
        onDismissed: face.cancelTransfer()
    }

    // Qt 6.4's linter loses the file's ids inside components and delegates;
    // they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: colleaguesList
        Item {
            ListView {
                id: list
                objectName: "colleaguesList"
                anchors.fill: parent
                clip: true
                model: face.colleagues
                onContentYChanged: face.colleaguesScrolled(contentY - originY, Math.max(0, contentHeight - height))
                delegate: ContactItemAddOrTransfer {
                    required property int index
                    width: ListView.view.width
                    onPressed: face.pressColleague(index)
                }
            }
            EmptyState {
                anchors.centerIn: parent
                visible: list.count === 0
                title: "No colleagues found"
            }
        }
    }
    Component {
        id: contactsList
        Item {
            ListView {
                id: list
                objectName: "contactsList"
                anchors.fill: parent
                clip: true
                model: face.contacts
                onContentYChanged: face.contactsScrolled(contentY - originY, Math.max(0, contentHeight - height))
                delegate: ContactItemAddOrTransfer {
                    required property int index
                    width: ListView.view.width
                    onPressed: face.pressContact(index)
                }
            }
            EmptyState {
                anchors.centerIn: parent
                visible: list.count === 0
                title: "No contacts found"
            }
        }
    }
    Component {
        id: keypadTab
        Item {
            id: keypadPage
            objectName: "transferKeypad"
            // Typed digits, "*", "#", "+" and Backspace reach the number as the keys do, without
            // a click on the pad first. A hidden pad (another tab, or the panel lowered) lets
            // the focus go, or what is typed elsewhere would land in the number.
            Component.onCompleted: {
                if (visible)
                    keypadPage.forceActiveFocus();
            }
            onVisibleChanged: {
                if (visible)
                    keypadPage.forceActiveFocus();
                else
                    keypadPage.focus = false;
            }
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Backspace) {
                    face.erase();
                    event.accepted = true;
                } else if (event.text.length === 1 && "0123456789*#+".indexOf(event.text) >= 0) {
                    face.pressKey(event.text);
                    event.accepted = true;
                }
            }
            AppText {
                id: typed
                objectName: "transferNumber"
                anchors.horizontalCenter: parent.horizontalCenter
                y: Theme.spacingS
                text: face.number
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontHeadline
                color: Theme.textPrimary
            }
            KeypadWidget {
                id: pad
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: typed.bottom
                anchors.topMargin: Theme.spacingS
                keySize: 56
                onKeyPressed: key => face.pressKey(key)
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: pad.bottom
                anchors.topMargin: Theme.spacingM
                spacing: Theme.spacingM
                AppButton {
                    objectName: "transferNumberAction"
                    text: face.actionText
                    enabled: face.numberReady
                    onTapped: face.pressNumber()
                }
                AppButton {
                    objectName: "transferNumberErase"
                    Accessible.name: "Erase button"
                    kind: "secondary"
                    text: "ERASE"
                    onTapped: face.erase()
                }
            }
        }
    }
    // qmllint enable unqualified
}
