// A closed field that opens a list of choices below itself (above it with openUpward, for a
// field at the bottom of a sheet); a long list scrolls (eight rows show).
// Required: options (list of texts). Optional: currentIndex, placeholder, openUpward, invalid
// (its field drawn in the error colour, as a text field with an error is).
// Signal: chosen(int index).
import QtQuick

Item {
    id: dropdown
    required property var options
    property int currentIndex: -1
    property string placeholder: "Select"
    property bool open: false
    property bool openUpward: false
    property bool invalid: false
    signal chosen(int index)

    objectName: "appDropdown"
    implicitWidth: 240
    implicitHeight: 40
    z: open ? 10 : 0

    Rectangle {
        id: field
        objectName: "dropdownField"
        Accessible.role: Accessible.ComboBox
        Accessible.name: dropdown.placeholder
        width: parent.width
        height: 40
        radius: Theme.radiusM
        color: Theme.surface
        border.width: 1
        border.color: dropdown.invalid ? Theme.danger : dropdown.open ? Theme.brand : Theme.border
        AppText {
            id: fieldText
            objectName: "dropdownText"
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingM
            // A long choice ends in an ellipsis before the chevron rather than running under it.
            anchors.right: chevron.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            // An index the options no longer reach (they were reloaded, or are gone while the
            // sheet resets) shows the placeholder.
            readonly property bool chosen: !!dropdown.options && dropdown.currentIndex >= 0
                                           && dropdown.currentIndex < dropdown.options.length
                                           && dropdown.options[dropdown.currentIndex] !== undefined
            text: fieldText.chosen ? String(dropdown.options[dropdown.currentIndex]) : dropdown.placeholder
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: fieldText.chosen ? Theme.textPrimary : Theme.textSecondary
        }
        Icon {
            id: chevron
            objectName: "dropdownChevron"
            name: "chevron"
            width: 16
            height: 16
            color: Theme.textSecondary
            rotation: dropdown.open ? 180 : 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
        }
        Tap {
            onTapped: dropdown.open = !dropdown.open
        }
    }
    Rectangle {
        objectName: "dropdownList"
        visible: dropdown.open
        y: dropdown.openUpward ? -height - 2 : field.height + 2
        width: parent.width
        height: optionList.height
        radius: Theme.radiusM
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        // A Repeater in a Flickable rather than a ListView: a Repeater's rows go as soon as the
        // options change, so a list that offers what is left after each choice never keeps a
        // stale row under the same name.
        Flickable {
            id: optionList
            objectName: "dropdownOptions"
            readonly property int count: dropdown.options ? dropdown.options.length : 0
            width: parent.width
            height: Math.min(count, 8) * 36
            contentHeight: count * 36
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            onVisibleChanged: {
                if (visible && dropdown.currentIndex >= 0)
                    contentY = Math.max(0, Math.min(dropdown.currentIndex * 36, contentHeight - height));
            }
            Column {
                width: optionList.width
                Repeater {
                    model: dropdown.options
                    delegate: Rectangle {
                        id: option
                        required property int index
                        required property string modelData
                        objectName: "dropdownOption_" + option.index
                        Accessible.role: Accessible.ListItem
                        Accessible.name: option.modelData
                        // Qt 6.4's linter loses the file's ids inside these delegates; they resolve at run time.
                        // qmllint disable unqualified
                        width: optionList.width
                        // qmllint enable unqualified
                        height: 36
                        // qmllint disable unqualified
                        color: option.index === dropdown.currentIndex ? Theme.surfaceMuted : "transparent"
                        // qmllint enable unqualified
                        AppText {
                            anchors.left: parent.left
                            anchors.leftMargin: Theme.spacingM
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            elide: Text.ElideRight
                            text: option.modelData
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.textPrimary
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                // qmllint disable unqualified
                                dropdown.open = false;
                                // qmllint enable unqualified
                                dropdown.chosen(option.index);
                            }
                        }
                    }
                }
            }
        }
    }
}
