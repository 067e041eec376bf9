// The service side of SMS messaging: each request of the message repository becomes one
// generated GraphQL operation, and its typed answer becomes the app's entities. Thin: no retry,
// no storage, no state; failures of the operation reach the caller as its exception (except the
// channel search, which answers empty). The interface lets tests put a scripted service in its
// place.
//
// UI thread only; every call is a coroutine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"

namespace vennari {

class Clock;

struct ChannelStatsDelta {
    std::vector<std::string> updatedChannels;
    std::vector<std::string> deletedChannels;
    bool isEmpty() const { return updatedChannels.empty() && deletedChannels.empty(); }
    bool operator==(const ChannelStatsDelta&) const = default;
};

// One page of a conversation as the message data layer hands it on.
struct ThreadMessagesResult {
    std::vector<SmsMessage> messages;
    std::optional<MemberInfo> agentInfo;
    std::optional<MemberInfo> recipientInfo;
};

// An unsuccessful answer of a delete mutation.
class MessageMutationException : public std::runtime_error {
public:
    MessageMutationException(std::string operation, OptText code, OptText message);
    std::string operation;
    OptText code;  // "ResultErrorCode.NOT_FOUND"
    OptText message;
};

// The filter of one conversation page; the dates are epoch milliseconds as decimal text.
struct ThreadChatsQuery {
    std::string channelId;
    std::optional<int64_t> limit;
    OptText before;
    OptText startDateInMs;
    OptText endDateInMs;
    std::optional<bool> isRead;
    OptText search;
};

class MessageRemoteDataSource {
public:
    virtual ~MessageRemoteDataSource() = default;
    virtual QCoro::Task<std::vector<Thread>> listThreads(int64_t offset) = 0;
    virtual QCoro::Task<ChannelStatsDelta> channelStats(std::string afterDate) = 0;
    virtual QCoro::Task<ThreadMessagesResult> getThreadChats(ThreadChatsQuery query) = 0;
    virtual QCoro::Task<std::optional<Thread>> findThreadByNumber(std::string phoneNumber) = 0;
    virtual QCoro::Task<std::vector<Thread>> channelSearch(std::string searchText) = 0;
    virtual QCoro::Task<std::optional<SmsMessage>> sendChannelMessage(std::string channelId,
                                                                      std::string text) = 0;
    virtual QCoro::Task<std::optional<SmsMessage>> createChannelMessage(
        OptText contactId, std::string text, std::string toPhoneNumber) = 0;
    virtual QCoro::Task<bool> updateReadStatus(std::string channelId,
                                               std::vector<std::string> messageIds,
                                               bool isRead) = 0;
    virtual QCoro::Task<> updateUnreadCount(int64_t unreadCount, std::string channelId) = 0;
    virtual QCoro::Task<> deleteThread(std::string channelId) = 0;
    virtual QCoro::Task<bool> deleteMessages(std::vector<std::string> messageIds,
                                             std::string channelId) = 0;
};

class MessageRemoteDataSourceImpl final : public MessageRemoteDataSource {
public:
    using UserIdSource = std::function<QCoro::Task<std::optional<std::string>>()>;
    // The clock gives "now" for a sent message without a creation time; the user id source
    // defaults to the service client's.
    explicit MessageRemoteDataSourceImpl(Clock& clock, UserIdSource userId = {});

    QCoro::Task<std::vector<Thread>> listThreads(int64_t offset) override;
    QCoro::Task<ChannelStatsDelta> channelStats(std::string afterDate) override;
    QCoro::Task<ThreadMessagesResult> getThreadChats(ThreadChatsQuery query) override;
    QCoro::Task<std::optional<Thread>> findThreadByNumber(std::string phoneNumber) override;
    QCoro::Task<std::vector<Thread>> channelSearch(std::string searchText) override;
    QCoro::Task<std::optional<SmsMessage>> sendChannelMessage(std::string channelId,
                                                              std::string text) override;
    QCoro::Task<std::optional<SmsMessage>> createChannelMessage(OptText contactId, std::string text,
                                                                std::string toPhoneNumber) override;
    QCoro::Task<bool> updateReadStatus(std::string channelId, std::vector<std::string> messageIds,
                                       bool isRead) override;
    QCoro::Task<> updateUnreadCount(int64_t unreadCount, std::string channelId) override;
    QCoro::Task<> deleteThread(std::string channelId) override;
    QCoro::Task<bool> deleteMessages(std::vector<std::string> messageIds,
                                     std::string channelId) override;

private:
    Clock& _clock;
    UserIdSource _userId;
};

}  // namespace vennari
