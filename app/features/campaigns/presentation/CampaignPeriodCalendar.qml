// The campaign filter sheet's month calendar: the month's title between its chevrons, the
// weekday initials from Sunday and six weeks of days. A tap on a day starts the period or ends
// the one begun; the chosen days show as a band.
// Required: campaigns (the page's Campaigns face, its sheet open).
import QtQuick
import Vennari.Kit
import Vennari.History

Column {
    id: calendar
    required property Campaigns campaigns
    readonly property real cell: width / 7

    objectName: "campaignPeriodCalendar"
    spacing: Theme.spacingXs

    Item {
        width: parent.width
        height: 28
        Item {
            objectName: "campaignCalendarBack"
            visible: calendar.campaigns.canTurnBack
            Accessible.role: Accessible.Button
            Accessible.name: "Previous month"
            width: 28
            height: 28
            Icon {
                anchors.centerIn: parent
                name: "chevron"
                rotation: 90
                color: Theme.brand
            }
            Tap {
                onTapped: calendar.campaigns.turnMonth(-1)
            }
        }
        AppText {
            objectName: "campaignCalendarTitle"
            anchors.centerIn: parent
            text: calendar.campaigns.monthTitle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Item {
            objectName: "campaignCalendarForward"
            visible: calendar.campaigns.canTurnForward
            Accessible.role: Accessible.Button
            Accessible.name: "Next month"
            anchors.right: parent.right
            width: 28
            height: 28
            Icon {
                anchors.centerIn: parent
                name: "chevron"
                rotation: -90
                color: Theme.brand
            }
            Tap {
                onTapped: calendar.campaigns.turnMonth(1)
            }
        }
    }

    Row {
        Repeater {
            model: ["S", "M", "T", "W", "T", "F", "S"]
            // Qt 6.4's linter loses the file's ids inside delegates; they resolve at run time.
            // qmllint disable unqualified
            delegate: AppText {
                required property string modelData
                width: calendar.cell
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                color: Theme.textSecondary
            }
            // qmllint enable unqualified
        }
    }

    Grid {
        columns: 7
        Repeater {
            model: calendar.campaigns.calendarDays
            // qmllint disable unqualified
            delegate: Item {
                id: dayCell
                required property string key
                required property string label
                required property bool inMonth
                required property bool weekend
                required property bool selectable
                required property bool rangeStart
                required property bool rangeEnd
                required property bool inRange
                readonly property bool end: rangeStart || rangeEnd

                objectName: "campaignCalendarDay_" + key
                Accessible.role: Accessible.Button
                Accessible.name: key
                // A closed period's first day, its days between and its last day.
                readonly property bool banded: inRange || (rangeStart && !rangeEnd && calendar.campaigns.periodText.length > 0) || (rangeEnd && !rangeStart)

                width: calendar.cell
                height: 28
                // The band between the period's ends, a pixel wider so cells leave no seam.
                Rectangle {
                    visible: dayCell.banded
                    x: dayCell.rangeStart ? parent.width / 2 : 0
                    width: (dayCell.inRange ? parent.width : parent.width / 2) + 1
                    anchors.verticalCenter: parent.verticalCenter
                    height: 26
                    color: Theme.rangeFill
                }
                Rectangle {
                    visible: dayCell.end
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    radius: 13
                    color: Theme.brand
                }
                AppText {
                    anchors.centerIn: parent
                    text: dayCell.label
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: dayCell.end ? Theme.textOnBrand : !dayCell.inMonth || !dayCell.selectable ? Theme.textDisabled : dayCell.weekend ? Theme.textSecondary : Theme.textPrimary
                }
                Tap {
                    enabled: dayCell.selectable
                    onTapped: calendar.campaigns.tapDay(dayCell.key)
                }
            }
            // qmllint enable unqualified
        }
    }
}
