// The dial pad's keys: digits with their letters, "*" and "#", in four rows of three. A press
// reports the key's character; holding "0" for half a second reports "+" instead (once, at the
// release). What the characters do to a number belongs to the caller's state holder.
// Optional: keySize (the side of one key), dark (the light-on-dark look of the in-call keypad).
import QtQuick

Grid {
    id: pad
    property int keySize: 72
    property bool dark: false
    signal keyPressed(string key)

    objectName: "keypad"
    columns: 3
    columnSpacing: Theme.spacingL
    rowSpacing: Theme.spacingM

    Repeater {
        model: [["1", ""], ["2", "ABC"], ["3", "DEF"], ["4", "GHI"], ["5", "JKL"], ["6", "MNO"],
            ["7", "PQRS"], ["8", "TUV"], ["9", "WXYZ"], ["*", ""], ["0", "+"], ["#", ""]]
        // Qt 6.4's linter loses the file's ids inside components and delegates;
        // they resolve at run time.
        // qmllint disable unqualified
        delegate: Rectangle {
            id: key
            required property var modelData
            readonly property string character: modelData[0]
            property bool held: false

            objectName: "keypadKey_" + (character === "*" ? "star" : character === "#" ? "hash" : character)
            Accessible.role: Accessible.Button
            Accessible.name: "Key " + character
            width: pad.keySize
            height: pad.keySize
            radius: width / 2
            color: press.pressed ? (pad.dark ? Theme.callPill : Theme.keyFillPressed) : (pad.dark ? Theme.callCard : Theme.keyFill)

            Column {
                anchors.centerIn: parent
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: key.character
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontKey
                    color: pad.dark ? Theme.textOnDark : Theme.textPrimary
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: key.modelData[1]
                    visible: text.length > 0
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.letterSpacing: 1
                    color: pad.dark ? Theme.textMutedDark : Theme.textSecondary
                }
            }
            // Times the hold of "0" from the press, wherever the pointer goes before the release.
            // (The linter of this Qt knows no Timer, nor, below, its methods.)
            // qmllint disable
            Timer {
                id: hold
                objectName: "keypadHold"
                interval: 500
                onTriggered: key.held = true
            }
            MouseArea {
                id: press
                anchors.fill: parent
                onPressed: {
                    key.held = false;
                    if (key.character === "0")
                        hold.restart();
                }
                onReleased: {
                    hold.stop();
                    pad.keyPressed(key.held ? "+" : key.character);
                }
                onCanceled: hold.stop()
                // Qt 6.4's type files lack the Qt namespace's cursor enums.
                cursorShape: Qt.PointingHandCursor
                // qmllint enable
            }
        }
        // qmllint enable unqualified
    }
}
