// The conversation page: the header (back, the title with the number under it, delete), the
// message list (newest at the bottom, a spinner while the first rows load, the error view when
// nothing could be loaded), the composer with its counter and send, the selection bar while
// messages are selected; over it the 160-character warning, a message's context menu, the
// add-contact sheet with its CRM sheet, the delete questions and the error bar. Everything
// shown comes from the Conversation face, which opens the route's conversation or new message.
import QtQuick
import QtQuick.Controls
import Vennari.Kit
import Vennari.Messages

Rectangle {
    id: page
    objectName: "messagesPage"
    color: Theme.surface
    focus: true

    // How long the message area takes to cross-fade from one view to the next.
    readonly property int crossFade: 320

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
        recipientInput.text = "";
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

    Rectangle {
        id: header
        objectName: "messagesHeader"
        width: parent.width
        height: 64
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
            id: back
            objectName: "messagesBack"
            x: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            onTapped: conversation.back()
        }
        // The title chip: the party's avatar, name and number (or company); a tap opens the
        // conversation's contact when it has one.
        Item {
            id: titleChip
            objectName: "messagesTitleChip"
            visible: conversation.mode !== Conversation.Selection
            Accessible.role: conversation.titleOpensContact ? Accessible.Button : Accessible.StaticText
            Accessible.name: conversation.title
            anchors.left: back.right
            anchors.right: deleteConversation.left
            anchors.margins: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            height: 44
            Tap {
                enabled: conversation.titleOpensContact
                onTapped: conversation.openContact()
            }
            // qmllint disable
            HoverHandler {
                enabled: conversation.titleOpensContact
                cursorShape: Qt.PointingHandCursor
            }
            // qmllint enable
        }
        Avatar {
            id: titleAvatar
            objectName: "messagesTitleAvatar"
            visible: titleChip.visible && conversation.titleInitials.length > 0
            anchors.left: titleChip.left
            anchors.verticalCenter: parent.verticalCenter
            initials: conversation.titleInitials
            size: 36
            tint: Theme.brandSoft
        }
        Column {
            visible: titleChip.visible
            anchors.left: titleAvatar.visible ? titleAvatar.right : titleChip.left
            anchors.leftMargin: titleAvatar.visible ? Theme.spacingS : 0
            anchors.right: titleChip.right
            anchors.verticalCenter: parent.verticalCenter
            AppText {
                objectName: "messagesTitle"
                Accessible.name: "textMessageThreadTitle"
                width: parent.width
                text: conversation.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Bold
                color: Theme.textOnBrand
            }
            AppText {
                objectName: "messagesSubtitle"
                visible: text.length > 0
                width: parent.width
                text: conversation.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textOnBrand
            }
        }
        // Call, Search and Delete, on a bar of their own at the right.
        Rectangle {
            id: deleteConversation
            objectName: "messagesHeaderActions"
            visible: conversation.mode === Conversation.Conversation
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? actionRow.implicitWidth : 0
            height: 32
            radius: 12
            color: Theme.borderDark
            Row {
                id: actionRow
                HeaderAction {
                    objectName: "messagesCall"
                    visible: conversation.callShown
                    enabled: conversation.callEnabled
                    icon: "phone"
                    tip: conversation.callTooltip
                    onTapped: conversation.callTapped()
                }
                Rectangle {
                    visible: conversation.callShown
                    width: 1
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.borderDark
                }
                HeaderAction {
                    objectName: "messagesAddContact"
                    visible: conversation.addContactShown
                    icon: "add"
                    tip: "Add contact"
                    onTapped: conversation.askAddContact()
                }
                Rectangle {
                    visible: conversation.addContactShown
                    width: 1
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.borderDark
                }
                HeaderAction {
                    objectName: "messagesSearchToggle"
                    icon: conversation.searchOpen ? "close" : "search"
                    tip: "Search"
                    onTapped: {
                        conversation.toggleSearch();
                        if (conversation.searchOpen)
                            searchInput.forceActiveFocus();
                        else
                            searchInput.text = "";
                    }
                }
                Rectangle {
                    width: 1
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.borderDark
                }
                HeaderAction {
                    objectName: "messagesDeleteConversation"
                    icon: "delete"
                    tip: "Delete conversation"
                    iconColor: Theme.deleteOnBrand
                    hoverColor: Theme.deleteOnBrandHover
                    onTapped: conversation.askDeleteConversation()
                }
            }
        }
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
                duration: 250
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
                    duration: 200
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

    // A new message's "To" field: a whole number typed and entered becomes the recipient. It
    // opens and closes from the top, and grows and shrinks with what it holds.
    Rectangle {
        id: recipient
        objectName: "messagesRecipient"
        readonly property bool shown: conversation.mode === Conversation.NewMessage
        visible: height > 0
        anchors.top: header.bottom
        width: parent.width
        height: shown ? 56 + (recipientError.visible ? recipientError.height : 0) : 0
        clip: true
        color: Theme.surface
        Behavior on height {
            NumberAnimation {
                duration: Theme.durationPanel
                // qmllint disable
                easing.type: Easing.OutCubic
                // qmllint enable
            }
        }
        AppText {
            id: toLabel
            x: Theme.spacingL
            y: 0
            height: 56
            verticalAlignment: Text.AlignVCenter
            text: "To"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        TextInput {
            id: recipientInput
            objectName: "messagesRecipientInput"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Contact or specific number"
            visible: !conversation.recipientChosen
            anchors.left: toLabel.right
            anchors.leftMargin: Theme.spacingM
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL + (typedClear.visible ? Theme.tapArea : 0) + (recipientSearching.visible ? 26 : 0)
            y: 0
            height: 56
            verticalAlignment: TextInput.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
            onTextEdited: conversation.recipientTyped(text)
            onAccepted: {
                if (conversation.chooseNumber(text)) {
                    text = "";
                    input.forceActiveFocus();
                }
            }
            // Leaving the field with a whole number typed makes it the recipient too; any other
            // text stays as typed.
            onActiveFocusChanged: {
                if (!activeFocus && visible && text.length > 0 && conversation.commitTypedNumber(text))
                    text = "";
            }
            AppText {
                visible: recipientInput.text.length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: "Contact or specific number"
                font: recipientInput.font
                color: Theme.textSecondary
            }
        }
        Rectangle {
            objectName: "messagesRecipientChip"
            visible: conversation.recipientChosen
            anchors.left: toLabel.right
            anchors.leftMargin: Theme.spacingM
            y: Theme.spacingS
            width: Math.min(chipText.implicitWidth + Theme.tapArea + Theme.spacingM, parent.width - x - Theme.spacingL)
            height: 40
            radius: 20
            color: Theme.bubbleRead
            Column {
                id: chipText
                x: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    objectName: "messagesRecipientTitle"
                    text: conversation.recipientTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                AppText {
                    visible: text.length > 0
                    text: conversation.recipientSubtitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Item {
                objectName: "messagesRecipientClear"
                Accessible.role: Accessible.Button
                Accessible.name: "Clear"
                anchors.right: parent.right
                width: Theme.tapArea
                height: parent.height
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    width: 16
                    height: 16
                }
                Tap {
                    onTapped: conversation.clearRecipient()
                }
            }
        }
        // Empties the typed text and drops the recipient.
        Item {
            id: typedClear
            objectName: "messagesRecipientTextClear"
            Accessible.role: Accessible.Button
            Accessible.name: "Clear"
            visible: !conversation.recipientChosen && recipientInput.text.length > 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingS
            y: 0
            width: Theme.tapArea
            height: 56
            Icon {
                anchors.centerIn: parent
                name: "close"
                width: 16
                height: 16
                color: Theme.textSecondary
            }
            Tap {
                onTapped: {
                    recipientInput.text = "";
                    conversation.recipientTyped("");
                    conversation.clearRecipient();
                }
            }
            // qmllint disable
            HoverHandler {
                id: typedClearHover
                cursorShape: Qt.PointingHandCursor
            }
            // qmllint enable
            ToolTip.visible: typedClearHover.hovered
            ToolTip.delay: 300
            ToolTip.text: "Clear"
        }
        Spinner {
            id: recipientSearching
            objectName: "messagesRecipientSearching"
            visible: conversation.searchingContacts && !conversation.recipientChosen
            anchors.right: typedClear.visible ? typedClear.left : parent.right
            anchors.rightMargin: typedClear.visible ? 0 : Theme.spacingL
            y: (56 - height) / 2
            size: 18
        }
        AppText {
            id: recipientError
            objectName: "messagesRecipientError"
            visible: text.length > 0 && !conversation.recipientChosen
            x: toLabel.x
            y: 48
            text: conversation.recipientError
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.failure
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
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
        property string lastKey: shownKey
        onShownKeyChanged: {
            if (lastKey.startsWith("msg-area-list-") && shownKey.startsWith("msg-area-list-"))
                listFadeIn.restart();
            lastKey = shownKey;
        }
        Item {
            id: loadingLayer
            objectName: "messagesLoadingLayer"
            anchors.fill: parent
            readonly property bool current: area.shownKey === "msg-area-loading"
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
            readonly property bool current: area.shownKey === "msg-area-error"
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
            readonly property bool current: area.shownKey.startsWith("msg-area-list-")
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
                    duration: 50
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

    // While a new message turns into the number's earlier conversation: the card, then the
    // banner once it has loaded. Neither takes input.
    Rectangle {
        objectName: "messagesPreviousLoading"
        // The question which of the number's conversations to open stands for it.
        visible: opacity > 0 && !conversation.askingThread
        opacity: conversation.previousLoading ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 240
                // qmllint disable
                easing.type: Easing.InOutQuad
                // qmllint enable
            }
        }
        anchors.centerIn: area
        width: area.width - 64
        height: loadingColumn.implicitHeight + 2 * Theme.spacingXl
        radius: 16
        color: Theme.cueCard
        Column {
            id: loadingColumn
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingL
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Loading previous conversation to this number"
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Medium
                color: Theme.textOnDark
            }
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 26
                color: Theme.textOnDark
            }
        }
    }
    Rectangle {
        objectName: "messagesPreviousLoaded"
        visible: opacity > 0
        opacity: conversation.previousLoaded ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 220
            }
        }
        anchors.horizontalCenter: area.horizontalCenter
        y: area.y + (conversation.previousLoaded ? 12 : -1.8 * height)
        Behavior on y {
            NumberAnimation {
                duration: 320
                // qmllint disable
                easing.type: Easing.OutCubic
                // qmllint enable
            }
        }
        width: Math.min(420, area.width - 32)
        height: 44
        radius: 24
        color: Theme.brand
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingS
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "refresh"
                width: 18
                height: 18
                color: Theme.textOnBrand
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Previous conversation to this number loaded"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.textOnBrand
            }
        }
    }
    // The number belongs to another contact's conversation than the one picked: said for 3 s,
    // with that conversation's contact.
    Rectangle {
        objectName: "messagesDifferentContact"
        visible: conversation.differentContact
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height - height - Math.max(80, parent.height / 2 - 120)
        width: parent.width - 48
        height: differentColumn.implicitHeight + 2 * Theme.spacingL
        radius: 16
        color: Theme.cueCard
        Column {
            id: differentColumn
            x: Theme.spacingL
            y: Theme.spacingL
            width: parent.width - 2 * Theme.spacingL
            spacing: Theme.spacingM
            Row {
                width: parent.width
                spacing: Theme.spacingS
                Icon {
                    id: differentIcon
                    name: "info"
                    width: 20
                    height: 20
                    color: Theme.textOnDark
                }
                AppText {
                    width: parent.width - differentIcon.width - Theme.spacingS
                    wrapMode: Text.Wrap
                    text: "Message to this number is different than what is selected"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textOnDark
                }
            }
            Rectangle {
                objectName: "messagesDifferentContactChip"
                width: parent.width
                height: 54
                radius: 12
                color: Theme.surface
                Avatar {
                    id: differentAvatar
                    x: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    initials: conversation.differentInitials
                    size: 38
                }
                Column {
                    anchors.left: differentAvatar.right
                    anchors.leftMargin: Theme.spacingS
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    AppText {
                        objectName: "messagesDifferentContactName"
                        width: parent.width
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: conversation.differentName
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    AppText {
                        visible: text.length > 0
                        width: parent.width
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: conversation.differentNumber
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                }
            }
        }
    }

    // The number of hits of the search; the bar stays, empty, while there are none.
    Rectangle {
        id: searchCount
        objectName: "messagesSearchCount"
        visible: conversation.searchCountShown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 40
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        Row {
            x: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingS
            opacity: conversation.searchCount.length > 0 ? 1 : 0
            Behavior on opacity {
                NumberAnimation {
                    duration: 220
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                width: 14
                height: 14
                color: Theme.textSecondary
            }
            AppText {
                objectName: "messagesSearchCountText"
                anchors.verticalCenter: parent.verticalCenter
                text: conversation.searchCount
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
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
                // A new conversation opened with a text starts from it.
                readonly property string offeredDraft: conversation.draft
                onOfferedDraftChanged: {
                    if (offeredDraft.length > 0)
                        input.text = offeredDraft;
                }
                Component.onCompleted: {
                    if (offeredDraft.length > 0)
                        input.text = offeredDraft;
                }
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

    Rectangle {
        id: selectionBar
        objectName: "messagesSelectionBar"
        visible: conversation.mode === Conversation.Selection
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 56
        color: Theme.surface
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }
        AppButton {
            objectName: "messagesSelectionCancel"
            x: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            kind: "secondary"
            text: "Cancel"
            onTapped: conversation.clearSelection()
        }
        AppText {
            objectName: "messagesSelectionCount"
            anchors.centerIn: parent
            text: conversation.selectedText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Rectangle {
            objectName: "messagesSelectionDelete"
            Accessible.role: Accessible.Button
            Accessible.name: "Delete selected messages"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: Theme.radiusM
            color: "transparent"
            Icon {
                anchors.centerIn: parent
                name: "delete"
                width: 22
                height: 22
                color: Theme.failure
            }
            Tap {
                onTapped: conversation.askDeleteSelected()
            }
        }
    }

    // The 160-character warning; it never stops typing or sending.
    Rectangle {
        objectName: "messagesLimitWarning"
        visible: conversation.limitWarning
        x: 14
        y: 60
        width: parent.width - 28
        height: 64
        radius: Theme.radiusS
        color: Theme.surface
        border.color: Theme.border
        Tap {}  // the banner takes every press inside it: nothing beneath reacts
        Row {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingM
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "warning"
                width: 24
                height: 24
                color: Theme.limitWarningIcon
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    text: "Warning"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    color: Theme.limitWarning
                }
                AppText {
                    text: "You have exceeded 160 character limit"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
            }
        }
        Item {
            objectName: "messagesLimitWarningClose"
            Accessible.role: Accessible.Button
            Accessible.name: "Close warning"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.tapArea
            height: Theme.tapArea
            Icon {
                anchors.centerIn: parent
                name: "close"
                width: 20
                height: 20
            }
            Tap {
                onTapped: conversation.closeLimitWarning()
            }
        }
    }

    // A message's context menu: the reaction bar and the actions beside the message. Its
    // delegates read the page's face.
    // qmllint disable unqualified
    Item {
        id: menu
        objectName: "messagesMenu"
        visible: conversation.menuKey.length > 0
        anchors.fill: parent
        // Where the message's bubble is, in the page's coordinates.
        property real anchorX: 0
        property real anchorY: 0
        property real anchorWidth: 0
        property real anchorHeight: 0
        readonly property bool roomAbove: anchorY >= 56
        readonly property bool roomBelow: page.height - (anchorY + anchorHeight) >= 228
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.25
            Tap {
                onTapped: conversation.backdropTapped()
            }
        }
        // The message's bubble, kept in place over the veil; a tap on it is one on the backdrop.
        Rectangle {
            objectName: "messagesMenuBubble"
            x: menu.anchorX
            y: menu.anchorY
            width: menu.anchorWidth
            height: Math.max(menu.anchorHeight, bubbleCopy.implicitHeight + 2 * Theme.spacingS)
            radius: 18
            color: conversation.menuOwn ? Theme.brand : Theme.bubbleRead
            Tap {
                onTapped: conversation.backdropTapped()
            }
            Column {
                id: bubbleCopy
                x: Theme.spacingM
                y: Theme.spacingS
                width: parent.width - 2 * Theme.spacingM
                spacing: 2
                AppText {
                    width: parent.width
                    horizontalAlignment: conversation.menuOwn ? Text.AlignRight : Text.AlignLeft
                    text: conversation.menuText
                    wrapMode: Text.Wrap
                    lineHeight: 24
                    lineHeightMode: Text.FixedHeight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: conversation.menuOwn ? Theme.textOnBrand : Theme.bubbleText
                }
                AppText {
                    width: parent.width
                    horizontalAlignment: conversation.menuOwn ? Text.AlignRight : Text.AlignLeft
                    text: conversation.menuTime
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTileLabel
                    color: conversation.menuOwn ? Theme.bubbleStatusOwn : Theme.bubbleStatus
                }
            }
        }
        Rectangle {
            id: emojiBar
            objectName: "messagesMenuEmoji"
            width: 328
            height: 48
            radius: 24
            color: Theme.surface
            Tap {}  // the bar's gaps keep their presses from the backdrop
            y: Math.max(8, Math.min(page.height - 56, menu.roomAbove ? (menu.roomBelow ? menu.anchorY - 56 : actions.y - 56) : menu.anchorY + menu.anchorHeight + 8))
            x: Math.max(8, Math.min(page.width - width - 8, conversation.menuOwn ? menu.anchorX + menu.anchorWidth - width : menu.anchorX))
            Row {
                anchors.centerIn: parent
                Repeater {
                    model: conversation.menuEmoji
                    delegate: Rectangle {
                        id: cell
                        required property string modelData
                        required property int index
                        objectName: "messagesMenuEmoji_" + index
                        Accessible.role: Accessible.Button
                        Accessible.name: "React " + modelData
                        width: 40
                        height: 36
                        radius: 18
                        color: modelData === conversation.menuCurrentEmoji ? Theme.bubbleRead : "transparent"
                        AppText {
                            anchors.centerIn: parent
                            text: cell.modelData
                            font.family: Theme.emojiFontFamily
                            font.pixelSize: 24
                        }
                        Tap {
                            onTapped: conversation.react(cell.modelData)
                        }
                    }
                }
            }
        }
        Rectangle {
            id: actions
            objectName: "messagesMenuActions"
            width: 220
            height: actionColumn.implicitHeight
            radius: 14
            color: Theme.menuSurface
            clip: true
            Tap {}  // the menu's gaps keep their presses from the backdrop
            y: Math.max(8, Math.min(page.height - height - 8, menu.roomAbove ? (menu.roomBelow ? menu.anchorY + menu.anchorHeight + 8 : menu.anchorY - height - 8) : emojiBar.y + 56))
            x: Math.max(8, Math.min(page.width - width - 8, conversation.menuOwn ? menu.anchorX + menu.anchorWidth - width : menu.anchorX))
            Column {
                id: actionColumn
                width: parent.width
                Repeater {
                    model: conversation.menuActions
                    delegate: Item {
                        id: action
                        required property string modelData
                        required property int index
                        objectName: "messagesMenuAction_" + modelData
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: modelData
                        width: actionColumn.width
                        height: 44
                        Rectangle {
                            visible: action.index > 0
                            x: 48
                            width: parent.width - 48
                            height: 1
                            color: Theme.border
                        }
                        AppText {
                            x: 48
                            anchors.verticalCenter: parent.verticalCenter
                            text: action.modelData
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontTitle
                            color: action.modelData === "Delete" ? Theme.failure : Theme.textPrimary
                        }
                        Icon {
                            x: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            name: action.modelData === "Delete" ? "delete" : action.modelData === "Copy" ? "notes" : action.modelData === "Mark Unread" ? "messages" : "check"
                            width: 18
                            height: 18
                            color: action.modelData === "Delete" ? Theme.failure : Theme.textPrimary
                        }
                        Tap {
                            onTapped: conversation.chooseAction(action.modelData)
                        }
                    }
                }
            }
        }
    }

    // qmllint enable unqualified

    // Who gave a reaction: a small card beside the tapped badge over a light dim; a tap outside
    // the card closes it.
    Item {
        id: attribution
        objectName: "messagesAttribution"
        visible: conversation.attributionEmoji.length > 0
        anchors.fill: parent
        property real badgeX: 0
        property real badgeY: 0
        property real badgeWidth: 0
        property real badgeHeight: 0
        readonly property real cardTop: badgeY + badgeHeight + 8 + 88 > height - 16 ? badgeY - 88 - 8 : badgeY + badgeHeight + 8
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.15
            Tap {
                onTapped: conversation.closeAttribution()
            }
        }
        Rectangle {
            id: attributionCard
            objectName: "messagesAttributionCard"
            width: 140
            height: attributionColumn.implicitHeight + 24
            x: Math.max(16, Math.min(attribution.width - 140 - 16, attribution.badgeX + attribution.badgeWidth / 2 - 70))
            y: Math.max(16, Math.min(attribution.height - 88 - 16, attribution.cardTop))
            radius: 18
            color: Theme.surface
            border.color: Theme.border
            transformOrigin: Item.Top
            scale: attribution.visible ? 1 : 0.6
            Behavior on scale {
                NumberAnimation {
                    duration: 120
                    // qmllint disable
                    easing.type: Easing.OutBack
                    // qmllint enable
                }
            }
            Tap {}  // a tap on the card itself does nothing
            Column {
                id: attributionColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 36
                    radius: 18
                    color: conversation.attributionMine ? Theme.bubbleUnread : Theme.brand
                    AppText {
                        anchors.centerIn: parent
                        text: conversation.attributionEmoji
                        font.family: Theme.emojiFontFamily
                        font.pixelSize: 20
                    }
                }
                AppText {
                    objectName: "messagesAttributionName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: conversation.attributionName
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
            }
        }
    }

    // More than one conversation has the chosen number: which one opens is the user's call.
    Item {
        objectName: "messagesThreadQuestion"
        visible: conversation.askingThread
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {}  // taps outside the card do nothing
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: which.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            Column {
                id: which
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Which conversation?"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                AppText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "More than one conversation has this number."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                // qmllint disable unqualified
                Repeater {
                    model: conversation.threadChoices
                    delegate: Rectangle {
                        id: choice
                        required property string key
                        required property string title
                        required property string detail
                        objectName: "messagesThreadChoice_" + key
                        Accessible.role: Accessible.Button
                        Accessible.name: title
                        width: which.width
                        height: 52
                        radius: Theme.radiusM
                        color: Theme.bubbleRead
                        Column {
                            x: Theme.spacingM
                            anchors.verticalCenter: parent.verticalCenter
                            AppText {
                                text: choice.title
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            AppText {
                                text: choice.detail
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textSecondary
                            }
                        }
                        Tap {
                            onTapped: conversation.chooseThread(choice.key)
                        }
                    }
                }
                // qmllint enable unqualified
                AppButton {
                    objectName: "messagesThreadQuestionCancel"
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: conversation.clearRecipient()
                }
            }
        }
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

    // How an unknown number is saved: the sheet of the header's Add contact.
    Item {
        objectName: "messagesAddContactSheet"
        visible: conversation.addContactAsked
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {
                onTapped: conversation.cancelAddContact()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: sheetColumn.implicitHeight + 2 * Theme.spacingL
            radius: 20
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            Column {
                id: sheetColumn
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "HOW YOU WANT TO SAVE THIS CONTACT"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                AppButton {
                    objectName: "messagesCreateContact"
                    width: parent.width
                    text: "Create new contact"
                    onTapped: conversation.createContact()
                }
                AppButton {
                    objectName: "messagesAddInCrm"
                    visible: conversation.crmOffered
                    width: parent.width
                    text: "Add contact in CRM"
                    onTapped: conversation.addInCrm()
                }
                AppButton {
                    objectName: "messagesAddContactCancel"
                    width: parent.width
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: conversation.cancelAddContact()
                }
            }
        }
    }

    // "Add contact in CRM": the CRM's kinds of contact, each opening the CRM's form for it in
    // the browser; half the page tall.
    Item {
        objectName: "messagesCrmSheet"
        visible: conversation.crmSheetOpen
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {
                onTapped: conversation.closeCrmSheet()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height / 2
            radius: 20
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            AppText {
                id: crmTitle
                x: Theme.spacingL
                y: Theme.spacingL
                width: parent.width - 2 * Theme.spacingL - crmClose.width
                text: "ADD CONTACT IN CRM"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            BottomSheetCloseButton {
                id: crmClose
                objectName: "messagesCrmClose"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: crmTitle.verticalCenter
                onTapped: conversation.closeCrmSheet()
            }
            Item {
                id: crmBody
                anchors.top: crmTitle.bottom
                anchors.topMargin: Theme.spacingM
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.spacingL
                Spinner {
                    objectName: "messagesCrmLoading"
                    visible: conversation.crmStatus === "loading"
                    anchors.centerIn: parent
                    size: 28
                }
                Column {
                    objectName: "messagesCrmError"
                    visible: conversation.crmStatus === "error"
                    anchors.centerIn: parent
                    width: parent.width - 2 * Theme.spacingXl
                    spacing: Theme.spacingM
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "The CRM's contact types could not be loaded."
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.textPrimary
                    }
                    AppButton {
                        objectName: "messagesCrmRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        kind: "secondary"
                        text: "Try again"
                        onTapped: conversation.retryCrm()
                    }
                }
                EmptyState {
                    objectName: "messagesCrmEmpty"
                    visible: conversation.crmStatus === "empty"
                    anchors.centerIn: parent
                    title: "No contact types in the CRM"
                    hint: "The CRM connected to your account names no kind of contact to add."
                }
                ListView {
                    objectName: "messagesCrmList"
                    visible: conversation.crmStatus === "list"
                    anchors.fill: parent
                    clip: true
                    model: conversation.crmEntities
                    delegate: Item {
                        id: crmRow
                        required property string key
                        required property string title
                        objectName: "messagesCrmEntity_" + key
                        Accessible.role: Accessible.Button
                        Accessible.name: title
                        width: ListView.view.width
                        height: Theme.tapArea + Theme.spacingS
                        Rectangle {
                            anchors.fill: parent
                            color: crmRowHover.hovered ? Theme.bubbleRead : "transparent"
                        }
                        AppText {
                            objectName: "messagesCrmEntityTitle_" + crmRow.key
                            x: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 2 * Theme.spacingL - 24
                            text: crmRow.title
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            color: Theme.textPrimary
                        }
                        Icon {
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacingL
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron"
                            rotation: -90
                            width: 16
                            height: 16
                            color: Theme.textSecondary
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            x: Theme.spacingL
                            width: parent.width - 2 * Theme.spacingL
                            height: 1
                            color: Theme.border
                        }
                        // qmllint disable
                        HoverHandler {
                            id: crmRowHover
                            cursorShape: Qt.PointingHandCursor
                        }
                        // qmllint enable
                        Tap {
                            // qmllint disable unqualified
                            onTapped: conversation.chooseCrmEntity(crmRow.key)
                            // qmllint enable unqualified
                        }
                    }
                }
            }
        }
    }

    Item {
        objectName: "messagesDialog"
        visible: conversation.dialogTitle.length > 0
        anchors.fill: parent
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: 0.5
            Tap {
                onTapped: conversation.cancelDialog()
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXl, 320)
            height: ask.implicitHeight + 2 * Theme.spacingL
            radius: Theme.radiusL
            color: Theme.surface
            Tap {}  // the card takes every press inside it: its blank parts do not reach the backdrop
            Column {
                id: ask
                anchors.fill: parent
                anchors.margins: Theme.spacingL
                spacing: Theme.spacingM
                AppText {
                    objectName: "messagesDialogTitle"
                    text: conversation.dialogTitle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                AppText {
                    objectName: "messagesDialogText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: conversation.dialogText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.textPrimary
                }
                Row {
                    spacing: Theme.spacingS
                    AppButton {
                        objectName: "messagesDialogCancel"
                        kind: "secondary"
                        text: "Cancel"
                        onTapped: conversation.cancelDialog()
                    }
                    AppButton {
                        objectName: "messagesDialogDelete"
                        kind: "danger"
                        text: "Delete"
                        onTapped: conversation.confirmDialog()
                    }
                }
            }
        }
    }
}
