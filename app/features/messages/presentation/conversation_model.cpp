#include "app/features/messages/presentation/conversation_model.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <string>

#include "app/core/state/convert_each.h"

namespace vennari::messages {

namespace {

RowListModel::Row rowFor(const ConversationEntry& e) {
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const auto list = [&](const std::vector<std::string>& items) {
        QStringList out;
        for (const auto& item : items)
            out.push_back(q(item));
        return out;
    };
    MessageEntry::Kind kind = MessageEntry::Message;
    switch (e.kind) {
        case ConversationEntry::Kind::message:
            kind = MessageEntry::Message;
            break;
        case ConversationEntry::Kind::date:
            kind = MessageEntry::Date;
            break;
        case ConversationEntry::Kind::loadMore:
            kind = MessageEntry::LoadMore;
            break;
    }
    return {{"key", q(e.key)},
            {"kind", int(kind)},
            {"text", q(e.text)},
            {"own", e.own},
            {"bubble", int(e.bubble)},
            {"status", int(e.status)},
            {"statusText", q(e.statusText)},
            {"reactions", list(e.reactions)},
            {"selected", e.selected},
            {"canResend", e.canResend},
            {"busy", e.busy},
            {"marked", q(e.marked)},
            {"reactionKeys", list(e.reactionKeys)}};
}

}  // namespace

ConversationModel::ConversationModel(QObject* parent)
    : RowListModel({"kind", "text", "own", "bubble", "status", "statusText", "reactions",
                    "selected", "canResend", "busy", "marked", "reactionKeys"},
                   parent) {}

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
    auto rows = convertEach(next, rowFor);
    const size_t replaced = std::min(count, _entries.size());
    _entries.erase(_entries.begin(), _entries.begin() + long(replaced));
    _entries.insert(_entries.begin(), std::make_move_iterator(next.begin()),
                    std::make_move_iterator(next.end()));
    RowListModel::replaceFront(count, std::move(rows));
}

}  // namespace vennari::messages
