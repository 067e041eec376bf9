// The side menu of the home screen: its button on the keypad page, and the panel that slides in
// over the home screen with the signed-in user and their presence, the settings pages this build
// has, help and support, sign-out and the version. Its sign-out question covers the window.
// Optional: showButton (the menu button shows, where the page has room for it).
import QtQuick
import Vennari.Kit
import Vennari.Presence
import Vennari.Settings

Item {
    id: drawer
    property bool showButton: true

    objectName: "vennariDrawer"

    SideMenu {
        id: face
    }

    // Escape puts the open menu away.
    Shortcut {
        objectName: "sideMenuCloseKey"
        enabled: face.open && drawer.visible
        sequences: ["Escape"]
        onActivated: face.closeMenu()
    }

    // Diagnostic logging on or off while the menu is open, once per key-down; the key goes on
    // to the rest of the window. Its developer-options row follows.
    LoggingKey {
        objectName: "toggleLoggingKey"
        enabled: face.open
        onPressed: face.toggleLogging()
    }

    Item {
        objectName: "sideMenuButton"
        Accessible.role: Accessible.Button
        Accessible.name: "Menu"
        visible: face.available && drawer.showButton && !face.open
        x: Theme.spacingS
        y: Theme.chromeBarHeight + Theme.spacingXs
        width: Theme.iconButton
        height: Theme.iconButton
        HoverBuilder {
            anchors.fill: parent
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: parent.hovered ? Theme.keyFillPressed : Theme.keyFill
            }
        }
        Icon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: "menu"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: face.openMenu()
        }
    }

    Rectangle {
        objectName: "sideMenuBarrier"
        anchors.fill: parent
        visible: face.open
        color: Theme.barrier
        opacity: 0.45
        // A tap beside the panel closes the menu.
        MouseArea {
            objectName: "sideMenuOutside"
            anchors.left: parent.left
            anchors.leftMargin: panel.width
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            onClicked: face.closeMenu()
        }
    }

    Rectangle {
        id: panel
        objectName: "sideMenuPanel"
        width: Math.min(300, drawer.width * 0.82)
        height: drawer.height
        x: face.open ? 0 : -width - Theme.spacingL
        // Once it has slid away it is not visible: nothing in it (a spinner) draws frames
        // beside the window.
        visible: face.available && (face.open || panelSlide.running)
        // Once closed it takes no taps while it slides away: they go to what it uncovers.
        enabled: face.open
        color: Theme.surface
        Behavior on x {
            NumberAnimation {
                id: panelSlide
                duration: Theme.durationPanel
            }
        }
        // Taps on the panel stay on it.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: top
            z: 2
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: Theme.chromeBarHeight + 30

            Item {
                id: header
                objectName: "ProfileItemMenu"
                Accessible.role: Accessible.Button
                Accessible.name: face.hasUser ? "Profile " + face.fullName : "Profile"
                width: parent.width
                height: face.hasUser ? 96 : 40
                z: 2

                Item {
                    id: avatarBox
                    visible: face.hasUser
                    x: Theme.spacingL
                    anchors.verticalCenter: parent.verticalCenter
                    width: 60
                    height: 60
                    // The user's picture; without one, the placeholder figure.
                    Avatar {
                        objectName: "sideMenuAvatar"
                        anchors.fill: parent
                        size: 60
                        source: face.imageUrl
                    }
                    UserPresenceStatusIndicator {
                        objectName: "sideMenuPresenceDot"
                        size: 14
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                    }
                }
                Column {
                    id: names
                    visible: face.hasUser
                    anchors.left: avatarBox.right
                    anchors.leftMargin: Theme.spacingM
                    anchors.right: headerChevron.left
                    anchors.rightMargin: Theme.spacingS
                    anchors.top: avatarBox.top
                    spacing: 2
                    AppText {
                        objectName: "sideMenuName"
                        width: parent.width
                        text: face.fullName
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTitle
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    AppText {
                        objectName: "sideMenuCompany"
                        visible: face.companyName.length > 0
                        width: parent.width
                        text: face.companyName
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                }
                // The profile opens from the picture and the names; the presence chooser
                // below them takes its own taps.
                MouseArea {
                    objectName: "sideMenuProfileTap"
                    enabled: face.profileShown
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: face.hasUser ? names.bottom : parent.bottom
                    // qmllint disable
                    cursorShape: Qt.PointingHandCursor
                    // qmllint enable
                    onClicked: face.openProfile()
                }
                PresenceStatusView {
                    objectName: "sideMenuPresence"
                    visible: face.hasUser
                    anchors.left: names.left
                    anchors.top: names.bottom
                    anchors.topMargin: Theme.spacingXs
                }
                Icon {
                    id: headerChevron
                    visible: face.profileShown
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingL
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "forward"
                    color: Theme.textSecondary
                    // The chevron opens the profile too, also where it sits below the names.
                    MouseArea {
                        objectName: "sideMenuProfileChevron"
                        enabled: face.profileShown
                        anchors.centerIn: parent
                        width: Theme.iconButton
                        height: Theme.iconButton
                        // qmllint disable
                        cursorShape: Qt.PointingHandCursor
                        // qmllint enable
                        onClicked: face.openProfile()
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        ListView {
            id: rows
            objectName: "sideMenuRows"
            anchors.top: top.bottom
            anchors.topMargin: Theme.spacingS
            anchors.left: parent.left
            anchors.right: parent.right
            // As tall as its rows, where the panel has room; else it scrolls.
            height: Math.min(contentHeight, bottom.y - Theme.spacingS - pinned.height - y)
            clip: true
            model: face.rows
            // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
            // qmllint disable unqualified
            delegate: SettingsRowItem {
                id: menuRow
                width: rows.width
                onTapped: face.openRow(menuRow.key)
            }
            // qmllint enable unqualified
        }

        // The developer options and help follow the rows, in sight however short the window.
        Column {
            id: pinned
            objectName: "sideMenuPinnedRows"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: rows.bottom
            Repeater {
                model: face.pinnedRows
                // qmllint disable unqualified
                delegate: SettingsRowItem {
                    id: pinnedRow
                    required chevron
                    width: pinned.width
                    onTapped: face.openRow(pinnedRow.key)
                }
                // qmllint enable unqualified
            }
        }

        Column {
            id: bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingL
            spacing: Theme.spacingS

            Item {
                objectName: "menuLogOut"
                Accessible.role: Accessible.Button
                Accessible.name: "LOG OUT"
                width: parent.width
                height: 48
                // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
                // qmllint disable
                HoverBuilder {
                    anchors.fill: parent
                    cursorShape: face.signOutReady ? Qt.PointingHandCursor : Qt.ArrowCursor
                    Rectangle {
                        anchors.fill: parent
                        color: parent.hovered && face.signOutReady ? Theme.surfaceMuted : Theme.surface
                    }
                }
                // qmllint enable
                Image {
                    id: exitIcon
                    objectName: "menuLogOutIcon"
                    x: Theme.spacingL
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: "assets/images/ic_exit.svg"
                }
                AppText {
                    id: exitLabel
                    anchors.left: exitIcon.right
                    anchors.leftMargin: Theme.spacingM
                    anchors.verticalCenter: parent.verticalCenter
                    text: "LOG OUT"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.danger
                }
                Spinner {
                    objectName: "menuLogOutProgress"
                    visible: !face.signOutReady
                    size: 14
                    anchors.left: exitLabel.right
                    anchors.leftMargin: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: face.signOutReady
                    onClicked: face.signOut()
                }
            }
            AppText {
                objectName: "menuVersion"
                x: Theme.spacingL
                text: face.versionText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
    }

    // The sign-out question.
    Item {
        objectName: "logoutDialog"
        anchors.fill: parent
        visible: face.confirmingSignOut
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {}
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: question.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            BottomSheetCloseButton {
                objectName: "logoutDialogClose"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: Theme.spacingS
                onTapped: face.cancelSignOut()
            }
            Column {
                id: question
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                anchors.topMargin: Theme.spacingXl + Theme.spacingS
                spacing: Theme.spacingL
                AppText {
                    width: parent.width
                    text: "Are you sure you want to logout?"
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppButton {
                    objectName: "logoutDialogConfirm"
                    width: parent.width
                    text: "Log Out"
                    onTapped: face.confirmSignOut()
                }
                AppButton {
                    objectName: "logoutDialogCancel"
                    width: parent.width
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: face.cancelSignOut()
                }
            }
        }
    }
}
