// The conversation page: the header (back, the title with the number under it, delete), the
// message list (newest at the bottom, a spinner while the first rows load, the error view when
// nothing could be loaded), the composer with its counter and send, the selection bar while
// messages are selected; over it the 160-character warning, a message's context menu, the
// add-contact sheet with its CRM sheet, the delete questions and the error bar. Everything
// shown comes from the Conversation face, which opens the route's conversation or new message.
import QtQuick
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: page
    objectName: "messagesPage"
    color: Theme.surface
    focus: true
    // Where the header, the "To" field and the search bar end: a card over the window starts
    // below them.
    readonly property real controlsBottom: searchBar.y + searchBar.height

    // How long the message area takes to cross-fade from one view to the next.
    readonly property int crossFade: Theme.durationAreaCrossFade

    // Escape and Alt+Left, wherever the focus is: an open menu or question goes first, then the
    // selection, then the page, as the back arrow.
    BackKeys {
        enabled: page.visible && page.enabled
        onActivated: conversation.escapePressed()
    }

    function focusComposer() {
        if (page.activeFocus && composer.visible && composer.enabled)
            input.forceActiveFocus();
    }

    // The pick empties the suggestion list, and the tapped row with it: it goes last.
    function chooseSuggestion(key: string) {
        recipient.typedInput.text = "";
        input.forceActiveFocus();
        conversation.pickSuggestion(key);
    }

    // While the emoji picker is open, a tap on the page where nothing else takes it (the
    // header's or the composer's blank parts) closes it; the list has its own below.
    MouseArea {
        objectName: "messagesEmojiDismissPage"
        enabled: conversation.emojiPickerOpen
        anchors.fill: parent
        onClicked: conversation.closeEmojiPicker()
    }

    Conversation {
        id: conversation
        // After the list has taken the new rows in.
        onScrollToNewest: Qt.callLater(list.showNewest)
        onJumpToNewest: Qt.callLater(list.positionViewAtBeginning)
        onScrollToRow: row => Qt.callLater(list.showRow, row)
    }

    ConversationHeader {
        id: header
        conversation: conversation
        searchInput: searchInput
    }

    // The conversation's search: it grows in under the header while open.
    Rectangle {
        id: searchBar
        objectName: "messagesSearchBar"
        visible: height > 0
        anchors.top: recipient.bottom
        width: parent.width
        height: conversation.searchOpen ? 52 : 0
        clip: true
        color: Theme.surface
        Behavior on height {
            // qmllint disable
            NumberAnimation {
                duration: Theme.durationSearchOpen
                easing.type: Easing.OutCubic
            }
            // qmllint enable
        }
        Rectangle {
            x: Theme.spacingM
            y: Theme.spacingS
            width: parent.width - 2 * Theme.spacingM
            height: 36
            radius: 10
            color: Theme.bubbleRead
            opacity: conversation.searchOpen ? 1 : 0
            Behavior on opacity {
                NumberAnimation {
                    duration: Theme.durationSearchFade
                }
            }
            TextInput {
                id: searchInput
                objectName: "messagesSearchInput"
                Accessible.role: Accessible.EditableText
                Accessible.name: "Search"
                x: Theme.spacingM
                width: parent.width - 2 * Theme.spacingM - Theme.tapArea
                height: parent.height
                verticalAlignment: TextInput.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
                onTextEdited: conversation.searchEdited(text)
                // Closed another way (Escape): the bar opens empty next time, and what is typed
                // next goes to the composer (or nowhere while it is hidden), not to this field.
                readonly property bool open: conversation.searchOpen
                onOpenChanged: {
                    if (open)
                        return;
                    text = "";
                    if (!activeFocus)
                        return;
                    page.forceActiveFocus();
                    // The composer comes back once the page's state has settled.
                    Qt.callLater(page.focusComposer);
                }
                // A conversation opened on a search starts from its text.
                readonly property string held: conversation.searchQuery
                onHeldChanged: {
                    if (held.length > 0 && text.trim() !== held)
                        text = held;
                }
                AppText {
                    visible: searchInput.text.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Search"
                    font: searchInput.font
                    color: Theme.textSecondary
                }
            }
            Item {
                objectName: "messagesSearchClose"
                Accessible.role: Accessible.Button
                Accessible.name: "Close search"
                anchors.right: parent.right
                width: Theme.tapArea
                height: parent.height
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    width: 16
                    height: 16
                    color: Theme.textSecondary
                }
                Tap {
                    onTapped: {
                        searchInput.text = "";
                        conversation.closeSearch();
                    }
                }
            }
        }
    }

    ConversationRecipientField {
        id: recipient
        conversation: conversation
        header: header
        input: input
    }

    Item {
        id: area
        anchors.top: searchBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: searchCount.visible ? searchCount.top : composer.visible ? composer.top : selectionBar.visible ? selectionBar.top : parent.bottom

        // What the area shows (its key) cross-fades when it changes: the newcomer eases in while
        // the one leaving eases out. The list keeps one view for every conversation it shows, so
        // another thread, or a first message, fades the list in afresh.
        readonly property string shownKey: conversation.areaKey
        // What the area showed before the key changed: a list after a list fades in afresh.
        property int lastStatus: ListStatus.None
        Component.onCompleted: lastStatus = conversation.status
        onShownKeyChanged: {
            if (lastStatus === ListStatus.List && conversation.status === ListStatus.List)
                listFadeIn.restart();
            lastStatus = conversation.status;
        }
        Item {
            id: loadingLayer
            objectName: "messagesLoadingLayer"
            anchors.fill: parent
            readonly property bool current: conversation.status === ListStatus.Loading
            opacity: current ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation {
                    duration: page.crossFade
                    // qmllint disable
                    easing.type: loadingLayer.current ? Easing.OutQuad : Easing.InQuad
                    // qmllint enable
                }
            }
            Spinner {
                objectName: "messagesSpinner"
                anchors.centerIn: parent
                size: 32
            }
        }
        Item {
            id: errorLayer
            objectName: "messagesErrorLayer"
            anchors.fill: parent
            readonly property bool current: conversation.status === ListStatus.Error
            opacity: current ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation {
                    duration: page.crossFade
                    // qmllint disable
                    easing.type: errorLayer.current ? Easing.OutQuad : Easing.InQuad
                    // qmllint enable
                }
            }
            Column {
                objectName: "messagesErrorView"
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: Theme.spacingL
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "warning"
                    width: 48
                    height: 48
                    color: Theme.textDisabled
                }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: conversation.errorText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }
        }
        Item {
            id: listLayer
            objectName: "messagesListLayer"
            anchors.fill: parent
            readonly property bool current: conversation.status === ListStatus.List
            // Coming and going against the other views, and fading in afresh on its own.
            property real shown: current ? 1 : 0
            property real renewed: 1
            opacity: shown * renewed
            visible: opacity > 0
            Behavior on shown {
                NumberAnimation {
                    duration: page.crossFade
                    // qmllint disable
                    easing.type: listLayer.current ? Easing.OutQuad : Easing.InQuad
                    // qmllint enable
                }
            }
            NumberAnimation {
                id: listFadeIn
                objectName: "messagesListFadeIn"
                target: listLayer
                property: "renewed"
                from: 0
                to: 1
                duration: page.crossFade
                // qmllint disable
                easing.type: Easing.OutQuad
                // qmllint enable
            }
            EmptyState {
                objectName: "messagesNoResults"
                visible: conversation.noResults
                anchors.centerIn: parent
                icon: "search"
                title: "No results found"
            }
            ListView {
                id: list
                objectName: "messagesList"
                visible: !conversation.noResults
                // The newest message, moved to briefly so the eye follows it.
                function showNewest() {
                    if (count === 0)
                        return;
                    newest.from = contentY;
                    positionViewAtBeginning();
                    newest.to = contentY;
                    if (newest.from !== newest.to)
                        newest.restart();
                }
                // A row brought to the middle of the view (a link's message, a search hit).
                function showRow(row: int) {
                    if (row >= 0 && row < count)
                        positionViewAtIndex(row, ListView.Center);
                }
                NumberAnimation {
                    id: newest
                    target: list
                    property: "contentY"
                    duration: Theme.durationScrollNewest
                    // qmllint disable
                    easing.type: Easing.OutQuad
                    // qmllint enable
                    // Rows laid out meanwhile may have moved the end: it lands on the newest one.
                    onFinished: list.positionViewAtBeginning()
                }
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingS
                anchors.rightMargin: Theme.spacingS
                clip: true
                verticalLayoutDirection: ListView.BottomToTop
                model: conversation.model
                delegate: MessageRow {
                    width: ListView.view.width
                    // qmllint disable unqualified
                    selecting: conversation.mode === Conversation.Selection
                    face: conversation
                    onTapped: key => conversation.tapped(key)
                    onMenuAsked: (key, where) => {
                        const place = page.mapFromItem(null, where.x, where.y);
                        menu.anchorX = place.x;
                        menu.anchorY = place.y;
                        menu.anchorWidth = where.width;
                        menu.anchorHeight = where.height;
                        conversation.openMenu(key);
                    }
                    onResendAsked: key => conversation.resend(key)
                    onReactionAsked: (key, index, where) => {
                        const place = page.mapFromItem(null, where.x, where.y);
                        attribution.badgeX = place.x;
                        attribution.badgeY = place.y;
                        attribution.badgeWidth = where.width;
                        attribution.badgeHeight = where.height;
                        conversation.reactionTapped(key, index);
                    }
                    onLoadMoreAsked: conversation.loadMore()
                    // qmllint enable unqualified
                }
            }
        }
        // While the emoji picker is open, a tap on the conversation only closes it.
        MouseArea {
            objectName: "messagesEmojiDismiss"
            visible: conversation.emojiPickerOpen
            anchors.fill: parent
            onClicked: conversation.closeEmojiPicker()
        }
    }

    ConversationEarlierCard {
        conversation: conversation
        area: area
    }
    ConversationEarlierBanner {
        conversation: conversation
        area: area
    }
    ConversationDifferentContact {
        conversation: conversation
    }

    ConversationSearchCount {
        id: searchCount
        conversation: conversation
    }

    Rectangle {
        id: composer
        objectName: "messagesComposer"
        visible: conversation.showComposer
        // Kept in place, unseen and untouchable, while the search bar is open and empty.
        opacity: conversation.composerFaded ? 0 : 1
        enabled: !conversation.composerFaded
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: emojiPanel.visible ? emojiPanel.top : parent.bottom
        height: Math.min(input.contentHeight, 4 * 20) + 2 * Theme.spacingM + tools.height
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Flickable {
            id: inputScroll
            x: Theme.spacingL
            y: Theme.spacingM
            width: parent.width - 2 * Theme.spacingL
            height: Math.min(input.contentHeight, 4 * 20)
            contentHeight: input.contentHeight
            clip: true
            TextEdit {
                id: input
                objectName: "messagesInput"
                Accessible.role: Accessible.EditableText
                Accessible.name: "inputMessage"
                width: inputScroll.width
                wrapMode: TextEdit.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
                selectByMouse: true
                focus: true
                onTextChanged: conversation.textEdited(text)
                // A new conversation opened with a text starts from it, typing going on after it.
                readonly property string offeredDraft: conversation.draft
                function takeDraft() {
                    if (offeredDraft.length === 0)
                        return;
                    input.text = offeredDraft;
                    input.cursorPosition = input.length;
                }
                onOfferedDraftChanged: takeDraft()
                Component.onCompleted: takeDraft()
                // qmllint disable
                onCursorRectangleChanged: {
                    if (cursorRectangle.y + cursorRectangle.height > inputScroll.contentY + inputScroll.height)
                        inputScroll.contentY = cursorRectangle.y + cursorRectangle.height - inputScroll.height;
                    else if (cursorRectangle.y < inputScroll.contentY)
                        inputScroll.contentY = cursorRectangle.y;
                }
                // qmllint enable
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier) {
                        input.remove(input.selectionStart, input.selectionEnd);
                        input.insert(input.cursorPosition, "\n");
                    } else if (conversation.send(input.text)) {
                        input.text = "";
                    }
                    event.accepted = true;
                }
                Keys.onEnterPressed: event => {
                    if (conversation.send(input.text))
                        input.text = "";
                    event.accepted = true;
                }
                AppText {
                    visible: input.text.length === 0
                    text: "Your message"
                    font: input.font
                    color: Theme.textSecondary
                }
            }
        }
        Item {
            id: tools
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingXs
            x: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            height: 36
            AppText {
                objectName: "messagesCounter"
                anchors.verticalCenter: parent.verticalCenter
                text: conversation.counter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
            Rectangle {
                objectName: "messagesEmojiButton"
                Accessible.role: Accessible.Button
                Accessible.name: "Emoji"
                anchors.right: sendButton.left
                width: 36
                height: 36
                radius: Theme.radiusM
                color: emojiHover.hovered ? Theme.bubbleSelected : "transparent"
                Icon {
                    anchors.centerIn: parent
                    name: "mood"
                    width: 20
                    height: 20
                    color: conversation.emojiPickerOpen ? Theme.brand : Theme.textPrimary
                }
                // qmllint disable
                HoverHandler {
                    id: emojiHover
                    cursorShape: Qt.PointingHandCursor
                }
                // qmllint enable
                Tap {
                    onTapped: conversation.toggleEmojiPicker()
                }
            }
            Rectangle {
                id: sendButton
                objectName: "messagesSend"
                Accessible.role: Accessible.Button
                Accessible.name: "btnSendMessage"
                anchors.right: parent.right
                width: 36
                height: 36
                radius: Theme.radiusM
                color: sendHover.hovered && conversation.canSend ? Theme.bubbleSelected : "transparent"
                Icon {
                    anchors.centerIn: parent
                    name: "send"
                    width: 20
                    height: 20
                    color: conversation.canSend ? Theme.brand : Theme.textDisabled
                }
                // qmllint disable
                HoverHandler {
                    id: sendHover
                    cursorShape: conversation.canSend ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                // qmllint enable
                Tap {
                    onTapped: {
                        if (conversation.send(input.text))
                            input.text = "";
                    }
                }
            }
        }
    }

    // Below the composer while open; a pick goes in at the composer's cursor.
    EmojiPickerPanel {
        id: emojiPanel
        visible: conversation.emojiPickerOpen
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: visible ? page.height / 2 : 0
        onPicked: emoji => {
            input.remove(input.selectionStart, input.selectionEnd);
            input.insert(input.cursorPosition, emoji);
            if (!input.activeFocus)
                input.forceActiveFocus();
        }
        onErased: {
            if (input.selectionStart !== input.selectionEnd) {
                input.remove(input.selectionStart, input.selectionEnd);
                return;
            }
            const from = eraseFrom(input.text, input.cursorPosition);
            if (from < input.cursorPosition)
                input.remove(from, input.cursorPosition);
        }
    }

    ConversationSelectionBar {
        id: selectionBar
        conversation: conversation
    }

    ConversationLimitWarning {
        conversation: conversation
    }

    ConversationMessageMenu {
        id: menu
        conversation: conversation
        page: page
    }

    ConversationReactionCard {
        id: attribution
        conversation: conversation
    }

    ConversationThreadQuestion {
        conversation: conversation
    }

    // The contacts found for the typed text, under the "To" field.
    // qmllint disable unqualified
    Rectangle {
        objectName: "messagesSuggestions"
        visible: conversation.mode === Conversation.NewMessage && !conversation.recipientChosen && suggestionRows.count > 0
        anchors.top: recipient.bottom
        width: parent.width
        height: Math.min(suggestionColumn.implicitHeight, page.height - recipient.y - recipient.height)
        color: Theme.surface
        clip: true
        Flickable {
            anchors.fill: parent
            contentHeight: suggestionColumn.implicitHeight
            Column {
                id: suggestionColumn
                width: parent.width
                Repeater {
                    id: suggestionRows
                    model: conversation.suggestions
                    delegate: Rectangle {
                        id: suggestion
                        required property string key
                        required property string title
                        required property string number
                        required property string label
                        required property string initials
                        objectName: "messagesSuggestion_" + key
                        Accessible.role: Accessible.Button
                        Accessible.name: title
                        width: suggestionColumn.width
                        height: 64
                        color: suggestionHover.hovered ? Theme.surfaceMuted : Theme.surface
                        Avatar {
                            id: suggestionAvatar
                            x: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            initials: suggestion.initials
                            size: 42
                        }
                        Column {
                            anchors.left: suggestionAvatar.right
                            anchors.leftMargin: Theme.spacingM
                            anchors.right: chevron.left
                            anchors.verticalCenter: parent.verticalCenter
                            AppText {
                                objectName: "messagesSuggestionTitle_" + suggestion.key
                                width: parent.width
                                text: suggestion.title
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            AppText {
                                visible: text.length > 0
                                text: suggestion.number
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textSecondary
                            }
                            AppText {
                                visible: text.length > 0
                                text: suggestion.label
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                                color: Theme.textDisabled
                            }
                        }
                        Icon {
                            id: chevron
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron"
                            rotation: -90
                            width: 16
                            height: 16
                            color: Theme.textSecondary
                        }
                        Tap {
                            onTapped: page.chooseSuggestion(suggestion.key)
                        }
                        // qmllint disable
                        HoverHandler {
                            id: suggestionHover
                            cursorShape: Qt.PointingHandCursor
                        }
                        // qmllint enable
                        // qmllint disable unqualified
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    AppText {
        id: errorBar
        objectName: "messagesError"
        visible: text.length > 0
        text: conversation.notice
        width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingL)
        anchors.top: area.top
        anchors.topMargin: Theme.spacingM
        anchors.horizontalCenter: parent.horizontalCenter
        padding: Theme.spacingM
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textOnBrand
        Rectangle {
            z: -1
            anchors.fill: parent
            radius: Theme.radiusL
            color: Theme.offline
        }
    }

    ConversationAddContactSheet {
        conversation: conversation
    }

    ConversationCrmSheet {
        conversation: conversation
    }

    ConversationDialog {
        conversation: conversation
    }
}
