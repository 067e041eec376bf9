// The conversation state holder over the in-memory stores and the scripted service: opening
// from stored rows, then the first page, then the whole history; optimistic sends and resend;
// reactions; read marks; deletes; live messages and remote deletes in order; recipient
// resolution with full-number matching; closing that clears only its own open conversation.
#include <gtest/gtest.h>
#include <functional>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::message;
using test::thread;

using test::kNow;

// Builds a live message in the shape the message feed delivers. The time goes on as decimal text,
// so kNow - 10 and kNow - 9 differ by one whole second and two calls with the same value tie.
graphql::PublishChannelMessageResult inbound(const std::string& channel, const std::string& id,
                                             const std::string& body, int64_t seconds) {
    return test::inboundMessage(channel, id, body, std::to_string(seconds));
}

// Fixture for one conversation holder over real in-memory stores and a scripted service. Members
// are built in the order they are declared, and the order matters: the world and the subscriptions
// come first because the later members keep pointers into them, and the state list comes before
// the listener that appends to it.
class ConversationTest : public ::testing::Test {
protected:
    test::MessageWorld w;
    SubscriptionManager subs;
    std::string clipboard;
    // One receiver of live messages, shared by every holder a test makes. Whether a conversation
    // is on screen is asked of the world when a message arrives, so the answer follows openings
    // and closings made later in the test.
    std::shared_ptr<IncomingSms> incoming = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &subs.messageStream,
        .store = incomingSmsStoreOf(w.repository()),
        .clock = &w.clock,
        .isOnScreen = [this](const std::string& id) { return w.open.isOpen(id); },
    });
    // Runs make() while the fixture is still being constructed, so it has to stay below the world,
    // the subscriptions, the clipboard and the receiver that make() hands on.
    std::unique_ptr<SmsMessagesBloc> bloc = make();
    std::vector<SmsMessagesState> states;
    Subscription listening =
        bloc->listen([this](const SmsMessagesState& s) { states.push_back(s); });

    // Also called by tests that need a second page. Such holders share the stores, the clock, the
    // receiver and the record of the open conversation, which is how two pages can compete for the
    // same claim.
    std::unique_ptr<SmsMessagesBloc> make() {
        // The set belongs to the class and not to one holder, so marks left by an earlier test in
        // the same process would otherwise keep messages unread here. Calling make() in the middle
        // of a test drops the marks for the holders already alive too.
        SmsMessagesBloc::sessionMarkedUnreadIds().clear();
        return std::make_unique<SmsMessagesBloc>(SmsMessagesDeps{
            .repository = w.repository(),
            .local = w.local,
            .subscriptions = &subs,
            .incoming = incoming,
            .sync = &w.sync,
            .clock = &w.clock,
            .currentUserId = [] { return std::optional<std::string>("me"); },
            .setClipboard = [this](const std::string& text) { clipboard = text; },
        });
    }
    // The holder's own waits are on the fake clock: once it is gone, time moves past them so
    // that each ends as it would in the application, seeing its holder closed, instead of
    // staying suspended for ever.
    void TearDown() override {
        // The listener goes first so that nothing is recorded while the holder is torn down. The
        // last drain runs what the timers woke while the stores and the clock still exist, since
        // the fixture's members are destroyed only after this method.
        listening.cancel();
        bloc.reset();
        w.clock.runOutTimers();
        settle();
    }
    const SmsMessagesState& st() const { return bloc->state(); }
    void settle() { test::drainLoop(); }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& m : st().messages)
            out.push_back(m.messageId);
        return out;
    }
    // Opens thread t and returns once its pages have been loaded. The list is given newest first,
    // as the service pages are, while the holder shows oldest first. The thread row is stored
    // beforehand because tests read its last message and unread count from the store.
    void openWith(std::vector<SmsMessage> serviceNewestFirst) {
        w.remote->chats["t"] = std::move(serviceNewestFirst);
        w.local->saveThreads({toRThread(thread("t", kNow))});
        bloc->add(InitMessagesEvent{.thread = thread("t", kNow)});
        settle();
    }
};

