// The conversation holder's own helpers, shared by the files its code is split into (opening,
// a new conversation, paging and live updates, sending, reactions and read state). Internal.
#pragma once

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include "app/features/messages/bloc/bloc_support.h"
#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/log_mask.h"
#include "app/features/messages/data/message_sync_port.h"
#include "app/features/messages/data/open_conversation.h"
#include "app/features/messages/data/service_error_texts.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/data/text_util.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "app/features/messages/domain/message_list_rules.h"
#include "app/loggers/app_logger.h"
#include "app/managers/subscription_manager.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/clock/clock.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari::sms_messages_detail {

using sms_bloc::ms;
using sms_bloc::oldestPaginationId;

inline constexpr int64_t kPage = 100;
// Older pages of a full-history read merged into the list together.
inline constexpr int kHistoryPagesPerBatch = 10;

// An empty part is found in every text, so callers that want no match for an empty search must
// check for it first.
inline bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

using message_list::dedupeById;
using message_list::earlier;
using message_list::isPending;
using message_list::isPhantom;
using message_list::mergeById;
using message_list::withoutPhantomRows;

template <class Rows>
inline std::vector<SmsMessage> localSearchMatches(const Rows& rows, const std::string& query) {
    // Both sides are lowered and the query is trimmed, so " Hi " finds "oh HI there". Matches keep
    // the order of the rows.
    const std::string q = ascii::lower(ascii::trim(query));
    std::vector<SmsMessage> out;
    // A blank query returns no rows. Without this check it would match all of them.
    if (q.empty())
        return out;
    for (const auto& r : rows)
        if (contains(ascii::lower(r.message), q))
            out.push_back(r);
    return out;
}

template <class Rows>
inline bool sameMessageIds(const Rows& a, const std::vector<SmsMessage>& b) {
    // The size check also keeps the index within b in the loop below.
    if (a.size() != b.size())
        return false;
    // Order counts: a, b against b, a is not the same. Only ids are compared, so a changed text or
    // send status goes unnoticed here.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].messageId != b[i].messageId)
            return false;
    return true;
}

// The rows are taken by value, so a caller that moves its list in passes it on without a copy.
inline std::vector<SmsMessage> collapse(std::vector<SmsMessage> rows) {
    return MessageDisplayFilter::collapseReactions(std::move(rows));
}

inline std::string threadTag(const std::string& id) {
    return sms_log::idPrefix(id, 8) + "..";
}

using sms_text::integerOf;

inline std::string describeThread(const std::optional<Thread>& t) {
    if (!t)
        return "none";
    return "id=" + t->id + " contactId=" + t->contactId.value_or("") + " contactName=\"" +
           sms_log::text(t->contactName.value_or("")) + "\"";
}

inline bool isDifferentContact(const Thread& thread, const std::optional<std::string>& pickedId,
                               const std::optional<std::string>& pickedName) {
    // Blank and missing values are treated alike after trimming.
    const std::string a = ascii::trim(pickedId.value_or(""));
    const std::string b = ascii::trim(thread.contactId.value_or(""));
    // When both ids are present they decide alone: equal ids mean the same contact even if the
    // names differ. Otherwise the names are compared.
    if (!a.empty() && !b.empty())
        return a != b;
    const std::string x = ascii::lower(ascii::trim(pickedName.value_or("")));
    const std::string y = ascii::lower(ascii::trim(thread.contactName.value_or("")));
    // With a name missing on either side there is nothing to compare, and the contact counts as
    // not different. "Ann" against "ann " is also the same, because case and outer spaces are
    // removed first.
    if (x.empty() || y.empty())
        return false;
    return x != y;
}

inline Thread enrichThreadWithRecipient(const std::string& contactId, const std::string& name,
                                        const Thread& thread) {
    // A thread that already has a contact name or id is returned unchanged, so the details of two
    // contacts are not mixed in one thread. A thread with an id but no name therefore does not
    // gain the name.
    if (!ascii::trim(thread.contactName.value_or("")).empty() ||
        !ascii::trim(thread.contactId.value_or("")).empty())
        return thread;
    const std::string n = ascii::trim(name);
    const std::string id = ascii::trim(contactId);
    if (n.empty() && id.empty())
        return thread;
    // Only the parts that are not blank are filled in. With the name "Ann" and a blank id, the
    // copy gets the name and its contactId stays as it was.
    Thread copy = thread;
    if (!id.empty())
        copy.contactId = id;
    if (!n.empty())
        copy.contactName = n;
    return copy;
}

}  // namespace vennari::sms_messages_detail
