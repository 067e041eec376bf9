// A conversation's pages: one page fetched from the service and stored, the outbound rows the
// service sends without their author filled in from the stored rows or the agent, and the
// stored rows the page proves gone pruned.
#include "app/features/messages/data/repositories/message_repository_impl.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/app_storage/messages/models/r_thread.h"
#include "app/core/state/convert_each.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/log_mask.h"
#include "app/features/messages/data/repositories/message_repository_support.h"
#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/data/text_util.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using namespace message_repository_detail;
using sms_text::integerOf;

// Returns the page with authors settled on its outbound rows, and inbound rows untouched. For an
// outbound row not already carrying the agent's id, the author stored under the same message id
// wins, then the agent's id; with neither, the row keeps what it had. Example: with agent "u1", a
// row without an author becomes "u7" if the store holds "u7" for it, else "u1".
std::vector<SmsMessage> patchOutboundMessageUserIds(const MessageRepositoryParts& p,
                                                    const std::optional<MemberInfo>& agentInfo,
                                                    std::vector<SmsMessage> messages,
                                                    const std::string& threadId) {
    if (messages.empty())
        return messages;
    const std::string agentId =
        agentInfo ? ascii::trim(agentInfo->userId.value_or("")) : std::string();
    // The store is read only when some row can change: one the mapper reports as lacking its
    // author, or an outbound row whose author differs from a known agent id.
    const bool needed = std::any_of(messages.begin(), messages.end(), [&](const SmsMessage& m) {
        return smsMessageNeedsOutboundUserIdPatch(m) ||
               (isOutboundAuthorType(m.authorType) && !m.userId.empty() && !agentId.empty() &&
                m.userId != agentId);
    });
    if (!needed)
        return messages;
    std::unordered_map<std::string, std::string> known;
    // A failed read costs only the stored authors: the loop below still falls back to the agent's
    // id, and the page is not lost.
    try {
        for (const auto& m : p.local->getMessages(threadId))
            if (!m.messageId.empty() && !m.userId.empty())
                known[m.messageId] = m.userId;
    } catch (...) {
        Log::printWrapped(
            "MessageRepository: [getThreadMessages.patchUserId] local read failed for " + threadId +
            ": " + errorText(std::current_exception()));
    }
    int local = 0, agent = 0;
    for (auto& m : messages) {
        if (!isOutboundAuthorType(m.authorType))
            continue;
        // A row that already names the agent is final, even if the store has another author for
        // it.
        if (!m.userId.empty() && !agentId.empty() && m.userId == agentId)
            continue;
        auto it = known.find(m.messageId);
        // The stored author also replaces a different, non-empty one sent by the service.
        if (it != known.end() && !it->second.empty()) {
            m.userId = it->second;
            ++local;
        } else if (!agentId.empty()) {
            m.userId = agentId;
            ++agent;
        }
    }
    if (local + agent > 0)
        Log::printWrapped(
            "[getThreadMessages.patchUserId] threadId=" + sms_log::idPrefix(threadId, 8) +
            ".. local=" + std::to_string(local) + " agent=" + std::to_string(agent) + "/" +
            std::to_string(messages.size()) + " (server omitted userId on AGENT rows)");
    return messages;
}

}  // namespace

