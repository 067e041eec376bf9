// The address search of a new emergency address: suggestions (United States addresses) for the
// typed text, the picked one on a card, and "Add Address Details" to complete it in the form.
import QtQuick
import Vennari.Kit
import Vennari.AccountSettings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "searchEmergencyAddress"
    color: Theme.surface

    AddressSearch {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "searchAddressAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "EMERGENCY INFO"
        onBack: face.back()
    }

    Column {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingL
        spacing: 0

        SearchBox {
            id: box
            objectName: "addressSearchBox"
            Accessible.name: "Search address"
            width: parent.width
            placeholder: "Search address"
            onTextEdited: value => face.textEdited(value)
        }

        Item {
            width: parent.width
            height: 20
            visible: face.mode === AddressSearch.Searching || face.mode === AddressSearch.Picked
        }
        Spinner {
            objectName: "addressSearching"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: face.mode === AddressSearch.Searching
            size: 28
        }

        Rectangle {
            objectName: "addressResults"
            visible: face.mode === AddressSearch.Results
            width: parent.width
            height: results.contentHeight
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            radius: Theme.radiusM
            ListView {
                id: results
                width: parent.width
                height: contentHeight
                interactive: false
                model: face.suggestions
                // qmllint disable unqualified
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string main
                    required property string detail
                    objectName: "addressSuggestion_" + row.index
                    Accessible.role: Accessible.Button
                    Accessible.name: row.main
                    width: results.width
                    height: Math.max(56, lines.implicitHeight + 2 * Theme.spacingM)
                    color: over.hovered ? Theme.keyFill : "transparent"
                    HoverBuilder {
                        id: over
                        anchors.fill: parent
                        MouseArea {
                            anchors.fill: parent
                            onClicked: face.pick(row.index)
                        }
                    }
                    LocationPin {
                        id: mark
                        x: Theme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 28
                    }
                    Column {
                        id: lines
                        anchors.left: mark.right
                        anchors.leftMargin: Theme.spacingM
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingM
                        anchors.verticalCenter: parent.verticalCenter
                        AppText {
                            width: parent.width
                            text: row.main
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontTitle
                            color: Theme.textPrimary
                        }
                        AppText {
                            width: parent.width
                            visible: row.detail.length > 0
                            text: row.detail
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textSecondary
                        }
                    }
                    Rectangle {
                        visible: row.index > 0
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                }
                // qmllint enable unqualified
            }
        }

        Rectangle {
            objectName: "pickedAddress"
            visible: face.mode === AddressSearch.Picked
            width: parent.width
            height: card.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusM
            color: Theme.surfaceMuted
            Column {
                id: card
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingS
                Row {
                    spacing: Theme.spacingS
                    LocationPin {
                        width: 14
                        height: 20
                        color: Theme.textSecondary
                    }
                    AppText {
                        text: "Location"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
                AppText {
                    objectName: "pickedTitle"
                    width: parent.width
                    text: face.pickedTitle
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                AppText {
                    width: parent.width
                    visible: face.pickedDetail.length > 0
                    text: face.pickedDetail
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textSecondary
                }
                AppButton {
                    objectName: "addAddressDetails"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Add Address Details"
                    onTapped: face.addDetails()
                }
            }
        }
    }
}
