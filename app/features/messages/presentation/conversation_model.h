// ConversationModel: the conversation page's message list as a list model, newest entry first
// (the view lays it out from the bottom). A new list is applied as the one block that changed
// between the entries both lists keep at their two ends, so a live message, an optimistic send
// or a load of older messages inserts rows without resetting the view, and the reader's scroll
// position stays (the kit's list model applies the block). UI thread; owned by its face.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/features/messages/presentation/conversation_rows.h"

namespace vennari::messages {

class ConversationModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KeyRole = RowListModel::KeyRole,
        KindRole = FirstRole,
        TextRole,
        OwnRole,
        BubbleRole,
        StatusRole,
        StatusTextRole,
        ReactionsRole,
        SelectedRole,
        CanResendRole,
        BusyRole,
        MarkedRole,
        ReactionKeysRole,
    };
    explicit ConversationModel(QObject* parent = nullptr);

    // The entries of a conversation state. Only the rows from the first message that differs
    // from the state shown before are worked out again: a live message at the end of a long
    // conversation costs its own row, not the whole list.
    void show(const SmsMessagesState& state, const std::function<bool(const std::string&)>& hidden);
    // The row of the entry with `key`, or -1.
    int rowOf(const std::string& key) const;
    void setEntries(std::vector<ConversationEntry> entries);
    // The first `count` entries (the newest) become `entries`; the older ones stay as they are.
    void replaceFront(size_t count, std::vector<ConversationEntry> entries);
    std::vector<ConversationEntry> entries() const { return {_entries.begin(), _entries.end()}; }

private:
    // The entries the rows show, in the rows' order. A deque: the newest entries come first, and
    // a live message goes in at the front without moving every older entry.
    std::deque<ConversationEntry> _entries;
    std::optional<SmsMessagesState> _shown;  // the state the entries show
};

}  // namespace vennari::messages
