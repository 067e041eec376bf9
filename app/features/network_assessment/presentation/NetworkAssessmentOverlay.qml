// The network assessment over the whole window: a dimming layer and a panel with the test's
// progress, its results, the outside program's view, or an error or failure view; the page runs
// in a web view the user never sees (1 by 1, off-screen). Everything it shows comes from the
// NetworkAssessment face, which starts the run when the overlay is made and ends it when it goes.
import QtQuick
import QtWebEngine
import Vennari.Kit
import Vennari.Notes

Rectangle {
    id: overlay
    objectName: "networkAssessmentPanel"
    color: Theme.dim

    NetworkAssessment {
        id: face
    }

    // Taps on the dimming layer do nothing: closing goes through the panel's (x).
    MouseArea {
        anchors.fill: parent
    }

    // The page's view. A new generation (a retry) makes a new one.
    Loader {
        id: pageView
        objectName: "assessmentWebViewHost"
        x: -9999
        y: -9999
        width: 1
        height: 1
        readonly property int generation: face.webViewGeneration
        active: false
        onGenerationChanged: {
            active = false;
            active = face.webViewWanted;
        }
        Component.onCompleted: active = face.webViewWanted
        sourceComponent: WebEngineView {
            objectName: "assessmentWebView"
            width: 1
            height: 1
            settings.javascriptCanOpenWindows: false
            settings.localContentCanAccessFileUrls: false
            // The page is given nothing it asks for: camera, microphone, location, screen.
            onFeaturePermissionRequested: (securityOrigin, feature) => grantFeaturePermission(securityOrigin, feature, false)
        }
        onLoaded: face.attachWebView(item)
    }

    Rectangle {
        id: panel
        objectName: "assessmentSheet"
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.min(parent.height * 0.85, content.implicitHeight + header.height + 2 * Theme.spacingL)
        radius: Theme.radiusL
        color: Theme.surface
        MouseArea {
            anchors.fill: parent
        }

        Item {
            id: header
            width: parent.width
            height: 56
            AppText {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                text: "Network Assessment"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            BottomSheetCloseButton {
                objectName: "closeAssessment"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingM
                anchors.verticalCenter: parent.verticalCenter
                onTapped: face.requestClose()
            }
        }

        Flickable {
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: content.implicitHeight + Theme.spacingL
            clip: true
            Loader {
                id: content
                objectName: "assessmentContent"
                x: Theme.spacingL
                width: panel.width - 2 * Theme.spacingL
                sourceComponent: face.view === NetworkAssessment.Failure ? failureView : face.view === NetworkAssessment.Error ? errorView : face.view === NetworkAssessment.Results ? resultsView : face.view === NetworkAssessment.NativeApp ? nativeView : progressView
            }
        }
    }

    // Qt 6.4's linter loses the file's ids inside components; they resolve at run time.
    // qmllint disable unqualified
    Component {
        id: progressView
        Column {
            objectName: "assessmentProgress"
            spacing: Theme.spacingM
            AppText {
                objectName: "assessmentStatus"
                width: parent.width
                text: face.statusText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Row {
                width: parent.width
                spacing: Theme.spacingS
                ProgressTrack {
                    width: parent.width - percent.width - Theme.spacingS
                    anchors.verticalCenter: parent.verticalCenter
                    determinate: face.determinate
                    value: face.progress
                }
                AppText {
                    id: percent
                    objectName: "assessmentPercent"
                    width: 40
                    horizontalAlignment: Text.AlignRight
                    text: face.percentText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            AppText {
                text: "This may take about 3 minutes..."
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
        }
    }

    Component {
        id: resultsView
        NetworkAssessmentResults {
            assessment: face
        }
    }

    Component {
        id: nativeView
        Column {
            objectName: "assessmentNativeApp"
            spacing: Theme.spacingM
            Icon {
                width: 48
                height: 48
                name: "download"
                color: Theme.brand
            }
            AppText {
                width: parent.width
                wrapMode: Text.WordWrap
                text: face.vendorText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppText {
                objectName: "nativeAppMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                text: face.nativeAppMessage
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textSecondary
            }
            Column {
                visible: face.downloading
                width: parent.width
                spacing: Theme.spacingXs
                ProgressTrack {
                    width: parent.width
                    determinate: face.downloadDeterminate
                    value: face.downloadProgress
                }
                AppText {
                    text: face.downloadText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textSecondary
                }
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.spacingM
                AppButton {
                    objectName: "nativeAppCancel"
                    kind: "tertiary"
                    text: "Cancel"
                    onTapped: face.requestClose()
                }
                AppButton {
                    objectName: "nativeAppAction"
                    visible: face.nativeActionShown
                    text: face.nativeActionLabel
                    enabled: face.nativeActionEnabled
                    busy: !face.nativeActionEnabled
                    onTapped: face.nativeAction()
                }
            }
        }
    }

    Component {
        id: errorView
        Column {
            objectName: "assessmentError"
            spacing: Theme.spacingM
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                name: "warning"
                color: Theme.danger
            }
            AppText {
                objectName: "assessmentErrorText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: face.errorText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.spacingM
                AppButton {
                    objectName: "assessmentRetry"
                    text: "Retry"
                    onTapped: face.retry()
                }
                AppButton {
                    objectName: "assessmentCancel"
                    kind: "secondary"
                    text: "Cancel"
                    onTapped: face.closeNow()
                }
            }
        }
    }

    Component {
        id: failureView
        Column {
            objectName: "assessmentFailure"
            spacing: Theme.spacingM
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                name: "warning"
                color: Theme.danger
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Assessment Failed"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Assessment could not be captured, please contact Vennari support at"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.textPrimary
            }
            AppText {
                objectName: "assessmentSupportMail"
                Accessible.role: Accessible.Link
                Accessible.name: face.supportEmail
                anchors.horizontalCenter: parent.horizontalCenter
                text: face.supportEmail
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.underline: true
                color: Theme.brand
                TextTap {
                    onTapped: face.mailSupport()
                }
            }
            AppButton {
                objectName: "assessmentFailureClose"
                width: parent.width
                text: "Close"
                onTapped: face.closeNow()
            }
        }
    }
    // qmllint enable unqualified
}
