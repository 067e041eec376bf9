/*
 * Orders, dedupes and merges message rows and hands back new lists. mergeById skips held rows that
 * isPhantom accepts and ends with a stable sort by earlier, so rows of equal date and time keep
 * the order in which they were added. withPendingRows puts unsent rows after the stored ones and
 * does not sort again.
 */
#include "app/features/messages/domain/message_list_rules.h"

#include <algorithm>
#include <string_view>

#include "app/utils/ascii_text.h"

namespace vennari::message_list {

bool earlier(const SmsMessage& a, const SmsMessage& b) {
    if (a.messageDate != b.messageDate)
        return a.messageDate < b.messageDate;
    return a.messageTime < b.messageTime;
}

bool isPhantom(const SmsMessage& m) {
    return !m.messageId.empty() && m.messageId == m.threadId;
}

std::vector<SmsMessage> withoutPhantomRows(std::vector<SmsMessage> rows) {
    std::erase_if(rows, isPhantom);
    return rows;
}

std::vector<SmsMessage> dedupeById(std::vector<SmsMessage> rows) {
    // The views point into the strings of rows, so no row may be moved while the set is in use.
    // That is why repeats are flagged first and the rows moved in a second pass.
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows.size());
    std::vector<char> drop(rows.size(), 0);
    bool any = false;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].messageId.empty() && !seen.insert(rows[i].messageId).second)
            drop[i] = any = true;
    if (!any)
        return rows;
    std::vector<SmsMessage> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!drop[i])
            out.push_back(std::move(rows[i]));
    return out;
}

std::vector<SmsMessage> mergeById(const std::vector<SmsMessage>& held,
                                  const std::vector<SmsMessage>& fetched) {
    if (held.empty())
        return fetched;
    if (fetched.empty())
        return held;
    std::vector<SmsMessage> rows;
    std::unordered_map<std::string, size_t> at;
    rows.reserve(held.size() + fetched.size());
    for (const auto& h : held) {
        if (h.messageId.empty() || isPhantom(h))
            continue;
        // The map holds an id's position in rows; a held id that comes twice overwrites its first
        // position, so the later copy wins.
        auto [it, inserted] = at.emplace(h.messageId, rows.size());
        if (inserted)
            rows.push_back(h);
        else
            rows[it->second] = h;
    }
    for (const auto& f : fetched) {
        if (f.messageId.empty())
            continue;
        auto it = at.find(f.messageId);
        if (it == at.end()) {
            at.emplace(f.messageId, rows.size());
            rows.push_back(f);
            continue;
        }
        // h refers to the slot that is overwritten below, so its fields have to be read before the
        // move.
        const SmsMessage& h = rows[it->second];
        SmsMessage row = f;
        if (row.userId.empty() && !h.userId.empty())
            row.userId = h.userId;
        if (ascii::trim(row.authorType.value_or("")).empty() &&
            !ascii::trim(h.authorType.value_or("")).empty())
            row.authorType = h.authorType;
        rows[it->second] = std::move(row);
    }
    std::stable_sort(rows.begin(), rows.end(), earlier);
    return rows;
}

bool isPending(const SmsMessage& m) {
    return m.sendStatus == MessageSendStatus::sending || m.sendStatus == MessageSendStatus::failed;
}

std::vector<SmsMessage> withPendingRows(std::vector<SmsMessage> stored,
                                        std::vector<SmsMessage> pending) {
    if (pending.empty())
        return stored;
    // Keys join thread, sender and text, since ids are not compared here. One sent row therefore
    // removes all pending rows with the same three values.
    std::unordered_set<std::string> sentKeys;
    for (const auto& r : stored)
        if (r.sendStatus == MessageSendStatus::sent)
            sentKeys.insert(r.threadId + "|" + r.userId + "|" + r.message);
    for (auto& p : pending)
        if (!sentKeys.count(p.threadId + "|" + p.userId + "|" + p.message))
            stored.push_back(std::move(p));
    return stored;
}

}  // namespace vennari::message_list
