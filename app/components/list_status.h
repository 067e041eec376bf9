// What a list's area shows, for the faces of every family: QML compares a face's `status` with
// ListStatus.Loading, ListStatus.List and so on.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vennari::ListStatus {
Q_NAMESPACE
QML_NAMED_ELEMENT(ListStatus)

enum Value {
    None,     // nothing asked for yet, or nothing to show in that place
    Loading,  // the first rows are on their way
    Error,    // the load failed
    Empty,    // loaded, no rows
    List,     // the rows
};
Q_ENUM_NS(Value)

}  // namespace vennari::ListStatus