TEST_F(ConversationTest, OpensFromStoredRowsThenFirstPageThenWholeHistory) {
    std::vector<SmsMessage> service;  // 250 messages, newest first
    // Counts down so that index 0 is the newest: m249 lies at kNow - 9751 and m0 at kNow - 10000.
    for (int i = 249; i >= 0; --i)
        service.push_back(message("m" + std::to_string(i), "t", kNow - 10000 + i));
    // Only the two newest rows are stored, m249 and m248, so the first list can be told from the
    // service's page by its length. It shows them turned round, oldest first.
    w.local->saveMessages({toRMessage(service[0]), toRMessage(service[1])});
    // Holds back the service's chat answers, so that each stage of the opening can be looked at
    // before the next one starts.
    test::Gate gate;
    w.remote->chatGate = &gate;
    // Stored with four unread, so that the zero checked below can only come from the opening
    // itself.
    w.local->saveThreads({toRThread(thread("t", kNow, 4))});
    w.remote->chats["t"] = service;
    bloc->add(InitMessagesEvent{.thread = thread("t", kNow)});
    // Stored rows at once, before any answer.
    EXPECT_EQ(st().status, SmsMessagesStatus::loaded);
    EXPECT_EQ(ids(), (std::vector<std::string>{"m248", "m249"}));
    EXPECT_EQ(w.open.id(), "t");
    EXPECT_EQ(w.local->getThread("t")->unreadCount, 0);
    // Lets a single waiting answer through. The state is checked without draining the loop, so the
    // page has to be applied by the time this call returns. It holds m249 down to m150, and its
    // cursor is named after the oldest of them.
    gate.releaseOne();  // the first page: newest 100
    EXPECT_EQ(st().messages.size(), 100u);
    EXPECT_EQ(st().paginationCursor, "p-m150");
    gate.open();  // the rest, one page of 100 at a time
    settle();
    EXPECT_EQ(st().messages.size(), 250u);
    EXPECT_EQ(st().messages.front().messageId, "m0");
    // 250 messages in pages of 100 take three requests: m249 to m150 without a cursor, m149 to m50
    // from p-m150, and m49 to m0 from p-m50. A fourth request would mean the end of the history
    // was not noticed.
    ASSERT_EQ(w.remote->chatQueries.size(), 3u);
    EXPECT_FALSE(w.remote->chatQueries[0].before);
    EXPECT_EQ(w.remote->chatQueries[1].before, "p-m150");
    EXPECT_EQ(w.remote->chatQueries[2].before, "p-m50");
    EXPECT_FALSE(st().hasMoreMessages);
    // Seen in order: stored rows, then never an empty list.
    for (const auto& s : states)
        if (s.status == SmsMessagesStatus::loaded) {
            // Replacing the stored rows by the first page must not pass through a loaded state
            // without rows, which would show as a flash of an empty conversation.
            EXPECT_FALSE(s.messages.empty());
        }
}

TEST_F(ConversationTest, ReopeningANewThreadSupersedesTheOlderHistoryRun) {
    std::vector<SmsMessage> longOne;
    // 300 messages make three pages, so this history still has work left when the other
    // conversation is opened.
    for (int i = 299; i >= 0; --i)
        longOne.push_back(message("a" + std::to_string(i), "a", kNow - 10000 + i));
    w.remote->chats["a"] = longOne;
    w.remote->chats["b"] = {message("b1", "b", kNow)};
    test::Gate gate;
    w.remote->chatGate = &gate;
    bloc->add(InitMessagesEvent{.thread = thread("a", kNow)});
    gate.releaseOne();  // a's first page; its history run waits for its next page
    bloc->add(InitMessagesEvent{.thread = thread("b", kNow)});
    // The waiting second page of a is answered only now, after b was opened. It must neither reach
    // the list nor lead to another request.
    gate.open();
    settle();
    EXPECT_EQ(st().currentThread->id, "b");
    EXPECT_EQ(ids(), std::vector<std::string>{"b1"});
    // Had the older run gone on, a alone would have made three requests and b one, four in all.
    EXPECT_EQ(w.remote->chatQueries.size(), 3u);  // a's first page, a's stopped page, b's page
}

TEST_F(ConversationTest, AnEmptyThreadIdIsAnErrorWithoutServiceCalls) {
    // The checks follow without a drain: the refusal has to be in the state as soon as the event
    // has been added.
    bloc->add(InitMessagesEvent{.thread = thread("", kNow)});
    EXPECT_EQ(st().status, SmsMessagesStatus::error);
    EXPECT_EQ(st().errorMessage, "Messages cannot be sent to this number.");
    EXPECT_TRUE(w.remote->chatQueries.empty());
}

TEST_F(ConversationTest, AFailedOpeningWithNothingStoredShowsTheErrorView) {
    // The key names the operation and the thread, so only this thread's page fails. Nothing is
    // stored for it either, which leaves the holder without rows to fall back on.
    w.remote->failing = {"getThreadChats:t"};
    bloc->add(InitMessagesEvent{.thread = thread("t", kNow)});
    settle();
    EXPECT_EQ(st().status, SmsMessagesStatus::error);
    EXPECT_EQ(st().errorMessage, "This conversation could not be loaded, try again later.");
    // A failed request is kept apart from a conversation that does not exist; the two have
    // separate marks in the state.
    EXPECT_FALSE(st().conversationNotFound);
}

