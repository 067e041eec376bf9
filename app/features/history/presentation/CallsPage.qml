// The CALLS tab: the title, the tab bar (live feed for admins and supervisors, direct calls,
// queue calls, voicemail) and one view per tab, switched by the tab bar or by a horizontal
// swipe. A tab's view is made when it is first shown and kept while the others show, so its
// search, pills and scroll position survive a switch.
// Optional: selectedTab (the route's choice of tab). The subscription notice slides down over
// the top of the page until it is acknowledged; the title, tabs and lists move down under it
// meanwhile, so it never hides them.
import QtQuick
import Vennari.Kit
import Vennari.History
import Vennari.Home

Rectangle {
    id: page
    property int selectedTab: 0
    objectName: "callsPage"
    color: Theme.surfaceMuted

    CallsTabs {
        id: tabs
        selectedTab: page.selectedTab
    }

    Rectangle {
        id: header
        y: notice.height
        width: parent.width
        height: 56 + bar.height
        color: Theme.surface
        AppText {
            objectName: "callsPageTitle"
            x: Theme.spacingL
            height: 56
            verticalAlignment: Text.AlignVCenter
            text: "CALLS"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
        Row {
            id: bar
            y: 56
            width: parent.width
            height: 40
            Repeater {
                id: tabHeaders
                model: tabs.tabs
                delegate: TabItem {
                    required property string key
                    required property string accessibleName
                    required property bool dot
                    required property int index
                    // Qt 6.4's linter loses the file's ids inside delegates with required
                    // properties; they resolve at run time.
                    // qmllint disable unqualified
                    width: bar.width / Math.max(1, tabHeaders.count)
                    height: bar.height
                    objectName: "callsTab_" + key
                    selected: index === tabs.currentIndex
                    onTapped: tabs.select(index)
                    // qmllint enable unqualified
                }
            }
        }
    }

    // The tab views side by side: a horizontal swipe moves to the next or the previous tab, as
    // the tab bar does. Every view is kept once made (the cache holds all of them).
    ListView {
        id: views
        objectName: "callsTabViews"
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        // A tap on the tab bar shows its tab at once.
        highlightMoveDuration: 0
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: Math.max(1, width * 4)
        clip: true
        model: tabs.tabs
        currentIndex: tabs.currentIndex
        // A swipe that settles on another tab selects it.
        onMovementEnded: tabs.select(indexAt(contentX + width / 2, height / 2))
        delegate: Loader {
            id: tabView
            required property string key
            required property int view
            required property int index
            // qmllint disable unqualified
            readonly property bool current: index === tabs.currentIndex
            // qmllint enable unqualified
            // Made on first showing, then kept.
            property bool opened: current
            onCurrentChanged: if (current)
                opened = true
            objectName: "callsTabView_" + key
            width: ListView.view.width
            height: ListView.view.height
            active: opened
            // Only the tab shown, and its neighbours while a swipe moves them in.
            // qmllint disable unqualified
            visible: current || views.moving || views.dragging
            sourceComponent: {
                switch (tabView.view) {
                case CallsTabs.LiveFeedView:
                    return liveFeed;
                case CallsTabs.DirectView:
                    return direct;
                case CallsTabs.QueuesView:
                    return queues;
                default:
                    return voicemail;
                }
            }
            // qmllint enable unqualified
        }
    }

    SubscriptionToutOverlay {
        id: notice
        width: page.width
        z: 1
    }

    Component {
        id: liveFeed
        LiveFeedTab {}
    }
    Component {
        id: direct
        DirectCallsTab {}
    }
    Component {
        id: queues
        QueueCallsTab {}
    }
    Component {
        id: voicemail
        VoicemailTab {}
    }
}
