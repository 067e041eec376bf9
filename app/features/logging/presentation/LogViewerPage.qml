// A log viewer window's page: the header with the file's date, the level (app log), the actions
// and AUTO-SCROLL; the search and filter bar; the log body following the file.
// Required: kind ("app" or "sip"), filePath, initialContent, logLevel, windowId.
import QtQuick
import Vennari.Kit
import Vennari.Logging

Rectangle {
    id: page
    required property string kind
    required property string filePath
    required property string initialContent
    required property string logLevel
    required property int windowId

    objectName: "logViewerPage"
    color: Theme.logSurface

    LogViewer {
        id: face
        kind: page.kind
        filePath: page.filePath
        initialContent: page.initialContent
        logLevel: page.logLevel
        windowId: page.windowId
        matchColour: Theme.logMatch.toString()
        currentMatchColour: Theme.logCurrentMatch.toString()
        onScrollToEnd: immediate => {
            if (immediate) {
                glide.stop();
                flick.contentY = Math.max(0, flick.contentHeight - flick.height);
            } else {
                page.glideTo(flick.contentHeight, Theme.durationGlide);
            }
        }
        onScrollToLine: line => page.glideTo(line * 16 - flick.height / 2 + 16, Theme.durationGlideToLine)
    }

    NumberAnimation {
        id: glide
        target: flick
        property: "contentY"
        // qmllint disable
        easing.type: Easing.OutCubic
        // qmllint enable
    }
    function glideTo(y: real, duration: int) {
        glide.stop();
        glide.to = Math.max(0, Math.min(y, flick.contentHeight - flick.height));
        glide.duration = duration;
        glide.start();
    }

    Rectangle {
        id: header
        objectName: "logViewerHeader"
        width: parent.width
        height: 56
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Theme.assistantVioletEnd
            }
            GradientStop {
                position: 1
                color: Theme.brand
            }
        }
        Column {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.right: pill.visible ? pill.left : actions.left
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                objectName: "logViewerTitle"
                width: parent.width
                text: face.title
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.Medium
                font.letterSpacing: 1
                color: Theme.textOnDark
            }
            AppText {
                objectName: "logViewerDate"
                width: parent.width
                text: face.dateLabel
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textOnDark
                opacity: 0.8
            }
        }
        Rectangle {
            id: pill
            objectName: "logLevelPill"
            Accessible.role: Accessible.StaticText
            Accessible.name: "Current logging level " + face.levelLabel
            visible: face.levelLabel.length > 0
            anchors.right: actions.left
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: pillRow.implicitWidth + 20
            height: pillRow.implicitHeight + 10
            radius: height / 2
            color: Theme.borderDark
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: width / 2
                    color: face.levelTone === LogViewer.ToneInfo ? Theme.levelInfo
                         : face.levelTone === LogViewer.ToneWarn ? Theme.levelWarn
                         : face.levelTone === LogViewer.ToneError ? Theme.levelError : Theme.levelNone
                }
                AppText {
                    objectName: "logLevelText"
                    text: face.levelLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Medium
                    font.letterSpacing: 0.6
                    color: Theme.textOnDark
                }
            }
        }
        Rectangle {
            id: actions
            anchors.right: autoScroll.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: actionRow.implicitWidth
            height: 32
            radius: Theme.radiusL
            color: Theme.borderDark
            clip: true
            Row {
                id: actionRow
                anchors.verticalCenter: parent.verticalCenter
                HeaderAction {
                    objectName: "copyLogButton"
                    icon: "copy"
                    tip: "Copy selected text"
                    onTapped: face.copy(body.selectedText)
                }
                HeaderAction {
                    objectName: "reloadLogButton"
                    icon: "refresh"
                    tip: "Reload log content"
                    onTapped: face.reload()
                }
                HeaderAction {
                    objectName: "downloadLogButton"
                    icon: "download"
                    tip: "Download log text"
                    onTapped: face.download()
                }
                HeaderAction {
                    objectName: "searchLogButton"
                    icon: face.showSearch ? "close" : "search"
                    tip: face.showSearch ? "Hide search" : "Show search"
                    onTapped: face.toggleSearch()
                }
            }
        }
        Row {
            id: autoScroll
            objectName: "autoScrollSwitch"
            Accessible.role: Accessible.CheckBox
            Accessible.name: "AUTO-SCROLL"
            Accessible.checked: face.autoScroll
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: "AUTO-SCROLL"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Medium
                font.letterSpacing: 0.6
                color: Theme.textOnDark
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 33
                height: 18
                radius: height / 2
                color: face.autoScroll ? Theme.levelInfo : Theme.borderDark
                Rectangle {
                    width: 14
                    height: 14
                    radius: width / 2
                    y: 2
                    x: face.autoScroll ? parent.width - width - 2 : 2
                    color: Theme.surface
                }
            }
            Tap {
                onTapped: face.setAutoScroll(!face.autoScroll)
            }
        }
    }

    Rectangle {
        id: bar
        objectName: "logSearchBar"
        visible: face.showSearch
        // Opened, it takes the typing at once, as a search bar does.
        onVisibleChanged: {
            if (visible)
                (face.filterMode ? filterField : searchField).forceActiveFocus();
        }
        anchors.top: header.bottom
        width: parent.width
        height: visible ? barColumn.implicitHeight + 2 * Theme.spacingS : 0
        color: Theme.callCard
        Column {
            id: barColumn
            x: Theme.spacingM
            y: Theme.spacingS
            width: parent.width - 2 * Theme.spacingM
            spacing: Theme.spacingS
            Row {
                width: parent.width
                spacing: Theme.spacingS
                BarButton {
                    objectName: "searchModeButton"
                    icon: "search"
                    tip: "Search"
                    bright: !face.filterMode
                    onTapped: {
                        face.setFilterMode(false);
                        searchField.forceActiveFocus();
                    }
                }
                BarButton {
                    objectName: "filterModeButton"
                    icon: "filter"
                    tip: "Filter"
                    bright: face.filterMode
                    onTapped: {
                        face.setFilterMode(true);
                        filterField.forceActiveFocus();
                    }
                }
                Rectangle {
                    width: parent.width - x - (face.filterMode ? 0 : searchTools.width + Theme.spacingS)
                    height: 30
                    radius: Theme.radiusS
                    color: Theme.callPill
                    // One field per mode, each keeping its own text: what was typed to search
                    // never turns into a tag, and a tag half typed waits for its mode.
                    BarField {
                        id: searchField
                        objectName: "logSearchField"
                        visible: !face.filterMode
                        hint: "Search in logs..."
                        onTextEdited: face.search(text)
                    }
                    BarField {
                        id: filterField
                        objectName: "logFilterField"
                        visible: face.filterMode
                        hint: "Add filter tag..."
                        // A tag that is blank or active already leaves the field as typed.
                        onAccepted: if (face.addTag(text)) text = ""
                    }
                    BarButton {
                        objectName: "closeSearchBarButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "close"
                        tip: "Close"
                        bright: true
                        onTapped: {
                            searchField.text = "";
                            filterField.text = "";
                            face.closeBar();
                        }
                    }
                }
                Row {
                    id: searchTools
                    visible: !face.filterMode
                    spacing: Theme.spacingXs
                    BarButton {
                        objectName: "caseSensitiveButton"
                        icon: "edit"
                        tip: face.caseSensitive ? "Case sensitive ON" : "Case sensitive OFF"
                        bright: face.caseSensitive
                        onTapped: face.toggleCaseSensitive()
                    }
                    BarButton {
                        objectName: "previousMatchButton"
                        icon: "back"
                        rotation: 90
                        tip: "Previous match"
                        bright: face.matchCount > 0
                        onTapped: face.previousMatch()
                    }
                    BarButton {
                        objectName: "nextMatchButton"
                        icon: "back"
                        rotation: -90
                        tip: "Next match"
                        bright: face.matchCount > 0
                        onTapped: face.nextMatch()
                    }
                    AppText {
                        objectName: "matchCounter"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: face.matchCount > 0
                        text: face.matchCounter
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textOnDark
                    }
                }
            }
            Flow {
                visible: face.filterMode
                width: parent.width
                spacing: Theme.spacingXs
                Repeater {
                    model: face.activeTags
                    // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run
                    // time.
                    // qmllint disable unqualified
                    delegate: TagChip {
                        id: activeChip
                        removable: true
                        onTapped: face.removeTag(activeChip.tag)
                    }
                    // qmllint enable unqualified
                }
            }
            Row {
                visible: face.filterMode
                width: parent.width
                spacing: Theme.spacingXs
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "QUICK-ADD"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Medium
                    color: Theme.textMutedDark
                }
                Repeater {
                    model: face.quickTags
                    // qmllint disable unqualified
                    delegate: TagChip {
                        id: quickChip
                        removable: false
                        opacity: quickChip.active ? 0.4 : 1
                        onTapped: if (!quickChip.active) face.addTag(quickChip.tag)
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }

    Flickable {
        id: flick
        objectName: "logBody"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: Math.max(width, body.implicitWidth)
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        TextEdit {
            id: body
            objectName: "logText"
            Accessible.role: Accessible.EditableText
            Accessible.name: "Log text"
            width: Math.max(flick.width, implicitWidth)
            padding: Theme.spacingS
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.NoWrap
            // Set by show(), never by two bindings: evaluated one after the other, a rich format
            // could meet the plain log text for a moment and read it as markup.
            textFormat: TextEdit.PlainText
            property var shown: ({ text: face.shownText, rich: face.highlighted })
            property string drawnText: ""
            property bool drawnRich: false
            onShownChanged: show()
            function show() {
                // Any change of the face redraws: an unchanged text is not laid out again.
                if (shown.text === drawnText && shown.rich === drawnRich)
                    return;
                // On its way the markup is plain text for a moment, one line high, and the body
                // would be pulled back to the top: it keeps its place instead.
                const y = flick.contentY;
                textFormat = TextEdit.PlainText;
                text = shown.text;
                if (shown.rich)
                    textFormat = TextEdit.RichText;  // markup: log_viewer_text escapes the lines
                drawnText = shown.text;
                drawnRich = shown.rich;
                if (flick.contentY !== y)
                    flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height));
            }
            Component.onCompleted: show()
            // The log face is the system monospace one: no log font ships with the build.
            font.family: "monospace"
            font.pixelSize: 13
            color: Theme.logText
            selectionColor: Theme.brand
        }
    }
    // A right click on the body: Copy, Reload and Download.
    // Qt 6.4's type files lack the Qt namespace's enums, so the linter cannot see these.
    // qmllint disable
    Tap {
        target: flick
        acceptedButtons: Qt.RightButton
        onTapped: (point) => {
            const at = flick.mapToItem(page, point.position.x, point.position.y);
            bodyMenu.x = Math.min(at.x, page.width - bodyMenu.width);
            bodyMenu.y = Math.min(at.y, page.height - bodyMenu.height);
            bodyMenu.visible = true;
        }
    }
    // A click beside the open menu puts it away, and does nothing else.
    MouseArea {
        objectName: "logBodyMenuShade"
        anchors.fill: parent
        z: 2
        visible: bodyMenu.visible
        acceptedButtons: Qt.AllButtons
        onClicked: bodyMenu.visible = false
    }
    // qmllint enable
    Rectangle {
        id: bodyMenu
        objectName: "logBodyMenu"
        visible: false
        z: 3
        width: 160
        height: menuColumn.implicitHeight
        radius: Theme.radiusS
        color: Theme.callCard
        border.width: 1
        border.color: Theme.borderDark
        Column {
            id: menuColumn
            width: parent.width
            MenuEntry {
                objectName: "logMenuCopy"
                text: "Copy"
                onChosen: {
                    bodyMenu.visible = false;
                    face.copy(body.selectedText);
                }
            }
            MenuEntry {
                objectName: "logMenuReload"
                text: "Reload"
                onChosen: {
                    bodyMenu.visible = false;
                    face.reload();
                }
            }
            MenuEntry {
                objectName: "logMenuDownload"
                text: "Download"
                onChosen: {
                    bodyMenu.visible = false;
                    face.download();
                }
            }
        }
    }

    Rectangle {
        // Lines go on to the right.
        anchors.top: flick.top
        anchors.bottom: flick.bottom
        anchors.right: parent.right
        width: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: "transparent"
            }
            GradientStop {
                position: 1
                color: Theme.logSurface
            }
        }
    }

    Rectangle {
        objectName: "scrollToBottomButton"
        Accessible.role: Accessible.Button
        Accessible.name: "Scroll to bottom"
        visible: !face.autoScroll
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        width: 36
        height: 36
        radius: width / 2
        color: Theme.brand
        Icon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: "chevron"
            color: Theme.textOnBrand
        }
        Tap {
            onTapped: page.glideTo(flick.contentHeight, Theme.durationGlide)
        }
    }

    Rectangle {
        objectName: "logViewerMessage"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: face.message
        visible: face.message.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingL
        width: messageText.implicitWidth + 2 * Theme.spacingL
        height: messageText.implicitHeight + 2 * Theme.spacingS
        radius: Theme.radiusM
        color: face.messageIsError ? Theme.danger : Theme.callCard
        AppText {
            id: messageText
            anchors.centerIn: parent
            text: face.message
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textOnDark
        }
    }

    component HeaderAction: Item {
        id: action
        required property string icon
        required property string tip
        signal tapped
        Accessible.role: Accessible.Button
        Accessible.name: action.tip
        width: 35
        height: 32
        Rectangle {
            anchors.fill: parent
            color: Theme.backdrop
            opacity: hover.hovered ? 0.2 : 0
        }
        Icon {
            anchors.centerIn: parent
            width: 15
            height: 15
            name: action.icon
            color: Theme.textOnDark
        }
        HoverHandler {
            id: hover
        }
        Tap {
            onTapped: action.tapped()
        }
    }
    component MenuEntry: Item {
        id: entry
        required property string text
        signal chosen
        Accessible.role: Accessible.MenuItem
        Accessible.name: entry.text
        width: parent ? parent.width : 0
        height: Theme.tapArea
        AppText {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textOnDark
        }
        Tap {
            onTapped: entry.chosen()
        }
    }
    component BarField: TextInput {
        id: barField
        required property string hint
        Accessible.role: Accessible.EditableText
        Accessible.name: barField.hint
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingS
        anchors.rightMargin: 30
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.textOnDark
        AppText {
            visible: barField.text.length === 0
            anchors.verticalCenter: parent.verticalCenter
            text: barField.hint
            font: barField.font
            color: Theme.textMutedDark
        }
    }
    component BarButton: Item {
        id: barButton
        required property string icon
        required property string tip
        property bool bright: false
        signal tapped
        Accessible.role: Accessible.Button
        Accessible.name: barButton.tip
        width: 30
        height: 30
        Icon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: barButton.icon
            color: Theme.textOnDark
            opacity: barButton.bright ? 1 : 0.45
        }
        Tap {
            onTapped: barButton.tapped()
        }
    }
    component TagChip: Rectangle {
        id: chip
        required property string tag
        required property bool active
        property bool removable: false
        signal tapped
        objectName: (chip.removable ? "activeTag_" : "quickTag_") + chip.tag
        Accessible.role: Accessible.Button
        Accessible.name: chip.tag
        width: chipText.implicitWidth + 2 * Theme.spacingS + (chip.removable ? 14 : 0)
        height: 24
        radius: height / 2
        color: chip.removable ? Theme.brand : Theme.callPill
        AppText {
            id: chipText
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: chip.tag + (chip.removable ? "  ×" : "")
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            color: Theme.textOnDark
        }
        Tap {
            onTapped: chip.tapped()
        }
    }
}