TEST_F(ConversationTest, SendShowsAnOptimisticRowThenTheStoredMessageAndResendsAFailure) {
    openWith({message("m1", "t", kNow - 100)});
    test::Gate gate;
    // Keeps the send unanswered, so that the optimistic row can be examined before the stored
    // message takes its place.
    w.remote->sendGate = &gate;
    w.remote->onSend = [this](const std::string& channel, const std::string& text) {
        auto sent = message("s1", channel, kNow + 5, text);
        sent.userId = "";  // the service leaves the sender out
        return std::optional<SmsMessage>(sent);
    };
    bloc->add(SendMessageEvent{"hello"});
    ASSERT_EQ(st().messages.size(), 2u);
    EXPECT_EQ(st().messages.back().sendStatus, MessageSendStatus::sending);
    // rfind with a start position of 0 can match only at the beginning, so a result of 0 means
    // that the id starts with temp_.
    EXPECT_EQ(st().messages.back().messageId.rfind("temp_", 0), 0u);
    EXPECT_EQ(st().messages.back().userId, "me");
    gate.open();
    settle();
    // The answer replaces the temporary row instead of joining it: still two rows, now m1 and s1.
    // The sender left out by the service is filled in with the current user.
    EXPECT_EQ(ids(), (std::vector<std::string>{"m1", "s1"}));
    EXPECT_EQ(st().messages.back().userId, "me");
    EXPECT_EQ(w.local->getThread("t")->lastMessage, "hello");

    w.remote->failing = {"sendChannelMessage"};
    bloc->add(SendMessageEvent{"again"});
    settle();
    ASSERT_EQ(st().messages.back().sendStatus, MessageSendStatus::failed);
    EXPECT_EQ(st().errorMessage, "Your message could not be sent, try again later.");
    const auto nonce = st().errorNonce;
    // The failed row keeps its place and its id, and that id is what a resend refers to. It has to
    // stay the same through the second failure, because it is used again for the third attempt.
    const std::string failedId = st().messages.back().messageId;
    bloc->add(ResendMessageEvent{failedId});
    settle();
    // The error text is equal both times, so a listener comparing texts would see no change; the
    // counter moving by one is what marks a new occurrence.
    EXPECT_EQ(st().errorNonce, nonce + 1);  // the same text again is shown again
    w.remote->failing.clear();
    bloc->add(ResendMessageEvent{failedId});
    settle();
    // The scripted answer has the id s1 for every send, so the text checked below is what tells
    // this message from the first one sent.
    EXPECT_EQ(st().messages.back().messageId, "s1");
    EXPECT_EQ(st().messages.back().sendStatus, MessageSendStatus::sent);
    EXPECT_EQ(st().messages.back().message, "again");
}

// A send the service answers without taking it (no message back) is not sent: the row says so
// and offers the resend, instead of showing "Sending..." for good; so does a refused resend.
TEST_F(ConversationTest, ASendTheServiceDoesNotTakeFailsInsteadOfSendingForever) {
    openWith({message("m1", "t", kNow - 100)});
    w.remote->onSend = [](const std::string&, const std::string&) {
        return std::optional<SmsMessage>();
    };
    const auto nonce = st().errorNonce;
    bloc->add(SendMessageEvent{"hello"});
    settle();
    ASSERT_EQ(st().messages.size(), 2u);
    EXPECT_EQ(st().messages.back().sendStatus, MessageSendStatus::failed);
    EXPECT_EQ(st().errorMessage, "Your message could not be sent, try again later.");
    EXPECT_EQ(st().errorNonce, nonce + 1);
    bloc->add(ResendMessageEvent{st().messages.back().messageId});
    settle();
    EXPECT_EQ(st().messages.back().sendStatus, MessageSendStatus::failed);
    EXPECT_EQ(st().errorNonce, nonce + 2);
    EXPECT_EQ(w.remote->sent.size(), 2u);
}

// Each failure is counted, so that failing alike twice tells its notice twice.
TEST_F(ConversationTest, ARepeatedPagingFilterOrSearchFailureIsToldEachTime) {
    const struct {
        const char* name;
        std::function<void()> ask;
        std::string told;
    } cases[] = {
        {"older messages", [&] { bloc->add(LoadMoreMessagesEvent{}); },
         "Older messages could not be loaded, try again later."},
        {"unread filter", [&] { bloc->add(FilterUnreadMessagesEvent{}); },
         "Messages could not be loaded, try again later."},
        {"search", [&] { bloc->add(SearchMessagesEvent{"hello"}); },
         "Message search failed, try again later."},
    };
    for (const auto& c : cases) {
        w.remote->failing.clear();
        openWith({message("m1", "t", kNow - 100), message("m2", "t", kNow - 200)});
        ASSERT_TRUE(st().paginationCursor.has_value()) << c.name;
        w.remote->failing = {"getThreadChats"};
        const auto nonce = st().errorNonce;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            c.ask();
            settle();
            EXPECT_EQ(st().errorMessage, c.told) << c.name;
            EXPECT_EQ(st().errorNonce, nonce + attempt) << c.name << " attempt " << attempt;
        }
    }
}

