// The modes of the conversation list's rows: QML compares a row's `kind`, `bubble` and `status`
// roles with MessageEntry.Date, MessageEntry.BubbleOwn, MessageEntry.Sending and so on.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vennari::messages::MessageEntry {
Q_NAMESPACE
QML_NAMED_ELEMENT(MessageEntry)

// A message, a day's separator, or the "Load More" button at the top.
enum Kind { Message, Date, LoadMore };
Q_ENUM_NS(Kind)

// How a message's bubble is drawn: the first that applies.
enum Bubble {
    BubbleSelected,
    BubbleFailed,
    BubbleOwn,
    BubbleRead,
    BubbleMarkedUnread,
    BubbleUnread
};
Q_ENUM_NS(Bubble)

// Where the message's send is.
enum SendStatus { Sending, Sent, Failed };
Q_ENUM_NS(SendStatus)

}  // namespace vennari::messages::MessageEntry
