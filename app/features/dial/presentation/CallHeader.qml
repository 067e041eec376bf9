// The call header over a page that does not show the call itself (the other tabs and the pages
// outside the shell): the kit's call badge over the call state holder's face. It takes no space
// while no call is up, so the page below it moves down by exactly its height.
import Vennari.Kit
import Vennari.Dial

HeaderCallBadge {
    id: header
    objectName: "callHeader"
    // Off where the page shows the call itself.
    property bool wanted: true

    CallHeaderFace {
        id: face
        // Only a header on screen records its badge (a page stacked over another hides it).
        shown: header.wanted && header.parent !== null && header.parent.visible
    }

    active: face.active && header.wanted
    callerName: face.callerName
    detail: face.detail
    ringing: face.ringing
    mergeable: face.mergeable
    openable: face.canShowCall
    onAccepted: face.accept()
    onDeclined: face.decline()
    onMerged: face.merge()
    onHungUp: face.hangUp()
    onOpened: face.showCall()
}