// A search that fails after the user typed another text, or closed the search, tells nothing
// and leaves the newer search running: its own answer decides what shows.
TEST_F(ConversationTest, ASearchFailingAfterTheUserMovedOnTellsNothing) {
    openWith({message("m1", "t", kNow - 100, "hello there"), message("m2", "t", kNow - 200)});
    test::Gate service;
    w.remote->chatGate = &service;
    const auto nonce = st().errorNonce;

    bloc->add(SearchMessagesEvent{"hel"});
    settle();
    bloc->add(SearchMessagesEvent{"hello"});
    settle();
    w.remote->failing = {"getThreadChats"};
    service.releaseOne();  // "hel" fails while "hello" is still asked
    settle();
    EXPECT_EQ(st().errorNonce, nonce);
    EXPECT_FALSE(st().errorMessage.has_value());
    EXPECT_TRUE(st().isSearching) << "the newer search still runs";
    w.remote->failing.clear();
    service.releaseOne();
    settle();
    EXPECT_FALSE(st().isSearching);
    ASSERT_EQ(st().searchResults.size(), 1u);
    EXPECT_EQ(st().searchResults[0].messageId, "m1");

    bloc->add(SearchMessagesEvent{"there"});
    settle();
    bloc->add(ClearMessageSearchEvent{});
    settle();
    w.remote->failing = {"getThreadChats"};
    service.releaseOne();
    settle();
    EXPECT_EQ(st().errorNonce, nonce) << "a closed search's failure was told";
    EXPECT_TRUE(st().searchResults.empty());
    w.remote->chatGate = nullptr;
}

TEST_F(ConversationTest, ReactingAddsThenTogglesOffAndSendsTheTexts) {
    openWith({message("m1", "t", kNow - 100, "see you at 5")});
    // A reaction travels as an ordinary text quoting its target, so the check is on the words sent
    // as well as on the row. It is also written to the store, not only shown.
    bloc->add(ReactToMessageEvent{"m1", "👍"});
    settle();
    ASSERT_EQ(st().messages.front().reactions.size(), 1u);
    EXPECT_EQ(st().messages.front().reactions[0].u, "me");
    EXPECT_EQ(w.remote->sent.back().second, "Reacted 👍 to “see you at 5”");
    EXPECT_EQ(w.local->getMessages("t").front().reactions.size(), 1u);
    // The same emoji from the same user takes the reaction away, and a different text tells the
    // other side.
    bloc->add(ReactToMessageEvent{"m1", "👍"});
    settle();
    EXPECT_TRUE(st().messages.front().reactions.empty());
    EXPECT_EQ(w.remote->sent.back().second, "Removed 👍 from “see you at 5”");
    const auto sends = w.remote->sent.size();
    // An unknown id must not produce a text. The number of sends is compared because a stray one
    // would reach the other person.
    bloc->add(ReactToMessageEvent{"missing", "👍"});
    settle();
    EXPECT_EQ(w.remote->sent.size(), sends);
}

TEST_F(ConversationTest, OpeningMarksReadAndMarkUnreadHoldsThroughStoreChanges) {
    // The message arrives unread, so the opening has something to report: the service is given its
    // id and the row turns read.
    openWith({message("in1", "t", kNow - 100, "hi", false)});
    ASSERT_FALSE(w.remote->readUpdates.empty());
    EXPECT_EQ(std::get<1>(w.remote->readUpdates.back()), std::vector<std::string>{"in1"});
    EXPECT_TRUE(st().messages.front().isRead);
    // Marking unread has to reach three places: the row, the count in the state and the thread's
    // count in the store.
    bloc->add(MarkMessagesUnreadEvent{{"in1"}});
    settle();
    EXPECT_FALSE(st().messages.front().isRead);
    EXPECT_EQ(st().unreadCount, 1);
    EXPECT_FALSE(st().shouldUpdateCount);
    EXPECT_EQ(w.local->getThread("t")->unreadCount, 1);
    // A store change carrying the row as read keeps the user's mark.
    auto stored = message("in1", "t", kNow - 100, "hi", true);
    w.local->saveMessages({toRMessage(stored)});
    settle();
    EXPECT_FALSE(st().messages.front().isRead);
    // Recounting must start from the rows with the user's mark applied. Counting the stored row,
    // which was just saved as read, would give 0 instead of 1.
    bloc->add(UpdateUnreadCountEvent{});
    settle();
    EXPECT_EQ(w.local->getThread("t")->unreadCount, 1);
}

