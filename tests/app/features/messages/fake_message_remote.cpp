// The SMS data layer's fakes (fake_message_remote.h), compiled once for the test executables that
// use them rather than in each of their units.
#include "tests/app/features/messages/fake_message_remote.h"

#include <algorithm>
#include <stdexcept>

namespace vennari::test {

QCoro::Task<std::vector<Thread>> FakeMessageRemote::listThreads(int64_t offset) {
    listOffsets.push_back(offset);
    if (listGate)
        co_await listGate->wait();
    failIf("listThreads");
    std::vector<Thread> page;
    for (size_t i = static_cast<size_t>(offset); i < threads.size() && page.size() < 100; ++i)
        page.push_back(threads[i]);
    co_return page;
}
QCoro::Task<ChannelStatsDelta> FakeMessageRemote::channelStats(std::string afterDate) {
    statsAfterDates.push_back(afterDate);
    failIf("channelStats");
    co_return stats;
}
QCoro::Task<ThreadMessagesResult> FakeMessageRemote::getThreadChats(ThreadChatsQuery query) {
    chatQueries.push_back(query);
    ++chatsRunning;
    chatsRunningMax = std::max(chatsRunningMax, chatsRunning);
    if (chatGate)
        co_await chatGate->wait();
    --chatsRunning;
    failIf("getThreadChats");
    failIf("getThreadChats:" + query.channelId);
    ThreadMessagesResult result;
    auto it = recipients.find(query.channelId);
    if (it != recipients.end())
        result.recipientInfo = it->second;
    const auto& all = chats[query.channelId];
    bool started = !query.before;
    for (const auto& m : all) {
        if (!started) {
            started = m.paginationId == query.before;
            continue;
        }
        if (query.isRead && m.isRead != *query.isRead)
            continue;
        if (query.search && m.message.find(*query.search) == std::string::npos)
            continue;
        result.messages.push_back(m);
        if (query.limit && static_cast<int64_t>(result.messages.size()) >= *query.limit)
            break;
    }
    std::reverse(result.messages.begin(), result.messages.end());
    co_return result;
}
QCoro::Task<std::optional<Thread>> FakeMessageRemote::findThreadByNumber(std::string phoneNumber) {
    if (findGate)
        co_await findGate->wait();
    failIf("findThreadByNumber");
    for (const auto& t : threads)
        if (t.phoneNumber == phoneNumber)
            co_return t;
    co_return std::nullopt;
}
QCoro::Task<std::vector<Thread>> FakeMessageRemote::channelSearch(std::string text) {
    searches.push_back(text);
    if (searchGate)
        co_await searchGate->wait();
    co_return searchResults;
}
QCoro::Task<std::optional<SmsMessage>> FakeMessageRemote::sendChannelMessage(std::string channelId,
                                                                             std::string text) {
    sent.emplace_back(channelId, text);
    if (sendGate)
        co_await sendGate->wait();
    failIf("sendChannelMessage");
    if (onSend)
        co_return onSend(channelId, text);
    co_return std::nullopt;
}
QCoro::Task<std::optional<SmsMessage>> FakeMessageRemote::createChannelMessage(OptText,
                                                                               std::string text,
                                                                               std::string) {
    failIf("createChannelMessage");
    if (onSend)
        co_return onSend("", text);
    co_return std::nullopt;
}
QCoro::Task<bool> FakeMessageRemote::updateReadStatus(std::string channelId,
                                                      std::vector<std::string> ids, bool isRead) {
    readUpdates.emplace_back(channelId, ids, isRead);
    failIf("updateReadStatus");
    co_return true;
}
QCoro::Task<> FakeMessageRemote::updateUnreadCount(int64_t count, std::string channelId) {
    unreadUpdates.emplace_back(count, channelId);
    if (unreadFailures > 0) {
        --unreadFailures;
        throw std::runtime_error("offline");
    }
    co_return;
}
QCoro::Task<> FakeMessageRemote::deleteThread(std::string channelId) {
    deletedThreads.push_back(channelId);
    failIf("deleteThread");
    co_return;
}
QCoro::Task<bool> FakeMessageRemote::deleteMessages(std::vector<std::string> ids, std::string) {
    deletedMessages.push_back(ids);
    failIf("deleteMessages");
    co_return deleteAnswer.value_or(true);
}

void FakeMessageRemote::failIf(const std::string& operation) {
    if (failing.count(operation)) {
        auto text = failureTexts.find(operation);
        throw std::runtime_error(text != failureTexts.end() ? text->second : operation + " failed");
    }
}

QCoro::Task<bool> FakeContacts::saveChannelContactMapping(std::string channelId,
                                                          std::string contactId,
                                                          std::string contactName) {
    mappings.emplace_back(channelId, contactId, contactName);
    co_return true;
}
QCoro::Task<std::optional<LookedUpContact>> FakeContacts::fetchContactByPhoneNumber(
    std::string phoneNumber) {
    lookups.push_back(phoneNumber);
    if (lookupGate)
        co_await lookupGate->wait();
    auto it = byNumber.find(phoneNumber);
    if (it == byNumber.end())
        co_return std::nullopt;
    co_return it->second;
}

MessageWorld::MessageWorld() {
    MessageRepositoryImpl::resetSyncStateForTests();
    MessageLocalDataSourceImpl::clearTombstonesForTests();
    setMessageSyncPort(&sync);
    open.resetForTests();
}
MessageWorld::~MessageWorld() {
    setMessageSyncPort(nullptr);
    open.resetForTests();
}

std::shared_ptr<MessageRepositoryImpl> MessageWorld::repository() {
    return std::make_shared<MessageRepositoryImpl>(MessageRepositoryParts{
        .remote = remote,
        .local = local,
        .watermark = watermark,
        .contacts = contacts,
        .clock = &clock,
        .sync = &sync,
    });
}

}  // namespace vennari::test
