// ConversationModel: the conversation page's message list as a list model, newest entry first
// (the view lays it out from the bottom). A new list is applied as the one block that changed
// between the entries both lists keep at their two ends, so a live message, an optimistic send
// or a load of older messages inserts rows without resetting the view, and the reader's scroll
// position stays. UI thread; owned by its face.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <cstddef>
#include <vector>

#include "app/features/messages/presentation/conversation_rows.h"

namespace vennari::messages {

class ConversationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,
        TextRole,
        OwnRole,
        BubbleRole,
        StatusRole,
        StatusTextRole,
        ReactionsRole,
        SelectedRole,
        CanResendRole,
        BusyRole,
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_entries.size()); }
    void setEntries(std::vector<ConversationEntry> entries);
    // The first `count` entries (the newest) become `entries`; the older ones stay as they are.
    void replaceFront(size_t count, std::vector<ConversationEntry> entries);
    const std::vector<ConversationEntry>& entries() const { return _entries; }

signals:
    void countChanged();

private:
    std::vector<ConversationEntry> _entries;
};

}  // namespace vennari::messages
