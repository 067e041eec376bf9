// The rules a conversation's list of messages follows, whatever holds it: time order, the
// thread's own top row that the service lists among its messages (a phantom), one row per id,
// a fetched page merged into the held rows, a stored change applied to them, and the rows still
// sending. Plain values in, plain values out.
#pragma once

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/entities/models/sms_message.h"

namespace vennari::message_list {

// Time order: the message's date, then its time.
bool earlier(const SmsMessage& a, const SmsMessage& b);

// The thread's own top row: its id is the thread's.
bool isPhantom(const SmsMessage& m);
std::vector<SmsMessage> withoutPhantomRows(std::vector<SmsMessage> rows);

// The first row of each id, in their order; rows without an id all stay.
std::vector<SmsMessage> dedupeById(std::vector<SmsMessage> rows);

// A fetched page merged into the held rows by id, in time order: a fetched row replaces the held
// one, which lends it the sender and author type it lacks. Rows without an id, and held phantoms,
// go. When either side is empty the other is the answer as it is.
std::vector<SmsMessage> mergeById(const std::vector<SmsMessage>& held,
                                  const std::vector<SmsMessage>& fetched);

// A row this side is still sending, or whose sending failed: the store does not hold it.
bool isPending(const SmsMessage& m);

// The held rows as the store now has them: the removed ones and those still sending gone, the
// saved ones in place of their held rows, the new ones added, in time order.
template <class Rows>
std::vector<SmsMessage> afterStoredChange(const Rows& held, const std::vector<SmsMessage>& changed,
                                          const std::vector<SmsMessage>& added,
                                          const std::vector<std::string>& removedIds) {
    std::vector<SmsMessage> rows;
    rows.reserve(held.size() + added.size());
    const std::unordered_set<std::string> removed(removedIds.begin(), removedIds.end());
    std::unordered_map<std::string, const SmsMessage*> saved;
    for (const auto* list : {&changed, &added})
        for (const auto& m : *list)
            saved[m.messageId] = &m;
    for (const auto& h : held) {
        if (isPending(h) || removed.count(h.messageId))
            continue;
        if (auto it = saved.find(h.messageId); it != saved.end()) {
            rows.push_back(*it->second);
            saved.erase(it);
        } else {
            rows.push_back(h);
        }
    }
    for (const auto* list : {&changed, &added})
        for (const auto& m : *list)
            if (saved.count(m.messageId))
                rows.push_back(m);
    std::stable_sort(rows.begin(), rows.end(), earlier);
    return rows;
}

// The stored rows followed by the pending rows that no sent stored row of the same thread,
// sender and text stands for yet.
std::vector<SmsMessage> withPendingRows(std::vector<SmsMessage> stored,
                                        std::vector<SmsMessage> pending);

}  // namespace vennari::message_list
