// A tap on a text: put it inside the text in place of a Tap. A Tap straight on a Text never sees
// its press inside a Flickable (a list, a scrolling page) with this Qt, so the text would look
// tappable and do nothing; an item over the whole text takes the tap instead.
// Signal: tapped (with the event point). Optional: enabled.
import QtQuick

Item {
    id: area
    signal tapped(var eventPoint)
    anchors.fill: parent
    Tap {
        onTapped: eventPoint => area.tapped(eventPoint)
    }
}