TEST_F(ConversationTest, DeletesRemoveRowsOnlyWhenTheServiceAgrees) {
    openWith({message("m2", "t", kNow - 50), message("m1", "t", kNow - 100)});
    // Rows are shown oldest first, so m1 is picked before m2 and the copied text reads in the same
    // order, one message to a line. Copying also ends the selection.
    bloc->add(SelectMessageEvent{st().messages[0]});
    bloc->add(SelectMessageEvent{st().messages[1]});
    bloc->add(CopySelectedMessagesEvent{});
    EXPECT_EQ(clipboard, "text m1\ntext m2");
    EXPECT_TRUE(st().selectedMessageIds.empty());
    // Here the service answers but declines, which differs from the failed request further down:
    // both rows stay in either case.
    w.remote->deleteAnswer = false;
    bloc->add(DeleteMessagesEvent{{"m1", "m2"}});
    settle();
    EXPECT_EQ(st().messages.size(), 2u);
    // Takes back the scripted refusal, so that the next attempt fails because of the request and
    // not because of the answer.
    w.remote->deleteAnswer.reset();
    w.remote->failing = {"deleteMessages"};
    bloc->add(DeleteMessagesEvent{{"m1", "m2"}});
    settle();
    EXPECT_EQ(st().errorMessage, "Your messages could not be deleted, try again later.");
    w.remote->failing.clear();
    bloc->add(DeleteMessagesEvent{{"m1"}});
    settle();
    EXPECT_EQ(ids(), std::vector<std::string>{"m2"});
    EXPECT_EQ(w.local->getMessages("t").size(), 1u);
    bloc->add(DeleteConversationEvent{});
    settle();
    EXPECT_TRUE(st().navigateToThreads);
    EXPECT_FALSE(w.local->getThread("t"));
}

TEST_F(ConversationTest, LiveMessagesAndRemoteDeletesApplyInOrder) {
    openWith({message("m1", "t", kNow - 100, "see you at 5")});
    // The events up to the deletion are queued without draining in between, so they wait together
    // and their order is put to the test.
    subs.messageStream.add(inbound("t", "live1", "on my way", kNow - 10));
    subs.messageStream.add(inbound("t", "live1", "on my way", kNow - 10));  // twice: once shown
    subs.messageStream.add(inbound("other", "x1", "elsewhere", kNow - 9));
    subs.messageStream.add(inbound("t", "live2", "Liked “see you at 5”", kNow - 8));
    // Two texts sent in the same second (the wire time has whole seconds) are two messages; a
    // message without an id at a shown message's instant is taken for that one.
    subs.messageStream.add(inbound("t", "live3", "first", kNow - 5));
    // Same second as live3 but another id, so it is a row of its own; matching by time alone would
    // lose it.
    subs.messageStream.add(inbound("t", "live4", "second", kNow - 5));
    subs.messageStream.add(inbound("t", "", "second", kNow - 5));
    graphql::MutationDeleteChannelMessagesResult deleted;
    deleted.channelId = "t";
    deleted.messageIds =
        std::vector<std::optional<std::string>>{std::string("live1"), std::string("")};
    // The deletion comes after live1 in time but before anything was drained. Applied ahead of the
    // message it would find nothing to remove, and live1 would then appear for good. The empty id
    // in its list has to be passed over.
    subs.messagesDeletedStream.add(deleted);
    settle();
    // live2 stays as a row although its text also gives m1 its reaction. live1 is deleted, x1
    // belongs elsewhere, and the second live1 and the message without an id add nothing.
    EXPECT_EQ(ids(), (std::vector<std::string>{"m1", "live2", "live3", "live4"}));
    ASSERT_EQ(st().messages.front().reactions.size(), 1u);
    EXPECT_EQ(st().messages.front().reactions[0].e, "👍");
    EXPECT_TRUE(st().messages.back().isRead);
    EXPECT_EQ(w.local->getMessages("t").size(), 4u);  // live1 stored, then deleted
    graphql::MutationDeleteThreadResult gone;
    // The thread is named by the id inside the nested value. Losing the open thread puts the
    // holder back to its initial state at once, without a drain.
    gone.value = graphql::ChannelMessage{};
    gone.value->id = "t";
    subs.threadDeletedStream.add(gone);
    EXPECT_FALSE(st().currentThread);
    EXPECT_EQ(st().status, SmsMessagesStatus::initial);
}

