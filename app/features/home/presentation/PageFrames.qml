// Pages in two frames, moving as the router's pages do. A page that opens slides in from the
// right edge over the page it covers (or fades in); on the way back, the page that goes slides
// out over the one it uncovers, so both keep their look until the move ends. While a page moves,
// inMotion is set, so what is under the frames stays drawn and the window takes no taps.
// Required: path (the top page's; "" for none), viewName (its view; "" for a path no route
// matches), motion ("slide", "fade" or "none"), enterDuration, leaveDuration (ms) and depth
// (pages on the router's stack), as Navigation has them for the top page; page (what a frame
// shows: its item gets the frame's path and viewName) and frameName (the frames' objectNames
// are frameName + "A" and + "B").
import QtQuick
import Vennari.Kit

Item {
    id: stack
    required property string path
    required property string viewName
    required property string motion
    required property int enterDuration
    required property int leaveDuration
    required property int depth
    required property Component page
    required property string frameName
    // The first page: moves in, or is there at once (a page that comes with what holds it).
    property bool moveFirst: true
    // Set before a move starts, so what is under the frames is drawn from its first frame.
    readonly property bool inMotion: stack.movingIn || stack.movingOut
    // Whether a page is drawn: the one on top or one still on its way out.
    readonly property bool showing: frameA.path.length > 0 || frameB.path.length > 0

    // Qt 6.4's linter follows neither ids inside an inline component, nor a frame's own
    // properties through an Item, nor an animation's easing; they resolve at run time.
    // qmllint disable
    // The top page's item.
    readonly property Item frontItem: stack.front ? stack.front.item : null
    property Item front: frameA
    property Item covered: null
    property Item going: null
    property int lastDepth: 0
    property bool movingIn: false
    property bool movingOut: false
    property bool started: false

    // Both are bound to the router's state; the page moves once both are read.
    onPathChanged: Qt.callLater(stack.show)
    onViewNameChanged: Qt.callLater(stack.show)
    Component.onCompleted: stack.show()

    function show() {
        stack.settle();
        const next = stack.path;
        const top = stack.front;
        const other = top === frameA ? frameB : frameA;
        const pushed = stack.depth >= stack.lastDepth;
        const first = !stack.started && next.length > 0;
        if (next.length > 0)
            stack.started = true;
        stack.lastDepth = stack.depth;
        if (next === top.path) {
            top.viewName = stack.viewName;
            return;
        }
        if (next.length === 0) {
            stack.leave(top);
            return;
        }
        other.path = next;
        other.viewName = stack.viewName;
        other.leaveMotion = stack.motion;
        other.leaveDuration = stack.leaveDuration;
        stack.front = other;
        if (top.path.length === 0 || pushed) {
            other.z = 1;
            top.z = 0;
            stack.enter(other, top, first && !stack.moveFirst);
        } else {
            other.z = 0;
            top.z = 1;
            other.x = 0;
            other.opacity = 1;
            stack.leave(top);
        }
    }

    function enter(frame, under, atOnce) {
        stack.covered = under.path.length > 0 ? under : null;
        if (atOnce || stack.motion === "none" || stack.enterDuration <= 0) {
            frame.x = 0;
            frame.opacity = 1;
            stack.arrived();
            return;
        }
        moveIn.target = frame;
        if (stack.motion === "fade") {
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
        moveOut.property = frame.leaveMotion === "fade" ? "opacity" : "x";
        moveOut.from = moveOut.property === "x" ? 0 : 1;
        moveOut.to = frame.leaveMotion === "slide" ? stack.width : 0;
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
        if (stack.covered && stack.covered !== stack.front)
            stack.covered.path = "";
        stack.covered = null;
    }

    function departed() {
        stack.movingOut = false;
        if (stack.going) {
            stack.going.path = "";
            stack.going.x = 0;
            stack.going.opacity = 1;
        }
        stack.going = null;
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
        property string viewName: ""
        property string leaveMotion: "none"
        property int leaveDuration: 0
        readonly property Item item: content.item
        width: stack.width
        height: stack.height
        visible: frame.path.length > 0
        color: Theme.surface

        Loader {
            id: content
            anchors.fill: parent
            active: frame.path.length > 0
            sourceComponent: stack.page
            onLoaded: {
                item.path = Qt.binding(() => frame.path);
                item.viewName = Qt.binding(() => frame.viewName);
            }
        }
    }

    Frame {
        id: frameA
        objectName: stack.frameName + "A"
    }
    Frame {
        id: frameB
        objectName: stack.frameName + "B"
    }
    // qmllint enable
}
