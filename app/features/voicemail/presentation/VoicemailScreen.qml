// "VOICEMAIL SETTINGS": the GREETING tab (the greeting callers hear and the voicemail-to-email
// switch) and the VOICEMAIL DROP tab (the user's drops, added, viewed, edited and deleted there;
// without the drop feature it says so). Opening the page reloads the drops and the greeting.
import QtQuick
import Vennari.Kit
import Vennari.Voicemail

Rectangle {
    id: page
    readonly property bool ownsAppBar: true
    property int currentTab: 0

    objectName: "voicemailScreen"
    color: Theme.surface

    VoicemailDrops {
        id: face
        Component.onCompleted: face.load()
    }
    VoicemailGreeting {
        id: greeting
    }

    CAppBar {
        id: bar
        objectName: "voicemailAppBar"
        Accessible.name: "Back"
        width: parent.width
        title: "VOICEMAIL SETTINGS"
        onBack: face.back()
    }

    Row {
        id: tabs
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingL
        TabItem {
            objectName: "voicemailGreetingTabHeader"
            label: "GREETING"
            accessibleName: "Greeting tab"
            selected: page.currentTab === 0
            onTapped: page.currentTab = 0
        }
        PlanRestricted {
            objectName: "voicemailDropTab"
            restricted: face.planRestricted
            feature: "voicemailDrop"
            label: "Voicemail Drop tab - plan restricted"
            TabItem {
                objectName: "voicemailDropTabHeader"
                label: "VOICEMAIL DROP"
                accessibleName: "Voicemail Drop tab"
                selected: page.currentTab === 1
                onTapped: page.currentTab = 1
            }
        }
    }

    VoicemailGreetingTab {
        face: greeting
        visible: page.currentTab === 0
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
    PlanRestricted {
        objectName: "voicemailDropContent"
        restricted: face.planRestricted
        feature: "voicemailDrop"
        label: "Voicemail Drop content - plan restricted"
        visible: page.currentTab === 1
        anchors.top: tabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        VoicemailDropTab {
            face: face
            anchors.fill: parent
        }
    }
}
