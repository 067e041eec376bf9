// The call badge in the call header: who the call is with and the actions of its state.
// The decisions (which call, what each action does) are the caller's state holder's.
// Optional: active (a call is shown), callerName, detail (a line under the name), ringing
// (accept and decline) or not (merge when mergeable, and hang up), openable (a tap on the name
// opens the call). Signals: accepted, declined, merged, hungUp, opened.
import QtQuick
import Vennari.Kit

Rectangle {
    id: badge
    property bool active: false
    property string callerName: ""
    property bool ringing: false
    property bool mergeable: false
    property string detail: ""
    property bool openable: false
    signal accepted
    signal declined
    signal merged
    signal hungUp
    signal opened

    objectName: "headerCallBadge"
    visible: active
    implicitWidth: 390
    implicitHeight: active ? 56 : 0
    color: Theme.surfaceDark

    // A toast shows below a badge on screen, never over its Hang up or Accept.
    readonly property real bottomInWindow: visible && height > 0 ? y + height + (parent ? parent.mapToItem(null, 0, 0).y : 0) : 0
    onBottomInWindowChanged: Toasts.keepClear(badge, bottomInWindow)
    Component.onCompleted: Toasts.keepClear(badge, bottomInWindow)

    // The name and the line under it; a tap there opens the call, beside the actions.
    Item {
        objectName: "headerCallBadgeOpen"
        Accessible.role: Accessible.Button
        Accessible.name: "Show call with " + badge.callerName
        anchors.left: parent.left
        anchors.right: actions.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        Column {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                objectName: "headerCallBadgeName"
                width: parent.width
                elide: Text.ElideRight
                text: badge.callerName
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textOnBrand
            }
            AppText {
                objectName: "headerCallBadgeDetail"
                width: parent.width
                visible: text.length > 0
                elide: Text.ElideRight
                text: badge.detail
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textOnBrand
                opacity: 0.7
            }
        }
        Tap {
            enabled: badge.openable
            onTapped: badge.opened()
        }
    }
    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingS
        Repeater {
            model: badge.ringing ? [
                { "key": "accept", "label": "Accept", "tint": Theme.success },
                { "key": "decline", "label": "Decline", "tint": Theme.danger }
            ] : (badge.mergeable ? [
                { "key": "merge", "label": "Merge", "tint": Theme.brand },
                { "key": "hangup", "label": "Hang up", "tint": Theme.danger }
            ] : [
                { "key": "hangup", "label": "Hang up", "tint": Theme.danger }
            ])
            delegate: Rectangle {
                id: action
                required property var modelData
                objectName: "callBadge_" + action.modelData.key
                Accessible.role: Accessible.Button
                Accessible.name: action.modelData.label
                width: 72
                height: 32
                radius: 16
                color: action.modelData.tint
                AppText {
                    anchors.centerIn: parent
                    text: action.modelData.label
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textOnBrand
                }
                Tap {
                    onTapped: {
                        const key = action.modelData.key;
                        if (key === "accept")
                            badge.accepted();
                        else if (key === "decline")
                            badge.declined();
                        else if (key === "merge")
                            badge.merged();
                        else
                            badge.hungUp();
                    }
                }
            }
        }
    }
}
