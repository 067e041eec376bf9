// The layer over the pages where a floating call badge once was: it draws nothing and lets
// every input through. Kept so that pages place it where the header badge does not reach.
import QtQuick

Item {
    objectName: "callBadgeOverlay"
    enabled: false
}
