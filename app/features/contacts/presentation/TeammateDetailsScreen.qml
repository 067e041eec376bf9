// A colleague in full: the hero (avatar with presence, name, role), then the listed numbers,
// the direct number, the extension and the e-mail address, each only when the colleague has
// it. Everything shown comes from the TeammateDetails face, which reads the route's colleague
// and follows the colleague list.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Rectangle {
    id: screen
    objectName: "teammateDetailsScreen"
    color: Theme.surface

    BackKeys {
        enabled: screen.visible && screen.enabled
        onActivated: details.back()
    }

    TeammateDetails {
        id: details
    }

    Spinner {
        objectName: "teammateDetailsSpinner"
        visible: !details.loaded
        anchors.centerIn: parent
        size: 32
    }

    Flickable {
        objectName: "teammateDetailsBody"
        visible: details.loaded
        anchors.fill: parent
        contentHeight: body.implicitHeight + Theme.spacingXl
        clip: true

        Column {
            id: body
            width: parent.width
            spacing: Theme.spacingL

            Rectangle {
                id: hero
                width: parent.width
                height: heroColumn.y + heroColumn.implicitHeight + Theme.spacingL
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Theme.brand
                    }
                    GradientStop {
                        position: 1
                        color: Theme.brandSoft
                    }
                }
                VennariBackButton {
                    objectName: "teammateDetailsBack"
                    x: Theme.spacingS
                    y: Theme.spacingS
                    onTapped: details.back()
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: Theme.spacingM
                    text: "COLLEAGUE DETAILS"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    color: Theme.textOnBrand
                }
                Column {
                    id: heroColumn
                    y: Theme.spacingXl + Theme.spacingL
                    width: parent.width
                    spacing: Theme.spacingS
                    Avatar {
                        objectName: "teammateDetailsAvatar"
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 60
                        initials: details.initials
                        presence: details.presence
                        Accessible.name: details.presenceText
                    }
                    AppText {
                        objectName: "teammateDetailsName"
                        width: parent.width - 2 * Theme.spacingXl
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: details.name
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontHeadline
                        font.weight: Font.Bold
                        color: Theme.textOnBrand
                    }
                    AppText {
                        objectName: "teammateDetailsRole"
                        visible: text.length > 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: details.role
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnBrand
                    }
                }
            }

            Rectangle {
                objectName: "teammateDetailsActions"
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                height: 48
                radius: Theme.radiusM
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Row {
                    anchors.fill: parent
                    ActionBarButton {
                        objectName: "teammateDetailsCall"
                        width: parent.width / 2
                        height: parent.height
                        icon: "phone"
                        label: "Call button"
                        enabled: details.callEnabled
                        onTapped: details.call()
                    }
                    ActionBarButton {
                        objectName: "teammateDetailsVoicemail"
                        width: parent.width / 2
                        height: parent.height
                        icon: "voicemail"
                        label: "Call voicemail button"
                        enabled: details.voicemailEnabled
                        onTapped: details.callVoicemail()
                    }
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 1
                    height: 24
                    color: Theme.border
                }
            }

            Column {
                objectName: "teammateDetailsNumbers"
                visible: details.hasNumbers
                x: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingS
                Repeater {
                    model: details.numbers
                    delegate: DetailLine {
                        id: numberLine
                        required property string key
                        required property string number
                        required property string label
                        objectName: "teammateDetailsNumber_" + key
                        width: parent.width
                        title: number
                        caption: label
                        // qmllint disable unqualified
                        callable: details.numbersCallable
                        onCalled: details.callListed(numberLine.key)
                    }
                    // qmllint enable unqualified
                }
            }
            DetailSection {
                objectName: "teammateDetailsDirect"
                visible: details.directNumber.length > 0
                heading: "DIRECT NUMBER"
                title: details.directNumber
                caption: "Main number"
                callable: details.numbersCallable
                onCalled: details.callDirect()
            }
            DetailSection {
                objectName: "teammateDetailsExtension"
                visible: details.extension.length > 0
                heading: "EXTENSION"
                title: details.extension
                caption: "EXTENSION"
                callable: details.numbersCallable
                onCalled: details.callExtension()
            }
            DetailSection {
                objectName: "teammateDetailsEmail"
                visible: details.email.length > 0
                heading: "EMAIL"
                title: details.email
                caption: ""
            }
        }
    }

    // A heading over one card line.
    component DetailSection: Column {
        id: section
        required property string heading
        required property string title
        required property string caption
        property bool callable: false
        signal called
        x: Theme.spacingL
        width: parent.width - 2 * Theme.spacingL
        spacing: Theme.spacingS
        AppText {
            text: section.heading
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        DetailLine {
            objectName: section.objectName + "Line"
            width: parent.width
            title: section.title
            caption: section.caption
            callable: section.callable
            onCalled: section.called()
        }
    }

    // One white card line: a title over an optional caption, with a call icon when callable.
    component DetailLine: Rectangle {
        id: line
        required property string title
        required property string caption
        property bool callable: false
        signal called
        Accessible.role: Accessible.StaticText
        Accessible.name: title
        height: 56
        radius: Theme.radiusL
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            x: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                objectName: "detailLineTitle"
                text: line.title
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                visible: text.length > 0
                text: line.caption
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
        ActionBarButton {
            objectName: line.objectName + "Call"
            visible: line.callable
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            icon: "phone"
            label: "Call " + line.title
            onTapped: line.called()
        }
    }
}