// The open conversation is told what each store change added, changed or removed and edits its
// list where the change lands; after every kind of change the list is the one that reading the
// whole stored conversation again would give.
TEST_F(ConversationTest, StoredChangesLeaveTheListAWholeReadWouldGive) {
    std::vector<SmsMessage> service;  // newest first
    // Ten seconds apart, m0 at kNow - 10000 and m149 at kNow - 8510, which leaves room to store a
    // row between two others. Only m140 has the text that the later reaction quotes.
    for (int i = 149; i >= 0; --i)
        service.push_back(message("m" + std::to_string(i), "t", kNow - 10000 + i * 10,
                                  i == 140 ? "see you at 5" : "text " + std::to_string(i)));
    // This reaction comes with the service's row and no reaction text in the list accounts for it,
    // so an edit that rebuilt reactions from texts alone would lose it. Index 4 is m145, since 149
    // - 4 = 145.
    auto reacted = message("m145", "t", kNow - 10000 + 1450);
    reacted.reactions = {{"❤️", "u9", std::nullopt, test::at(kNow - 10)}};
    service[4] = reacted;
    openWith(service);
    ASSERT_EQ(st().messages.size(), 150u);
    w.remote->onSend = [](const std::string& channel, const std::string& text) {
        auto sent = message("s1", channel, kNow + 5, text);
        sent.userId = "me";
        return std::optional<SmsMessage>(sent);
    };
    // The first function makes the change and the second tells whether it has shown, so that a
    // step which did nothing cannot pass by comparing two untouched lists.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> shows;
    };
    const auto has = [this](const std::string& id) {
        return std::any_of(st().messages.begin(), st().messages.end(),
                           [&](const SmsMessage& m) { return m.messageId == id; });
    };
    // Returns a copy, and an empty message when the id is missing, so a check on a vanished row
    // fails by its values instead of reading past the list.
    const auto row = [this](const std::string& id) {
        for (const auto& m : st().messages)
            if (m.messageId == id)
                return m;
        return SmsMessage{};
    };
    // The steps run in turn on the same conversation and build on each other: the deletion removes
    // live1 from the first step, and s1 at kNow + 5 stays newest when n2 and n3 are stored
    // afterwards.
    const Step steps[] = {
        {"a live message, then its stored copy",
         [&] { subs.messageStream.add(inbound("t", "live1", "on my way", kNow - 20)); },
         [&] { return st().messages.back().messageId == "live1"; }},
        {"a newer message stored by another part",
         [&] { w.local->saveMessages({toRMessage(message("n1", "t", kNow - 15, "stored"))}); },
         [&] { return st().messages.back().messageId == "n1"; }},
        {"an old message marked unread in the store",
         [&] { w.local->updateMessageReadStatus({"m3"}, false); }, [&] { return has("m3"); }},
        {"a message stored again unchanged",
         [&] { w.local->saveMessages({toRMessage(w.local->getMessages("t")[10])}); },
         [&] { return has("m10"); }},
        {"a reaction text folds onto its target",
         [&] {
             w.local->saveMessages(
                 {toRMessage(message("r1", "t", kNow - 12, "Liked “see you at 5”"))});
         },
         [&] { return !row("m140").reactions.empty(); }},
        {"an older message stored out of time order",
         [&] { w.local->saveMessages({toRMessage(message("o1", "t", kNow - 9995, "late"))}); },
         [&] { return has("o1"); }},
        {"messages deleted in the store",
         [&] {
             // One row near the start and one near the end, so a single change removes from two
             // separate places in the list.
             w.local->deleteMessages({"m2", "live1"});
         },
         [&] { return !has("m2") && !has("live1"); }},
        {"a send: the optimistic row, then the stored message",
         [&] { bloc->add(SendMessageEvent{"hi"}); },
         [&] { return st().messages.back().messageId == "s1"; }},
        // The filter's page replaces the list, and a change stored while it loads is not told
        // again: after the next change the list is the whole thread's once more.
        {"a change while the unread filter loads, its page, another change",
         [&] {
             // The gate lives only as long as this step, so the service's pointer to it is cleared
             // below before the step returns; later steps would otherwise wait on a destroyed
             // object.
             test::Gate gate;
             w.remote->chatGate = &gate;
             bloc->add(FilterUnreadMessagesEvent{});
             // n2 is put in the store alone, not in the service's chat, so the page that arrives
             // afterwards does not bring it.
             w.local->saveMessages({toRMessage(message("n2", "t", kNow - 7, "while loading"))});
             settle();
             gate.open();
             settle();
             w.remote->chatGate = nullptr;
             w.local->saveMessages({toRMessage(message("n3", "t", kNow - 6, "after"))});
         },
         [&] { return has("n2") && has("n3") && st().showUnreadOnly; }},
        {"the filter off: the service's page", [&] { bloc->add(FilterUnreadMessagesEvent{}); },
         [&] { return !st().showUnreadOnly && has("m0"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        ASSERT_TRUE(step.shows());
        // Copied before the whole read below goes through the holder and replaces the list that is
        // being judged.
        const auto edited = st().messages.toVector();
        // The whole stored conversation through the list rules: nothing may change.
        bloc->add(MessagesChangedEvent{w.local->getMessages("t")});
        std::vector<std::string> whole;
        for (const auto& m : st().messages)
            whole.push_back(m.messageId);
        std::vector<std::string> before;
        for (const auto& m : edited)
            before.push_back(m.messageId);
        EXPECT_EQ(before, whole);
        EXPECT_TRUE(edited == st().messages.toVector());
    }
    EXPECT_EQ(row("m145").reactions.size(), 1u) << "kept through every change";
}

TEST_F(ConversationTest, ClosingClearsOnlyTheOpenConversationItSet) {
    openWith({message("m1", "t", kNow)});
    // The second holder takes over the one open-conversation record while the first is still
    // alive, as when a new page is pushed before the old one goes.
    auto newer = make();
    w.remote->chats["u"] = {message("u1", "u", kNow)};
    newer->add(InitMessagesEvent{.thread = thread("u", kNow)});
    settle();
    EXPECT_EQ(w.open.id(), "u");
    bloc->close();  // the older page leaves after the newer one opened
    EXPECT_EQ(w.open.id(), "u");
    newer->close();
    EXPECT_FALSE(w.open.id());

    // The same conversation opened again by a new page (a notification for the conversation on
    // screen): the old page's leaving does not end the new page's claim either.
    auto first = make();
    // Both pages now name the same thread, so comparing thread ids could not tell whose claim is
    // being ended; it has to be tied to the holder that made it.
    first->add(InitMessagesEvent{.thread = thread("u", kNow)});
    auto again = make();
    again->add(InitMessagesEvent{.thread = thread("u", kNow)});
    settle();
    first->close();
    EXPECT_EQ(w.open.id(), "u");
    again->close();
    EXPECT_FALSE(w.open.id());
}

// Each way out of a conversation ends its claim: what arrives for it next is unread, sounds and
// counts, as for any conversation not on screen.
TEST_F(ConversationTest, LeavingTheConversationEndsItsClaimWhicheverWayItIsLeft) {
    // Each entry pairs a label for the failure trace with one way of leaving, run on a fresh page.
    const std::vector<std::pair<const char*, std::function<void(SmsMessagesBloc&)>>> ways = {
        {"the page goes", [](SmsMessagesBloc& b) { b.leaveConversation(); }},
        {"a new message in its place", [](SmsMessagesBloc& b) { b.add(InitNewThreadEvent{}); }},
        {"its recipient removed", [](SmsMessagesBloc& b) { b.add(ClearRecipientEvent{}); }},
    };
    // Stored locally with the number that is picked below, so the recipient leads to this
    // conversation.
    Thread found = thread("found", kNow);
    found.phoneNumber = "+15550001111";
    w.local->saveThreads({toRThread(found)});
    w.remote->chats["found"] = {message("f1", "found", kNow)};
    int n = 0;
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        // The fixture's own holder opens nothing in this test, so the claim seen here is this
        // page's. It is closed at the end of the round, before the next page starts.
        auto page = make();
        page->add(InitNewThreadEvent{});
        page->add(SetRecipientEvent{.contactId = "", .name = "Bob", .phoneNumber = "+15550001111"});
        settle();
        ASSERT_TRUE(page->state().currentThread);
        EXPECT_EQ(w.open.id(), "found");
        EXPECT_TRUE(subs.isActiveConversation("found"));
        leave(*page);
        settle();
        // The claim is held in two places, the open-conversation record and the subscriptions'
        // active conversation. Clearing only one would leave the other treating the thread as on
        // screen.
        EXPECT_FALSE(w.open.id());
        EXPECT_FALSE(subs.isActiveConversation("found")) << "its next message would not sound";
        const int64_t unread = w.local->getThread("found")->unreadCount;
        // The counter gives each round its own id and time, late-1 at kNow + 1 and so on, so that
        // no message is taken for a repeat of the round before.
        const std::string id = "late-" + std::to_string(++n);
        subs.messageStream.add(inbound("found", id, "still there?", kNow + n));
        settle();
        EXPECT_EQ(w.local->getThread("found")->unreadCount, unread + 1) << "no badge";
        page->close();
    }
}

TEST_F(ConversationTest, ClearingTheRecipientCancelsItsRunningResolution) {
    Thread found = thread("found", kNow);
    found.phoneNumber = "+15550001111";
    // The thread is known to the service but not stored, so the pick has to ask the service and
    // can be held at the gate.
    w.remote->threads = {found};
    w.remote->chats["found"] = {message("f1", "found", kNow)};
    test::Gate gate;
    w.remote->findGate = &gate;
    bloc->add(InitNewThreadEvent{});
    bloc->add(SetRecipientEvent{.contactId = "", .name = "Bob", .phoneNumber = "+15550001111"});
    // Added while the lookup is still waiting. The answer released next must not bring back the
    // recipient or open the thread.
    bloc->add(ClearRecipientEvent{});
    gate.open();
    settle();
    EXPECT_TRUE(st().isNewThread);
    EXPECT_FALSE(st().currentThread);
    EXPECT_FALSE(st().recipientInfo);
    // Without the removal the same pick opens the found conversation.
    bloc->add(SetRecipientEvent{.contactId = "", .name = "Bob", .phoneNumber = "+15550001111"});
    settle();
    ASSERT_TRUE(st().currentThread);
    EXPECT_EQ(st().currentThread->id, "found");
    EXPECT_TRUE(st().loadedExistingConversation);
}

TEST_F(ConversationTest, ANewerPickSupersedesTheLateAnswerOfTheOlderOne) {
    Thread found = thread("found", kNow);
    found.phoneNumber = "+15550001111";
    w.remote->threads = {found};
    test::Gate gate;
    w.remote->findGate = &gate;
    bloc->add(InitNewThreadEvent{});
    bloc->add(SetRecipientEvent{.contactId = "", .name = "Bob", .phoneNumber = "+15550001111"});
    // No thread has this number, so a conversation opened at the end could only come from Bob's
    // late answer.
    bloc->add(SetRecipientEvent{.contactId = "", .name = "Cy", .phoneNumber = "+15550002222"});
    gate.open();  // Bob's conversation is found only after Cy was picked
    settle();
    EXPECT_TRUE(st().isNewThread);
    EXPECT_FALSE(st().currentThread);
    ASSERT_TRUE(st().recipientInfo);
    EXPECT_EQ(st().recipientInfo->name, "Cy");
}

TEST_F(ConversationTest, RecipientMatchesStoredThreadsByContactThenFullNumber) {
    Thread byContact = thread("c", kNow);
    byContact.contactId = "contact-9";
    // Differs from the number picked below, so the match can come only from the contact id.
    byContact.phoneNumber = "+15559990000";
    Thread ukNumber = thread("uk", kNow);
    // Its digits are 445551234567 and those of the number picked later are 15551234567. Both end
    // in 5551234567, so comparing ten digits would join two different people.
    ukNumber.phoneNumber = "+44 555 123 4567";
    w.local->saveThreads({toRThread(byContact), toRThread(ukNumber)});
    bloc->add(
        SetRecipientEvent{.contactId = "contact-9", .name = "Ann", .phoneNumber = "+17770000000"});
    settle();
    ASSERT_TRUE(st().currentThread);
    EXPECT_EQ(st().currentThread->id, "c");
    // A US number sharing the last ten digits with a UK thread is another person: no match
    // among the stored threads, so the service is asked.
    bloc->add(InitNewThreadEvent{});
    bloc->add(SetRecipientEvent{.contactId = "", .name = "Al", .phoneNumber = "+1 555 123 4567"});
    settle();
    EXPECT_TRUE(st().isNewThread);
}

TEST_F(ConversationTest, TwoConversationsOfTheNumberAreAskedAboutNotGuessed) {
    Thread first = thread("a", kNow - 10);
    first.phoneNumber = "+14155550123";
    Thread second = thread("b", kNow);
    // Its digits are 4155550123, which is +14155550123 without the leading 1. It is also the newer
    // thread, and being newer must not decide the question.
    second.phoneNumber = "(415) 555-0123";  // the same number without its country code
    w.local->saveThreads({toRThread(first), toRThread(second)});
    w.remote->chats["b"] = {message("m1", "b", kNow)};
    bloc->add(InitNewThreadEvent{});
    bloc->add(SetRecipientEvent{.contactId = "", .name = "", .phoneNumber = "+14155550123"});
    settle();
    EXPECT_TRUE(st().isNewThread) << "no conversation is opened on a guess";
    ASSERT_EQ(st().recipientThreadChoices.size(), 2u);
    bloc->add(ChooseRecipientThreadEvent{"nope"});  // not one of the choices: nothing happens
    settle();
    EXPECT_TRUE(st().isNewThread);
    // Only a choice that was offered opens a conversation. Once it is open the choices are
    // emptied, so the question is not asked again.
    bloc->add(ChooseRecipientThreadEvent{"b"});
    settle();
    ASSERT_TRUE(st().currentThread);
    EXPECT_EQ(st().currentThread->id, "b");
    EXPECT_TRUE(st().loadedExistingConversation);
    EXPECT_TRUE(st().recipientThreadChoices.empty());
    // Removing the recipient while asked drops the question.
    bloc->add(InitNewThreadEvent{});
    bloc->add(SetRecipientEvent{.contactId = "", .name = "", .phoneNumber = "+14155550123"});
    settle();
    ASSERT_FALSE(st().recipientThreadChoices.empty());
    bloc->add(ClearRecipientEvent{});
    // The thread a exists and was offered a moment ago, but the offer ended with the recipient, so
    // a late tap must open nothing.
    bloc->add(ChooseRecipientThreadEvent{"a"});
    settle();
    EXPECT_TRUE(st().recipientThreadChoices.empty());
    EXPECT_TRUE(st().isNewThread);
}

}  // namespace
}  // namespace vennari
