// Wraps a control of a feature that the user's plan may not include. Whether the plan lacks it
// comes from the caller's state holder; this only draws and guards it. Restricted: the control
// is greyed at half opacity and gets no input, and a tap anywhere on it shows the plan notice of
// `feature` instead of reaching it. Otherwise the control is shown as it is and takes its own
// taps.
// Required: restricted, feature (the restriction key: "mwb", "voicemailDrop", "callSummary", ...),
// content (default property). Optional: label (what a screen reader names the greyed control).
import QtQuick
import Vennari.Kit

Item {
    id: wrapper
    required property bool restricted
    required property string feature
    property string label: ""
    default property alias content: holder.data

    // As large as the control it holds.
    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    Item {
        id: holder
        anchors.fill: parent
        enabled: !wrapper.restricted
        opacity: wrapper.restricted ? 0.5 : 1
    }
    MouseArea {
        objectName: wrapper.objectName + "PlanRestricted"
        visible: wrapper.restricted
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: wrapper.label
        Accessible.onPressAction: Toasts.showPlanRestriction(wrapper.feature)
        onClicked: Toasts.showPlanRestriction(wrapper.feature)
    }
}
