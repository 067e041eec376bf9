// The network assessment's results: the five measured rows (inbound and outbound, each with its
// grade dot and an explanation behind the info icon), the thank-you line and the copy button.
// Required: assessment (the NetworkAssessment face).
import QtQuick
import Vennari.Kit
import Vennari.Notes

Column {
    id: results
    required property NetworkAssessment assessment
    objectName: "assessmentResults"
    spacing: Theme.spacingM

    AppText {
        text: "Network Results"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontTitle
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    Rectangle {
        id: table
        readonly property real column: (width - 28) / 3
        width: parent.width
        height: rows.height
        radius: Theme.radiusM
        border.width: 1
        border.color: Theme.border
        color: Theme.surface
        // Qt 6.4's linter loses the file's ids inside delegates with required properties; they
        // resolve at run time.
        // qmllint disable unqualified
        Column {
            id: rows
            width: parent.width
            Row {
                height: 36
                Repeater {
                    model: ["Metric", "Inbound", "Outbound"]
                    delegate: AppText {
                        required property string modelData
                        width: table.column
                        height: 36
                        leftPadding: Theme.spacingS
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: Theme.textSecondary
                    }
                }
            }
            Repeater {
                model: results.assessment.rows
                delegate: Column {
                    id: metric
                    required property string label
                    required property string info
                    required property string inText
                    required property int inGrade
                    required property string outText
                    required property int outGrade
                    required property bool single
                    width: rows.width
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                    Row {
                        height: 40
                        AppText {
                            width: table.column
                            height: 40
                            leftPadding: Theme.spacingS
                            verticalAlignment: Text.AlignVCenter
                            text: metric.label
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textPrimary
                        }
                        Repeater {
                            model: metric.single ? [[metric.inText, metric.inGrade, 2]] : [[metric.inText, metric.inGrade, 1], [metric.outText, metric.outGrade, 1]]
                            delegate: Row {
                                id: cell
                                required property var modelData
                                width: table.column * cell.modelData[2]
                                height: 40
                                spacing: Theme.spacingXs
                                Rectangle {
                                    objectName: "gradeDot_" + cell.modelData[1]
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 10
                                    height: 10
                                    radius: 5
                                    color: cell.modelData[1] === NetworkAssessment.GradeGood ? Theme.gradeGood : cell.modelData[1] === NetworkAssessment.GradeFair ? Theme.gradeFair : cell.modelData[1] === NetworkAssessment.GradePoor ? Theme.gradePoor : Theme.gradeUnknown
                                }
                                AppText {
                                    width: cell.width - 10 - Theme.spacingXs
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: cell.modelData[0]
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSmall
                                    color: Theme.textPrimary
                                }
                            }
                        }
                        Item {
                            width: 28
                            height: 40
                            Icon {
                                id: infoIcon
                                objectName: "metricInfo_" + metric.label
                                Accessible.role: Accessible.Button
                                Accessible.name: metric.info
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                name: "info"
                                color: Theme.textSecondary
                                HoverHandler {
                                    id: hover
                                }
                            }
                            Rectangle {
                                visible: hover.hovered
                                z: 10
                                width: 220
                                height: tip.implicitHeight + 2 * Theme.spacingS
                                x: parent.width - width
                                y: -height
                                radius: Theme.radiusM
                                color: Theme.tooltip
                                AppText {
                                    id: tip
                                    x: Theme.spacingS
                                    y: Theme.spacingS
                                    width: parent.width - 2 * Theme.spacingS
                                    wrapMode: Text.WordWrap
                                    text: metric.info
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontCaption
                                    color: Theme.textOnBrand
                                }
                            }
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }

    AppText {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Thank you for running a network assessment, the results have been sent to our Support Team!"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textPrimary
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spacingXs
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "copy"
            color: Theme.brand
        }
        AppButton {
            objectName: "copyAssessmentResults"
            kind: "tertiary"
            text: "Copy results to clipboard"
            onTapped: results.assessment.copyResults()
        }
    }
}
