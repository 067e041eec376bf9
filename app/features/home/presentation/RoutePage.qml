// The page of a route whose screen family is not in this build: its view's name, so the
// route table and navigation can be seen working end to end.
// Required: viewName.
import QtQuick
import Vennari.Kit

Rectangle {
    id: page
    required property string viewName
    objectName: "routePage"
    color: Theme.surface

    EmptyState {
        anchors.centerIn: parent
        objectName: "routePageName"
        title: page.viewName.length > 0 ? page.viewName : "Page not found"
        hint: page.viewName.length > 0 ? "" : "No page has this address."
    }
}