// Runs in a fixed order: fetch, sign-out check, authors, save, phone number, prune. Errors from
// the fetch, the check or the saves reach the awaiting caller; a failed prune is only logged.
QCoro::Task<ThreadMessagesResult> message_repository_detail::fetchThreadMessages(
    MessageRepositoryParts p, std::string threadId, GetThreadMessagesArgs args) {
    const auto totalStart = p.clock->monotonic();
    // Named first: GCC 12 mishandles the temporaries of a coroutine call's arguments inside a
    // co_await expression.
    ThreadChatsQuery query{
        .channelId = threadId,
        .limit = args.limit,
        .before = args.before,
        .startDateInMs = args.startDateInMs,
        .endDateInMs = args.endDateInMs,
        .isRead = args.isRead,
        .search = args.searchStr,
    };
    auto answer = co_await p.remote->getThreadChats(std::move(query));
    // The user may have signed out while the request was suspended. Nothing below suspends again,
    // so this one check, made before the first write, covers every write of the page. It throws
    // only for parts that carry a synchronisation's sign-in.
    MessageRepositoryImpl::stopIfSignedOut(p);
    const auto remoteMs = millis(p.clock->monotonic() - totalStart);
    // Done before the save, so that the stored rows and the returned ones carry the same authors.
    auto messages =
        patchOutboundMessageUserIds(p, answer.agentInfo, std::move(answer.messages), threadId);
    for (size_t i = 0; i < messages.size() && i < 3; ++i)
        Log::printWrapped("MessageRepository: [getThreadMessages.sample] id=" +
                          dq(messages[i].messageId) + " userId=" + dq(messages[i].userId) +
                          " authorType=" + dq(messages[i].authorType.value_or("")));
    const auto saveStart = p.clock->monotonic();
    // The hits of a search are returned but not stored.
    if (!messages.empty() && !args.searchStr) {
        p.local->saveMessages(convertEach(messages, toRMessage));
    }
    const std::string recipientPhone =
        answer.recipientInfo ? ascii::trim(answer.recipientInfo->phoneNumber.value_or(""))
                             : std::string();
    if (!recipientPhone.empty()) {
        // Only a thread already stored gets the number; none is created here. Both numbers are
        // compared trimmed, so a difference in outer spaces alone causes no write.
        if (auto stored = p.local->getThread(threadId)) {
            const std::string existing = ascii::trim(stored->phoneNumber.value_or(""));
            if (existing != recipientPhone) {
                Log::printWrapped(
                    "[getThreadMessages.backfill] threadId=" + sms_log::idPrefix(threadId, 12) +
                    ".. existingPhoneNumber=" + dq(sms_log::number(existing)) +
                    " recipientInfoPhoneNumber=" + dq(sms_log::number(recipientPhone)) +
                    " contactName=" + dq(sms_log::text(stored->contactName.value_or(""))) +
                    " → overwriting");
                stored->phoneNumber = recipientPhone;
                p.local->saveThreads({toRThread(*stored)});
            }
        }
    }
    // Covers the page's save and the phone number's update, but not the prune below.
    const auto saveMs = millis(p.clock->monotonic() - saveStart);
    int64_t pruned = 0;
    // An empty answer proves nothing about what is stored (the service may have answered from
    // an empty index, or a proxy cut the list): only a page with rows can show what is gone.
    if (!args.before && !args.searchStr && !args.isRead && !messages.empty()) {
        // A missing bound leaves that side of the window open.
        const auto start = integerOf(args.startDateInMs);
        const auto end = integerOf(args.endDateInMs);
        std::unordered_set<std::string> remoteIds;
        for (const auto& m : messages)
            remoteIds.insert(m.messageId);
        try {
            auto stored = p.local->getMessages(threadId);
            // The cut must keep the newest rows, so this relies on the store listing oldest first.
            // With limit 3, stored a, b, c, d, e and a page of b, c, e, the rows examined are e,
            // d, c: d is pruned, while a lies beyond the cut and stays.
            std::reverse(stored.begin(), stored.end());
            const auto limit = static_cast<size_t>(args.limit.value_or(100));
            if (stored.size() > limit)
                stored.resize(limit);
            std::vector<std::string> gone;
            for (const auto& m : stored) {
                if (m.messageId.empty() || remoteIds.count(m.messageId))
                    continue;
                // Floored to whole milliseconds to match the bounds, which are both inclusive.
                // With an end of 2000, a row at 2000.4 ms counts as 2000 and is still inside; one
                // at 2001 is outside, so its absence from the page proves nothing.
                const int64_t ms = std::chrono::floor<std::chrono::milliseconds>(m.messageDate)
                                       .time_since_epoch()
                                       .count();
                if (start && ms < *start)
                    continue;
                if (end && ms > *end)
                    continue;
                gone.push_back(m.messageId);
            }
            if (!gone.empty()) {
                p.local->deleteMessages(gone);
                // Counted only once the delete has returned.
                pruned = static_cast<int64_t>(gone.size());
            }
        } catch (...) {
            // The page is already stored and still valid, so a failure here does not fail the
            // fetch.
            Log::printWrapped("MessageRepository:  Message reconcile failed for " + threadId +
                              ": " + errorText(std::current_exception()));
            pruned = 0;
        }
    }
    Log::printWrapped("MessageRepository: [PERF][getThreadMessages] total=" +
                      std::to_string(millis(p.clock->monotonic() - totalStart)) + "ms | remote=" +
                      std::to_string(remoteMs) + "ms | localSave=" + std::to_string(saveMs) +
                      "ms | threadId=" + sms_log::idPrefix(threadId, 8) + ".. | msgs=" +
                      std::to_string(messages.size()) + " | pruned=" + std::to_string(pruned) +
                      " | params={limit: " + (args.limit ? std::to_string(*args.limit) : "null") +
                      ", before: " + (args.before ? "true" : "false") +
                      ", search: " + (args.searchStr ? "true" : "false") + "}");
    // The rows are moved out here, so the log line above has to read their count first.
    co_return ThreadMessagesResult{std::move(messages), answer.agentInfo, answer.recipientInfo};
}

// Not a coroutine itself: it hands over a copy of the parts, which the task then owns, so the
// fetch can outlive this repository.
QCoro::Task<ThreadMessagesResult> MessageRepositoryImpl::getThreadMessages(
    std::string threadId, GetThreadMessagesArgs args) {
    return fetchThreadMessages(_p, std::move(threadId), std::move(args));
}

}  // namespace vennari
