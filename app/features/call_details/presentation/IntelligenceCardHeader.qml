// The head of an insights card: the assistant's mark and "POST-CALL INTELLIGENCE".
import QtQuick
import Vennari.Kit

Row {
    id: head
    property alias textObjectName: headText.objectName

    spacing: 10
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: "spark"
        width: 18
        height: 18
        color: Theme.brand
    }
    AppText {
        id: headText
        anchors.verticalCenter: parent.verticalCenter
        text: "POST-CALL INTELLIGENCE"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
        font.letterSpacing: 0.8
        color: Theme.textPrimary
    }
}
