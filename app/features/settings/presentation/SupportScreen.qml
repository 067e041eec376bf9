// The support page: an introduction and the six help-centre articles, each opened in the
// browser.
import QtQuick
import Vennari.Kit
import Vennari.Settings

Rectangle {
    id: page
    readonly property bool ownsAppBar: true

    objectName: "supportScreen"
    color: Theme.surfaceMuted

    Support {
        id: face
    }

    CAppBar {
        id: bar
        objectName: "supportAppBar"
        width: parent.width
        title: "SUPPORT"
        centerTitle: true
        onBack: face.back()
    }

    ListView {
        id: list
        objectName: "supportArticles"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        clip: true
        spacing: Theme.spacingS
        model: face.articles
        // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
        // qmllint disable unqualified
        header: AppText {
            width: list.width
            bottomPadding: Theme.spacingL
            text: "Find out how to set up, fix problems, and become skilled in using your Vennari phone system, explore some of the most popular articles listed below."
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: Theme.textPrimary
        }
        delegate: SupportOption {
            id: option
            width: list.width
            onTapped: face.openArticle(option.url)
        }
        // qmllint enable unqualified
    }
}
