// The kit's text: every label of the views is one of these. Plain text by default, so a name, a
// message or a summary that holds markup is drawn as the characters it is and never fetches
// anything; markup is an explicit choice for text the application writes itself (with the
// outside parts escaped), marked where it is made (scripts/checks/plain-text).
// Required: nothing beyond Text's own properties.
import QtQuick

Text {
    textFormat: Text.PlainText
}
