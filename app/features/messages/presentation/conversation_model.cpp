#include "app/features/messages/presentation/conversation_model.h"

#include <QStringList>
#include <algorithm>
#include <string>

namespace vennari::messages {

int ConversationModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_entries.size());
}

QHash<int, QByteArray> ConversationModel::roleNames() const {
    return {{KeyRole, "key"},
            {KindRole, "kind"},
            {TextRole, "text"},
            {OwnRole, "own"},
            {BubbleRole, "bubble"},
            {StatusRole, "status"},
            {StatusTextRole, "statusText"},
            {ReactionsRole, "reactions"},
            {SelectedRole, "selected"},
            {CanResendRole, "canResend"},
            {BusyRole, "busy"},
            {MarkedRole, "marked"},
            {ReactionKeysRole, "reactionKeys"}};
}

QVariant ConversationModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& e = _entries[size_t(index.row())];
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    switch (role) {
        case KeyRole:
            return q(e.key);
        case KindRole:
            switch (e.kind) {
                case ConversationEntry::Kind::message:
                    return QStringLiteral("message");
                case ConversationEntry::Kind::date:
                    return QStringLiteral("date");
                case ConversationEntry::Kind::loadMore:
                    return QStringLiteral("loadMore");
            }
            return {};
        case TextRole:
            return q(e.text);
        case OwnRole:
            return e.own;
        case BubbleRole:
            return q(e.bubble);
        case StatusRole:
            return q(e.status);
        case StatusTextRole:
            return q(e.statusText);
        case ReactionsRole: {
            QStringList list;
            for (const auto& r : e.reactions)
                list.push_back(q(r));
            return list;
        }
        case SelectedRole:
            return e.selected;
        case CanResendRole:
            return e.canResend;
        case BusyRole:
            return e.busy;
        case MarkedRole:
            return q(e.marked);
        case ReactionKeysRole: {
            QStringList list;
            for (const auto& k : e.reactionKeys)
                list.push_back(q(k));
            return list;
        }
        default:
            return {};
    }
}

void ConversationModel::show(const SmsMessagesState& s,
                             const std::function<bool(const std::string&)>& hidden) {
    if (_shown && sameEntryInputs(*_shown, s)) {
        const size_t from = _shown->messages.commonPrefix(s.messages);
        if (from == s.messages.size() && from == _shown->messages.size()) {
            _shown = s;
            return;
        }
        if (from > 0) {
            const size_t replaced = newestEntries(*_shown, from, hidden).size();
            replaceFront(replaced, newestEntries(s, from, hidden));
            _shown = s;
            return;
        }
    }
    replaceFront(_entries.size(), conversationEntries(s, hidden));
    _shown = s;
}

int ConversationModel::rowOf(const std::string& key) const {
    for (size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].key == key)
            return int(i);
    return -1;
}

void ConversationModel::setEntries(std::vector<ConversationEntry> next) {
    _shown.reset();
    replaceFront(_entries.size(), std::move(next));
}

void ConversationModel::replaceFront(size_t count, std::vector<ConversationEntry> next) {
    // The entries both lists keep at the front (the newest) and at the back (the oldest) of the
    // replaced block.
    const size_t oldSize = std::min(count, _entries.size()), newSize = next.size();
    size_t front = 0;
    while (front < oldSize && front < newSize && _entries[front].key == next[front].key)
        ++front;
    size_t back = 0;
    while (back < oldSize - front && back < newSize - front &&
           _entries[oldSize - 1 - back].key == next[newSize - 1 - back].key)
        ++back;
    const size_t removed = oldSize - front - back, inserted = newSize - front - back;
    // New rows at both ends at once (a live message while older ones arrive): the old middle
    // is kept whole inside the new one, and rows go in on either side of it.
    size_t at = std::string::npos;
    if (removed > 0 && inserted > removed) {
        for (size_t p = front; at == std::string::npos && p + removed <= front + inserted; ++p) {
            bool same = true;
            for (size_t i = 0; same && i < removed; ++i)
                same = next[p + i].key == _entries[front + i].key;
            if (same)
                at = p;
        }
    }
    const auto insert = [&](size_t row, size_t from, size_t count) {
        if (count == 0)
            return;
        beginInsertRows({}, int(row), int(row + count) - 1);
        _entries.insert(_entries.begin() + long(row),
                        std::make_move_iterator(next.begin() + long(from)),
                        std::make_move_iterator(next.begin() + long(from + count)));
        endInsertRows();
    };
    std::vector<bool> fresh(newSize, false);
    if (at != std::string::npos) {
        insert(front, front, at - front);
        insert(at + removed, at + removed, front + inserted - at - removed);
        for (size_t i = front; i < at; ++i)
            fresh[i] = true;
        for (size_t i = at + removed; i < front + inserted; ++i)
            fresh[i] = true;
    } else {
        // Otherwise the block in between is replaced: first removed, then inserted.
        if (removed > 0) {
            beginRemoveRows({}, int(front), int(front + removed) - 1);
            _entries.erase(_entries.begin() + long(front),
                           _entries.begin() + long(front + removed));
            endRemoveRows();
        }
        insert(front, front, inserted);
        for (size_t i = front; i < front + inserted; ++i)
            fresh[i] = true;
    }
    // The kept entries whose content changed (a read mark, a reaction, a send status).
    for (size_t i = 0; i < newSize; ++i) {
        if (fresh[i])
            continue;
        if (_entries[i] == next[i])
            continue;
        _entries[i] = std::move(next[i]);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    if (removed != inserted)
        Q_EMIT countChanged();
}

}  // namespace vennari::messages
