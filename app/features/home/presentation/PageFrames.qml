// Pages in frames, moving as the router's pages do. A page that opens slides in from the right
// edge over the page it covers (or fades in); on the way back, the page that goes slides out over
// the one it uncovers, so both keep their look until the move ends. A page covered by one pushed
// over it is kept as it is (its scroll, its search, its holders), out of the item tree, until the
// way back uncovers it; a page replaced goes, once its view no longer says it is `lingering`
// (still drawing its way out). While a page moves, inMotion is set, so what is under the frames
// stays drawn and the window takes no taps.
// Required: path (the top page's; "" for none), viewName (its view; "" for a path no route
// matches), motion (a PageMotion), enterDuration, leaveDuration (ms) and depth
// (pages on the router's stack), as Navigation has them for the top page; page (what a frame
// shows: its item gets the frame's path and viewName) and frameName (each frame's objectName is
// frameName and a number of its own). Optional: pageKey (what tells two pages of one path
// apart; the path when not given).
import QtQuick
import Vennari.Kit
import Vennari.Home

Item {
    id: stack
    required property string path
    required property string viewName
    required property int motion
    required property int enterDuration
    required property int leaveDuration
    required property int depth
    required property Component page
    required property string frameName
    // Tells the top page from another of the same path (another call's details, another
    // conversation): a new key makes a new page. The path alone when not given.
    property string pageKey: stack.path
    // The first page: moves in, or is there at once (a page that comes with what holds it).
    property bool moveFirst: true
    // Set before a move starts, so what is under the frames is drawn from its first frame.
    readonly property bool inMotion: stack.movingIn || stack.movingOut
    // Whether a page is drawn: the one on top or one still on its way out.
    readonly property bool showing: stack.front !== null || stack.going !== null

    // Qt 6.4's linter follows neither ids inside an inline component, nor a frame's own
    // properties through an Item, nor an animation's easing; they resolve at run time.
    // qmllint disable
    // The top page's item.
    readonly property Item frontItem: stack.front ? stack.front.item : null
    // Whether the top page leaves what is under the frames drawn (its item's `seeThrough`).
    readonly property bool frontSeeThrough: stack.frontItem !== null && stack.frontItem.seeThrough === true
    property Item front: null
    // The page the entering one covers, and whether it stays (a page pushed over it) or goes
    // (a page that takes its place) once it is covered.
    property Item covered: null
    property bool keepCovered: false
    property Item going: null
    // The covered pages, the bottom one first: alive, out of the item tree, so that they are
    // neither drawn nor found, and the way back finds them as they were.
    property var kept: []
    property int lastDepth: 0
    property int made: 0
    property bool movingIn: false
    property bool movingOut: false
    property bool started: false

    // Both are bound to the router's state; the page moves once both are read.
    onPathChanged: Qt.callLater(stack.show)
    onViewNameChanged: Qt.callLater(stack.show)
    onPageKeyChanged: Qt.callLater(stack.show)
    Component.onCompleted: stack.show()
    Component.onDestruction: stack.dropKept(0)

    function show() {
        stack.settle();
        const next = stack.path;
        const key = stack.pageKey;
        const top = stack.front;
        const pushed = stack.depth >= stack.lastDepth;
        const deeper = stack.depth > stack.lastDepth;
        const first = !stack.started && next.length > 0;
        if (next.length > 0)
            stack.started = true;
        stack.lastDepth = stack.depth;
        if (top && next === top.path && key === top.pageKey) {
            top.viewName = stack.viewName;
            return;
        }
        if (next.length === 0) {
            stack.dropKept(0);
            if (top) {
                stack.front = null;
                stack.leave(top);
            }
            return;
        }
        if (!pushed) {
            // Back: the page uncovered is the kept one of that path nearest the top.
            let found = -1;
            for (let i = stack.kept.length - 1; i >= 0 && found < 0; --i)
                if (stack.kept[i].path === next && stack.kept[i].pageKey === key)
                    found = i;
            const under = found >= 0 ? stack.kept[found] : null;
            stack.dropKept(found + 1);
            if (under) {
                stack.kept = stack.kept.slice(0, found);
                under.visible = true;
                under.viewName = stack.viewName;
                under.leaveMotion = stack.motion;
                under.leaveDuration = stack.leaveDuration;
                under.x = 0;
                under.opacity = 1;
                under.z = 0;
                under.parent = stack;
                stack.front = under;
                if (top) {
                    top.z = 1;
                    stack.leave(top);
                }
                return;
            }
        }
        const frame = frameComponent.createObject(stack, {
            objectName: stack.frameName + stack.made,
            path: next,
            pageKey: key,
            viewName: stack.viewName,
            leaveMotion: stack.motion,
            leaveDuration: stack.leaveDuration
        });
        stack.made += 1;
        stack.front = frame;
        if (!top || pushed) {
            frame.z = 1;
            if (top)
                top.z = 0;
            stack.enter(frame, top, deeper, first && !stack.moveFirst);
        } else {
            frame.z = 0;
            top.z = 1;
            stack.leave(top);
        }
    }

    function enter(frame, under, keepUnder, atOnce) {
        stack.covered = under;
        stack.keepCovered = keepUnder;
        if (atOnce || stack.motion === PageMotion.None || stack.enterDuration <= 0) {
            frame.x = 0;
            frame.opacity = 1;
            stack.arrived();
            return;
        }
        moveIn.target = frame;
        if (stack.motion === PageMotion.Fade) {
            frame.x = 0;
            moveIn.property = "opacity";
            moveIn.from = 0;
            moveIn.to = 1;
        } else {
            frame.opacity = 1;
            moveIn.property = "x";
            moveIn.from = stack.width;
            moveIn.to = 0;
        }
        moveIn.duration = stack.enterDuration;
        stack.movingIn = true;
        moveIn.restart();
    }

    function leave(frame) {
        stack.going = frame;
        if (frame.leaveDuration <= 0) {
            stack.departed();
            return;
        }
        moveOut.target = frame;
        // A page shown without motion still goes after its time, in place.
        moveOut.property = frame.leaveMotion === PageMotion.Fade ? "opacity" : "x";
        moveOut.from = moveOut.property === "x" ? 0 : 1;
        moveOut.to = frame.leaveMotion === PageMotion.Slide ? stack.width : 0;
        moveOut.duration = frame.leaveDuration;
        stack.movingOut = true;
        moveOut.restart();
    }

    // A move cut short by the next page ends where it was going.
    function settle() {
        if (moveIn.running) {
            moveIn.stop();
            stack.arrived();
        }
        if (moveOut.running) {
            moveOut.stop();
            stack.departed();
        }
    }

    function arrived() {
        stack.movingIn = false;
        if (stack.front) {
            stack.front.x = 0;
            stack.front.opacity = 1;
        }
        const under = stack.covered;
        stack.covered = null;
        if (under && under !== stack.front) {
            if (stack.keepCovered) {
                under.visible = false;
                under.parent = null;
                stack.kept = stack.kept.concat([under]);
            } else {
                stack.drop(under);
            }
        }
        // Never more pages kept than the router has under its top one.
        while (stack.kept.length > Math.max(0, stack.depth - 1)) {
            stack.kept[0].destroy();
            stack.kept = stack.kept.slice(1);
        }
        stack.settled();
    }

    function departed() {
        stack.movingOut = false;
        const gone = stack.going;
        stack.going = null;
        if (gone && gone !== stack.front)
            stack.drop(gone);
        stack.settled();
    }

    // A page that goes: at once, or, while its view still draws its way out (lingering), where
    // it is, under the pages over it, until that ends.
    function drop(frame) {
        const view = frame.item;
        if (view === null || !view.lingering) {
            frame.destroy();
            return;
        }
        view.lingeringChanged.connect(() => {
            if (view.lingering)
                return;
            frame.destroy();
            stack.settled();
        });
    }

    // Once the pages stand still, the script engine collects its garbage (the page that went
    // among it), as soon as the loop is free: then, with nothing to draw, rather than when the
    // next page is being built, where a collection the engine starts itself would land. What the
    // page freed goes back to the system once they have stood still a while longer.
    function settled() {
        if (!stack.inMotion)
            Qt.callLater(stack.collectGarbage);
    }

    function collectGarbage() {
        gc();
        RestingHeap.pagesSettled();
    }

    // The kept pages from `from` up go (all of them for -1 or 0).
    function dropKept(from) {
        from = Math.max(0, from);
        for (let i = from; i < stack.kept.length; ++i)
            stack.kept[i].destroy();
        stack.kept = stack.kept.slice(0, from);
    }

    // While a page moves the frames take no taps: what lies under the pointer is on its way.
    Item {
        objectName: stack.frameName + "MotionShield"
        anchors.fill: parent
        z: 2
        visible: stack.inMotion
        Tap {}
    }

    NumberAnimation {
        id: moveIn
        easing.type: Easing.OutCubic
        onFinished: stack.arrived()
    }
    // The slide in, reversed.
    NumberAnimation {
        id: moveOut
        easing.type: Easing.InCubic
        onFinished: stack.departed()
    }

    component Frame: Rectangle {
        id: frame
        property string path: ""
        property string pageKey: ""
        property string viewName: ""
        property int leaveMotion: PageMotion.None
        property int leaveDuration: 0
        readonly property Item item: content.item
        width: stack.width
        height: stack.height
        color: frame.item !== null && frame.item.seeThrough === true ? "transparent" : Theme.surface
        // A page takes every press inside it: nothing of the page or the shell it covers reacts.
        Tap {}

        Loader {
            id: content
            anchors.fill: parent
            sourceComponent: stack.page
            onLoaded: {
                item.path = Qt.binding(() => frame.path);
                item.viewName = Qt.binding(() => frame.viewName);
            }
        }
    }

    Component {
        id: frameComponent
        Frame {}
    }
    // qmllint enable
}
