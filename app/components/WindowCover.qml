// A layer over the whole window for a page's own question: what it holds is drawn above the
// page's header, its tabs and the rest of the window, and takes their presses, so nothing beside
// a question reacts while it is asked. Declared anywhere in the page; it shows only while the
// page that declares it is shown.
// Optional: shown. Its children are laid out in the cover, which fills the window.
import QtQuick

Item {
    id: holder
    property bool shown: false
    default property alias content: cover.data
    visible: shown

    Item {
        id: cover
        parent: holder.Window.contentItem ? holder.Window.contentItem : holder
        anchors.fill: parent
        z: 1000
        visible: holder.visible
    }
}
