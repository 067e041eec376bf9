// A layer over the whole page for a page's own question: what it holds is drawn above the page's
// header, its tabs and the tab bar under it, and takes their presses, so nothing beside the
// question reacts while it is asked. The title bar and the live call's header above the page stay
// usable (a ringing call is answered at once). Declared anywhere in the page; it shows only while
// the page that declares it is shown.
// The page area is the outermost enclosing item that says `coversQuestions: true` (the shell's
// tab area with its tab bar, around a tab's own page; a page outside the shell); without one,
// the window.
// Optional: shown. Its children are laid out in the cover, which fills that area.
import QtQuick

Item {
    id: holder
    property bool shown: false
    default property alias content: cover.data
    visible: shown

    // The page area holding this question; looked for again when the question enters a window.
    function area() {
        // The ancestors' own property, unknown to the linter.
        // qmllint disable
        let found = null;
        for (let at = holder.parent; at; at = at.parent)
            if (at.coversQuestions === true)
                found = at;
        // qmllint enable
        if (found)
            return found;
        return holder.Window.contentItem ? holder.Window.contentItem : holder;
    }

    Item {
        id: cover
        parent: holder.Window.window ? holder.area() : holder
        anchors.fill: parent
        z: 1000
        visible: holder.visible
    }
}
