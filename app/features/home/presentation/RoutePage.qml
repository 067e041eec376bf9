// The page of a route: the feature's view that RouteViews names for its builder, or, for a
// route whose screen family is not in this build, its view's name, so that the route table
// and navigation can be seen working end to end.
// Required: viewName.
import QtQuick
import Vennari.Kit
import Vennari.Home

Rectangle {
    id: page
    required property string viewName
    readonly property string viewSource: RouteViews.source(viewName)
    // A view that darkens the frame around it (the call screens) says so with its own `dark`.
    // The loaded view's type is not known to the linter.
    // qmllint disable
    readonly property bool dark: view.item !== null && view.item.dark === true
    // A view that draws its own app bar says so with its own `ownsAppBar`.
    readonly property bool ownsAppBar: view.item !== null && view.item.ownsAppBar === true
    // A view with controls at its top that a card over the window must leave clear says where
    // they end with its own `controlsBottom`.
    readonly property real controlsBottom: view.item !== null && view.item.controlsBottom !== undefined ? view.item.controlsBottom : 0
    // A view still drawing its way out (the call's controls fading as its tab is left) says so
    // with its own `lingering`: its page, once covered or gone, stays until that clears.
    readonly property bool lingering: view.item !== null && view.item.lingering === true
    // A view that lies over the screen it was opened from (a bottom sheet) says so with its own
    // `seeThrough`: its page leaves that screen drawn under it.
    readonly property bool seeThrough: view.item !== null && view.item.seeThrough === true
    // qmllint enable
    objectName: "routePage"
    color: page.seeThrough ? "transparent" : Theme.surface
    // A page's own questions cover the page (PageCover).
    readonly property bool coversQuestions: true

    Loader {
        id: view
        objectName: "routeView"
        anchors.fill: parent
        active: page.viewSource.length > 0
        source: page.viewSource
    }

    EmptyState {
        anchors.centerIn: parent
        objectName: "routePageName"
        visible: page.viewSource.length === 0
        title: page.viewName.length > 0 ? page.viewName : "Page not found"
        hint: page.viewName.length > 0 ? "" : "No page has this address."
    }
}
