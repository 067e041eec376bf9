// Escape and Alt+Left (the desktop's Back) for a page inside the tabs: while the page shows
// they do what its back arrow does, also while that arrow is hidden (a page still loading). The
// window's own shortcut leaves the pages outside the tabs; two shortcuts on one key cancel each
// other, so a page has one of these and nothing else on these keys.
// Required: enabled (bound to the page's showing: visible and enabled). Signal: activated.
import QtQuick

Shortcut {
    objectName: "backKeys"
    sequences: ["Escape", "Alt+Left"]
}
