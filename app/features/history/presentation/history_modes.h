// The modes the call-history rows hand their views: QML compares a row's `direction` with
// CallDirection.Inbound and so on.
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
