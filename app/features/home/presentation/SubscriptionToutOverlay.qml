// The subscription notice over the top of a page: a card that slides down once its holder says
// it shows, and an "OK" that acknowledges it for good. Place it over the page's content, full
// width; it asks to be shown when it is first laid out.
import QtQuick
import Vennari.Kit
import Vennari.Home

Item {
    id: overlay
    objectName: "subscriptionToutOverlay"
    height: card.visible ? card.height + Theme.spacingS : 0

    SubscriptionTout {
        id: tout
    }

    Component.onCompleted: tout.show()

    Rectangle {
        id: card
        objectName: "subscriptionToutCard"
        visible: tout.shown
        x: Theme.spacingL
        width: overlay.width - 2 * Theme.spacingL
        height: row.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusM
        color: Theme.planColours[tout.planWord].background

        // Slides in from 100 px above its place.
        y: visible ? Theme.spacingS : Theme.spacingS - 100
        Behavior on y {
            NumberAnimation {
                duration: Theme.durationPanel
                // Qt 6.4's linter does not know the animation's easing group.
                // qmllint disable
                easing.type: Easing.OutCubic
                // qmllint enable
            }
        }

        Row {
            id: row
            x: Theme.spacingM
            y: Theme.spacingM
            width: card.width - 2 * Theme.spacingM
            spacing: Theme.spacingM

            Icon {
                name: "info"
                width: 24
                height: 24
                color: Theme.planColours[tout.planWord].text
            }

            Column {
                width: row.width - 24 - okButton.width - 2 * row.spacing
                spacing: Theme.spacingXs

                AppText {
                    objectName: "subscriptionToutTitle"
                    text: tout.title
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.planColours[tout.planWord].text
                }
                AppText {
                    objectName: "subscriptionToutMessage"
                    width: parent.width
                    text: tout.message
                    textFormat: Text.StyledText  // markup: the face escapes the plan words
                    wrapMode: Text.WordWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.planColours[tout.planWord].text
                }
            }

            Rectangle {
                id: okButton
                objectName: "subscriptionToutOk"
                Accessible.role: Accessible.Button
                Accessible.name: "OK"
                anchors.verticalCenter: parent.verticalCenter
                width: okText.implicitWidth + 2 * Theme.spacingM
                height: okText.implicitHeight + Theme.spacingS
                radius: Theme.radiusS
                color: Theme.planColours[tout.planWord].button

                AppText {
                    id: okText
                    anchors.centerIn: parent
                    text: "OK"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Medium
                    color: Theme.textOnBrand
                }
                Tap {
                    onTapped: tout.acknowledge()
                }
            }
        }
    }
}
