// The application's own window title bar: the logo centred, minimise, maximise and close on
// the right; the rest of the bar drags the window.
// Optional: background (colour of the bar).
import QtQuick

Rectangle {
    id: bar
    property color background: Theme.surface
    readonly property color glyph: Theme.luminance(background) < 0.5 ? Theme.textOnBrand : Theme.textPrimary

    objectName: "desktopChromeBar"
    implicitHeight: Theme.chromeBarHeight
    height: Theme.chromeBarHeight
    color: background

    // Drag: a press on the free area hands the move to the window system.
    MouseArea {
        objectName: "chromeDragArea"
        anchors.fill: parent
        onPressed: if (bar.Window.window) bar.Window.window.startSystemMove()
        onDoubleClicked: bar.toggleMaximise()
    }

    Icon {
        objectName: "chromeLogo"
        name: "logo"
        color: Theme.brand
        width: 18
        height: 18
        anchors.centerIn: parent
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: [
                { "key": "minimise", "label": "Minimise" },
                { "key": "maximise", "label": "Maximise" },
                { "key": "close", "label": "Close" }
            ]
            delegate: Rectangle {
                id: chromeButton
                required property var modelData
                objectName: "chromeButton_" + chromeButton.modelData.key
                Accessible.role: Accessible.Button
                Accessible.name: chromeButton.modelData.label
                width: Theme.chromeBarHeight + 10
                height: Theme.chromeBarHeight
                color: hover.hovered ? (chromeButton.modelData.key === "close" ? Theme.danger : Theme.surfaceMuted) : "transparent"
                HoverHandler {
                    id: hover
                }
                Icon {
                    anchors.centerIn: parent
                    name: chromeButton.modelData.key
                    width: 14
                    height: 14
                    color: hover.hovered && chromeButton.modelData.key === "close" ? Theme.textOnBrand : bar.glyph
                }
                MouseArea {
                    anchors.fill: parent
                    // Qt 6.4's linter loses the file's ids inside these delegates; they resolve at run time.
                    // qmllint disable unqualified
                    onClicked: bar.act(chromeButton.modelData.key)
                    // qmllint enable unqualified
                }
            }
        }
    }

    function toggleMaximise() {
        const w = bar.Window.window;
        if (!w)
            return;
        if (w.visibility === Window.Maximized)
            w.showNormal();
        else
            w.showMaximized();
    }
    function act(key) {
        const w = bar.Window.window;
        if (!w)
            return;
        if (key === "minimise")
            w.showMinimized();
        else if (key === "maximise")
            bar.toggleMaximise();
        else
            w.close();  // the window policy turns this into hiding
    }
}
