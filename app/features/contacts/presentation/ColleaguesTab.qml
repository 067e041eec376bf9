// The COLLEAGUES tab: a spinner while the list loads, the connection error with "Retry", the
// empty message (with "Reset filters" while filters are on) or one row per colleague with
// live presence. Scrolling reports the position so the face can page further colleagues in; a
// pull past the top loads them afresh.
// Signal: resetTapped.
import QtQuick
import Vennari.Kit
import Vennari.Contacts

Item {
    id: tab
    objectName: "colleaguesTab"
    signal resetTapped

    ColleagueList {
        id: colleagues
        tabShown: tab.visible
    }

    Spinner {
        objectName: "colleagueListSpinner"
        visible: colleagues.status === ListStatus.Loading
        anchors.centerIn: parent
        size: 32
    }
    Column {
        objectName: "colleagueListError"
        visible: colleagues.status === ListStatus.Error
        anchors.centerIn: parent
        spacing: Theme.spacingL
        AppText {
            objectName: "colleagueListErrorText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Couldn’t connect. Retrying..."
            Accessible.name: "Empty list text"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            color: Theme.textPrimary
        }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        AppButton {
            objectName: "colleagueListRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            onTapped: colleagues.retry()
        }
    }
    Column {
        objectName: "colleagueListEmpty"
        visible: colleagues.status === ListStatus.Empty
        anchors.centerIn: parent
        spacing: Theme.spacingL
        EmptyState {
            objectName: "colleagueListEmptyState"
            icon: "contacts"
            title: colleagues.emptyText
            hint: "Please try another search"
        }
        AppButton {
            objectName: "colleagueListReset"
            visible: colleagues.showReset
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Reset filters"
            onTapped: tab.resetTapped()
        }
    }
    ListView {
        objectName: "colleagueListView"
        visible: colleagues.status === ListStatus.List
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingL
        anchors.rightMargin: Theme.spacingL
        clip: true
        spacing: Theme.spacingXs
        model: colleagues.model
        // A pull past the top loads the colleagues afresh.
        onDragEnded: if (contentY - originY < -80)
            colleagues.refresh()
        onContentYChanged: colleagues.scrolled(contentY - originY, Math.max(0, contentHeight - height))
        delegate: ColleagueRow {
            width: ListView.view.width
            // qmllint disable unqualified
            onOpened: key => colleagues.open(key)
            onCalled: key => colleagues.call(key)
            onVoicemailed: key => colleagues.callVoicemail(key)
            // qmllint enable unqualified
        }
    }
}
