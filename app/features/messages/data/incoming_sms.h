// IncomingSms: the one reader of the real-time feed's channel messages. Each pushed message is
// given its conversation once, told to the open conversation before it is stored, and stored
// once; its thread is brought up to date in the store, and only a conversation the store does
// not know yet costs a thread synchronisation with the service. State holders observe the store
// (and `arrivals`); none of them writes a pushed message.
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class Clock;
class MessageRepositoryImpl;

// What the incoming messages need of the local store and the service. Futures fail by throwing.
class IncomingSmsStore {
public:
    virtual ~IncomingSmsStore() = default;
    virtual void saveMessage(const SmsMessage& message) = 0;
    virtual std::optional<Thread> storedThread(const std::string& threadId) = 0;
    virtual void saveThread(const Thread& thread) = 0;
    // Fetches the newest threads from the service into the store.
    virtual QCoro::Task<> syncThreads() = 0;
};

// The store and the service of the messages' repository.
std::shared_ptr<IncomingSmsStore> incomingSmsStoreOf(std::shared_ptr<MessageRepositoryImpl> r);

// A pushed message as the conversation on screen needs it.
struct IncomingSmsArrival {
    std::string conversationId;
    SmsMessage message;
    bool inbound = false;
};

class IncomingSms {
public:
    struct Dependencies {
        BroadcastStream<graphql::PublishChannelMessageResult>* feed = nullptr;
        std::shared_ptr<IncomingSmsStore> store;
        Clock* clock = nullptr;
        // Whether the conversation is the one on screen: its inbound messages stay read.
        std::function<bool(const std::string&)> isOnScreen;
    };
    explicit IncomingSms(Dependencies dependencies);
    ~IncomingSms();
    IncomingSms(const IncomingSms&) = delete;
    IncomingSms& operator=(const IncomingSms&) = delete;

    // The conversation a pushed message belongs to: its channel, else its thread's top message
    // id; none when neither is given or both are empty (an empty id names no conversation).
    static std::optional<std::string> conversationOf(
        const graphql::PublishChannelMessageResult& event);

    // While a thread is being deleted here its pushed messages are dropped.
    void holdBack(const std::string& threadId);
    void release(const std::string& threadId);

    // Every accepted message, before it is stored.
    BroadcastStream<IncomingSmsArrival> arrivals;

private:
    void receive(const graphql::PublishChannelMessageResult& event);
    QCoro::Task<> syncUnknownThread();

    Dependencies _d;
    Subscription _feed;
    std::set<std::string> _heldBack;
    bool _syncing = false;
    bool _syncAgain = false;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
