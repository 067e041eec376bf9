// One entry of the chooser's menu: a full-width pill of its status without arrow.
// Required: code, status, pillColor, textColor, first, last. Signal: chosen().
import QtQuick
import Vennari.Kit

HoverBuilder {
    id: entry
    required property string code
    required property int status
    required property color pillColor
    required property color textColor
    required property bool first
    required property bool last
    signal chosen

    Accessible.role: Accessible.MenuItem
    Accessible.name: code
    height: pill.implicitHeight

    StatusPill {
        id: pill
        anchors.fill: parent
        code: entry.code
        status: entry.status
        pillColor: entry.pillColor
        textColor: entry.textColor
        showArrow: false
        topRounded: entry.first
        bottomRounded: entry.last
        hovered: entry.hovered
    }
    Tap {
        onTapped: entry.chosen()
    }
}
