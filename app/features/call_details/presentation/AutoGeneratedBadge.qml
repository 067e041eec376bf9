// The "AUTO-GENERATED" badge beside an insights section's title.
import QtQuick
import Vennari.Kit

Rectangle {
    id: badge
    property alias textObjectName: generatedText.objectName

    width: generatedText.implicitWidth + 2 * Theme.spacingS
    height: generatedText.implicitHeight + 4
    radius: Theme.radiusS
    color: Theme.surfaceMuted
    AppText {
        id: generatedText
        anchors.centerIn: parent
        text: "AUTO-GENERATED"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        color: Theme.textSecondary
    }
}
