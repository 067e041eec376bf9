// The modes the call-history rows hand their views: QML compares a row's `direction` with
// CallDirection.Inbound, a campaign's `status` with CampaignStatus.Active, and so on.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vennari::history::RowDirection {
Q_NAMESPACE
QML_NAMED_ELEMENT(CallDirection)

// How a row's call went, as its arrow shows it: a missed call is an inbound one not answered.
enum Value { Inbound, Outbound, Missed };
Q_ENUM_NS(Value)

}  // namespace vennari::history::RowDirection

namespace vennari::history::CampaignStatus {
Q_NAMESPACE
QML_NAMED_ELEMENT(CampaignStatus)

// A campaign of the campaigns list, as its status pill shows it.
enum Value { Active, Inactive, Draft };
Q_ENUM_NS(Value)

}  // namespace vennari::history::CampaignStatus

namespace vennari::history::CampaignCallStatus {
Q_NAMESPACE
QML_NAMED_ELEMENT(CampaignCallStatus)

// A campaign call on its timeline: answered, failed, running or still to be dialled.
enum Value { Done, Failed, Ongoing, Upcoming };
Q_ENUM_NS(Value)

}  // namespace vennari::history::CampaignCallStatus
