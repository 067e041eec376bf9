// Shows its content and, on pages outside the shell, the active-call badge over the top.
// Optional: outsideShell, callActive, callerName. Default property: the content.
import QtQuick

Item {
    id: wrapper
    property bool outsideShell: false
    property bool callActive: false
    property string callerName: ""
    default property alias content: holder.data

    objectName: "nonShellRouteCallBadge"

    Item {
        id: holder
        anchors.fill: parent
    }
    HeaderCallBadge {
        objectName: "nonShellCallBadge"
        width: parent.width
        active: wrapper.outsideShell && wrapper.callActive
        callerName: wrapper.callerName
    }
}
