// The MESSAGES tab: the title, the search box, then a spinner while the list loads, the list of
// conversations, or the empty view ("New message" unless a search found nothing); the compose
// button floats at the bottom right. A right-click on a row asks before a conversation goes.
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: page
    objectName: "threadsPage"
    color: Theme.surfaceMuted
    // Where the title and the search box end: a card over the window starts below them.
    readonly property real controlsBottom: searchBand.y + searchBand.height

    Threads {
        id: threads
        onSearchCleared: search.text = ""
    }

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: Theme.surface
        AppText {
            objectName: "threadsPageTitle"
            x: Theme.spacingL
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: "MESSAGES"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
    }
    Rectangle {
        id: searchBand
        anchors.top: header.bottom
        width: parent.width
        height: search.height + 2 * Theme.spacingM
        color: Theme.surface
        SearchBox {
            id: search
            objectName: "threadsSearch"
            x: Theme.spacingL
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingL
            placeholder: "Search..."
            onTextEdited: text => threads.search(text)
        }
    }

    Item {
        id: content
        anchors.top: searchBand.bottom
        anchors.topMargin: Theme.spacingM
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Spinner {
            objectName: "threadsSpinner"
            visible: threads.status === ListStatus.Loading
            anchors.centerIn: parent
            size: 32
        }
        Column {
            objectName: "threadsEmpty"
            visible: threads.status === ListStatus.Empty
            anchors.centerIn: parent
            spacing: Theme.spacingL
            EmptyState {
                icon: "messages"
                title: threads.emptyTitle
            }
            AppButton {
                objectName: "threadsNewMessage"
                visible: threads.showNewMessage
                anchors.horizontalCenter: parent.horizontalCenter
                text: "New message"
                Accessible.name: "btnNewMessage"
                onTapped: threads.compose()
            }
        }
        ListView {
            id: list
            objectName: "threadsList"
            visible: threads.status === ListStatus.List
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingL
            anchors.rightMargin: Theme.spacingL
            clip: true
            spacing: Theme.spacingXs
            model: threads.model
            property real lastY: 0
            onContentYChanged: {
                const towardsEnd = contentY > lastY;
                lastY = contentY;
                threads.scrolled(contentY - originY, Math.max(0, contentHeight - height), towardsEnd);
            }
            delegate: ThreadRow {
                width: ListView.view.width
                // qmllint disable unqualified
                onOpened: key => threads.open(key, search.text)
                onDeleteAsked: key => threads.askDelete(key)
                // qmllint enable unqualified
            }
        }
    }

    Rectangle {
        id: compose
        objectName: "threadsCompose"
        Accessible.role: Accessible.Button
        Accessible.name: "btnNewMessage"
        width: 56
        height: 56
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        color: Theme.brand
        Icon {
            anchors.centerIn: parent
            name: "messages"
            width: 22
            height: 22
            color: Theme.textOnBrand
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.backdrop
            opacity: hover.hovered ? 0.2 : 0
            Behavior on opacity {
                NumberAnimation {
                    duration: Theme.durationFast
                }
            }
        }
        // qmllint disable
        HoverHandler {
            id: hover
            cursorShape: Qt.PointingHandCursor
        }
        // qmllint enable
        Tap {
            onTapped: threads.compose()
        }
    }

    AppText {
        id: errorBar
        objectName: "threadsError"
        visible: text.length > 0
        text: threads.notice
        width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingL)
        wrapMode: Text.Wrap
        anchors.bottom: compose.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Theme.spacingM
        padding: Theme.spacingM
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textOnBrand
        Rectangle {
            z: -1
            anchors.fill: parent
            radius: Theme.radiusM
            color: Theme.offline
        }
    }

    // Made while asked: a page that never asks builds none of it.
    Loader {
        anchors.fill: parent
        active: threads.deleteQuestion.length > 0
        // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
        // qmllint disable unqualified
        sourceComponent: PageCover {
            objectName: "threadsDeleteDialog"
            shown: true
            Rectangle {
                anchors.fill: parent
                color: Theme.backdrop
                opacity: 0.5
                Tap {
                    onTapped: threads.cancelDelete()
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
                height: ask.implicitHeight + 2 * Theme.spacingL
                radius: Theme.radiusL
                color: Theme.surface
                Tap {}  // the card's blank parts keep their presses from the backdrop
                Column {
                    id: ask
                    anchors.fill: parent
                    anchors.margins: Theme.spacingL
                    spacing: Theme.spacingM
                    AppText {
                        text: "Delete conversation"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTitle
                        font.weight: Font.Bold
                        color: Theme.textPrimary
                    }
                    AppText {
                        objectName: "threadsDeleteText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: threads.deleteQuestion
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                    }
                    Row {
                        spacing: Theme.spacingS
                        AppButton {
                            objectName: "threadsDeleteCancel"
                            kind: "secondary"
                            text: "Cancel"
                            onTapped: threads.cancelDelete()
                        }
                        AppButton {
                            objectName: "threadsDeleteConfirm"
                            kind: "danger"
                            text: "Delete"
                            onTapped: threads.confirmDelete()
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
