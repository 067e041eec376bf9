// MERGE CONTACT: the form's contact (left) beside one similar stored contact (right), one row per
// field with a chip for each side, the principal choice when the form's contact exists already,
// the sharing of the merged contact, and "Merge and Delete" or Cancel. Everything shown comes
// from the MergeContacts face.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: page
    readonly property bool ownsAppBar: true
    objectName: "mergeContactScreen"
    color: Theme.surfaceMuted

    MergeContacts {
        id: merge
    }

    // One side's chip: green with a check when chosen, else the side's own colour.
    component SideChip: Rectangle {
        id: chip
        required property string text
        required property bool chosen
        required property color sideColour
        signal tapped
        Accessible.role: Accessible.Button
        Accessible.name: text
        height: 36
        radius: Theme.radiusM
        color: chosen ? Theme.mergeChosen : sideColour
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingXs
            Icon {
                visible: chip.chosen
                name: "check"
                color: Theme.textOnBrand
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                width: Math.min(implicitWidth, chip.width - 2 * Theme.spacingS - 20)
                text: chip.text
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: chip.chosen ? Theme.textOnBrand : Theme.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: chip.tapped()
        }
    }

    component Caption: AppText {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textSecondary
    }

    CAppBar {
        id: bar
        objectName: "mergeAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "MERGE CONTACT"
        onBack: merge.cancel()
    }

    Flickable {
        id: body
        objectName: "mergeBody"
        anchors.top: bar.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentHeight: column.height + 2 * Theme.spacingL
        clip: true

        Column {
            id: column
            x: Theme.spacingL
            y: Theme.spacingL
            width: body.width - 2 * Theme.spacingL
            spacing: Theme.spacingM

            AppText {
                width: parent.width
                text: "Choose details from each contact to merge."
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Row {
                width: parent.width
                spacing: Theme.spacingS
                SideChip {
                    objectName: "mergeColumnNew"
                    width: (parent.width - Theme.spacingS) / 2
                    text: merge.edited ? "Edited Contact" : "New Contact"
                    chosen: false
                    sideColour: Theme.mergeNewSide
                }
                SideChip {
                    objectName: "mergeColumnExisting"
                    width: (parent.width - Theme.spacingS) / 2
                    text: "Existing Contact"
                    chosen: false
                    sideColour: Theme.mergeExistingSide
                }
            }

            Column {
                visible: merge.edited
                width: parent.width
                spacing: Theme.spacingXs
                Caption {
                    text: "Choose principal contact to merge against*"
                }
                Row {
                    width: parent.width
                    spacing: Theme.spacingS
                    SideChip {
                        objectName: "mergePrincipalEdited"
                        width: (parent.width - Theme.spacingS) / 2
                        text: "Edited Contact"
                        chosen: merge.principal === 1
                        sideColour: Theme.mergeNewSide
                        onTapped: merge.choosePrincipal(true)
                    }
                    SideChip {
                        objectName: "mergePrincipalExisting"
                        width: (parent.width - Theme.spacingS) / 2
                        text: "Existing Contact"
                        chosen: merge.principal === 0
                        sideColour: Theme.mergeExistingSide
                        onTapped: merge.choosePrincipal(false)
                    }
                }
            }

            // What the merged contact becomes; it follows the contact that remains.
            Column {
                width: parent.width
                spacing: Theme.spacingXs
                Caption {
                    text: "Sharing"
                }
                Row {
                    width: parent.width
                    spacing: Theme.spacingS
                    SideChip {
                        objectName: "mergeSharePrivate"
                        width: (parent.width - Theme.spacingS) / 2
                        text: "Private"
                        chosen: merge.sharePrivate
                        sideColour: Theme.border
                    }
                    SideChip {
                        objectName: "mergeShareOrganization"
                        width: (parent.width - Theme.spacingS) / 2
                        text: "Share with organization"
                        chosen: !merge.sharePrivate
                        sideColour: Theme.border
                    }
                }
            }

            Repeater {
                model: merge.model
                delegate: Column {
                    id: row
                    required property string key
                    required property string label
                    required property string leftText
                    required property string rightText
                    required property int choice
                    objectName: "mergeRow_" + key
                    // qmllint disable unqualified
                    width: column.width
                    // qmllint enable unqualified
                    spacing: Theme.spacingXs
                    Caption {
                        text: row.label
                    }
                    Row {
                        width: parent.width
                        spacing: Theme.spacingS
                        SideChip {
                            objectName: "mergeLeft_" + row.key
                            width: (parent.width - Theme.spacingS) / 2
                            text: row.leftText
                            Accessible.name: row.label + " from the form: " + row.leftText
                            chosen: row.choice === 1
                            sideColour: Theme.mergeNewSide
                            // qmllint disable unqualified
                            onTapped: merge.choose(row.key, true)
                            // qmllint enable unqualified
                        }
                        SideChip {
                            objectName: "mergeRight_" + row.key
                            width: (parent.width - Theme.spacingS) / 2
                            text: row.rightText
                            Accessible.name: row.label + " stored: " + row.rightText
                            chosen: row.choice === 0
                            sideColour: Theme.mergeExistingSide
                            // qmllint disable unqualified
                            onTapped: merge.choose(row.key, false)
                            // qmllint enable unqualified
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 64
        color: Theme.surface
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            AppButton {
                objectName: "mergeCancel"
                kind: "secondary"
                text: "Cancel"
                Accessible.name: "Cancel button"
                onTapped: merge.cancel()
            }
            AppButton {
                objectName: "mergeSubmit"
                text: "Merge and Delete"
                Accessible.name: "Merge and Delete button"
                enabled: merge.canSubmit
                onTapped: merge.submit()
            }
        }
    }

    // While the merge is written the body takes no taps.
    Rectangle {
        objectName: "mergeBusy"
        visible: merge.busy
        anchors.fill: body
        color: Theme.shadow
        MouseArea {
            anchors.fill: parent
        }
        Spinner {
            anchors.centerIn: parent
            size: 32
        }
    }
}
