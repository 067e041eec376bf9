// The conversation page: its entries (day separators, hidden reaction and system texts, bubble
// kinds, resend, "Load More") and texts as tables, the list model's block updates under the
// model tester, and the page drawn offscreen over the real conversation holder with a store
// and service in memory: loading, the error view, an empty and a long conversation, sending,
// a failed send and its resend, the 160-character warning, the context menu of a message with
// a reaction, multi-select delete and deleting the conversation
// (tests/screenshots/conversation_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <map>
#include <utility>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "app/features/messages/presentation/conversation_face.h"
#include "app/features/messages/presentation/conversation_model.h"
#include "app/features/messages/presentation/conversation_rows.h"
#include "app/features/messages/presentation/emoji_picker_face.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/features/messages/presentation/recipient_suggestions.h"
#include "app/managers/subscription_manager.h"
#include "app/resources/sound.h"
#include "app/utils/date_time_text.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using messages::ConversationEntry;
using test::kNow;
using test::message;

// Builds an instant from local clock time, so that the day boundaries in these tests fall at local
// midnight whatever zone the machine is set to. local(2025, 3, 4, 23, 59) and local(2025, 3, 5, 0,
// 0) lie one minute apart and yet on two days, which is what the separator tests rely on.
DateTime local(int year, int month, int day, int hour, int minute) {
    return fromLocalCivil({year, month, day, hour, minute, 0, 0});
}

// Works on its own copy of the message and sets both times together, so a row's day and its order
// cannot come from two different instants. Callers pass 0 as the time to message() because it is
// overwritten here.
SmsMessage at(SmsMessage m, DateTime when) {
    m.messageDate = m.messageTime = when;
    return m;
}

// Makes the message this side's. The id must equal the currentUserId of the state under test ("me"
// in all of them); with another id the row counts as the other side's and loses its own bubble and
// its resend.
SmsMessage own(SmsMessage m) {
    m.userId = "me";
    return m;
}

// The hide rule for tests in which the text decides nothing about which rows appear: it lets
// through even the empty texts of the bubble table.
bool neverHidden(const std::string&) {
    return false;
}

// Reduces rows to their keys in list order, so a failed comparison prints which rows came out. A
// message row is keyed by its message id, a separator by "date:" and the id of the oldest shown
// message of its day, as in "date:b".
std::vector<std::string> keysOf(const std::vector<ConversationEntry>& entries) {
    std::vector<std::string> keys;
    for (const auto& e : entries)
        keys.push_back(e.key);
    return keys;
}

TEST(ConversationRows, DaySeparatorsHiddenTextsAndLoadMore) {
    SmsMessagesState s;
    s.currentUserId = "me";
    s.currentThread = test::thread("t", kNow);
    // The state holds messages oldest first, while the rows come out newest first. The two texts
    // to be hidden, r and s, are the first of 5 March: if a hidden text could open a day, that
    // day's separator would be keyed "date:r" and not "date:b".
    s.messages = {
        at(message("a", "t", 0, "see you at 5"), local(2025, 3, 4, 23, 59)),
        at(message("r", "t", 0, "Loved “see you at 5”"), local(2025, 3, 5, 0, 0)),
        at(message("s", "t", 0, "_Alice added Bob_"), local(2025, 3, 5, 0, 0)),
        at(message("b", "t", 0, "ok"), local(2025, 3, 5, 0, 1)),
        at(message("c", "t", 0, "later"), local(2025, 3, 5, 9, 5)),
    };
    const auto hide = [](const std::string& t) { return MessageDisplayFilter::shouldHide(t); };
    auto entries = messages::conversationEntries(s, hide);
    // Newest first; reaction and system texts never get a row nor open a day.
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"c", "b", "date:b", "a", "date:a"}));
    // In a newest-first list a separator comes after the messages of its day: index 2 closes c and
    // b, index 4 closes a.
    EXPECT_EQ(entries[2].text, "March 05, 2025");
    EXPECT_EQ(entries[4].text, "March 04, 2025");
    EXPECT_EQ(entries[0].statusText, "09:05 am");

    // "Load More" closes the list while older messages exist, never over search results.
    s.hasMoreMessages = true;
    s.paginationCursor = "p-a";
    // A page already on its way does not take the "Load More" row off the list; it shows as that
    // row's busy flag.
    s.isLoadingMore = true;
    entries = messages::conversationEntries(s, hide);
    ASSERT_EQ(entries.back().kind, ConversationEntry::Kind::loadMore);
    EXPECT_TRUE(entries.back().busy);
    s.searchQuery = "ok";
    // While a query has results the rows are built from searchResults and not from messages.
    // hasMoreMessages is still true here, so the missing "Load More" row is the search's doing;
    // the hit keeps its day separator.
    s.searchResults = {s.messages[3]};
    entries = messages::conversationEntries(s, hide);
    EXPECT_EQ(keysOf(entries), (std::vector<std::string>{"b", "date:b"}));

    // The unread-only view: the unread messages alone, no separators, no "Load More".
    s.searchQuery.clear();
    s.searchResults.clear();
    // hasMoreMessages is still set from above, so this view too has to leave "Load More" out by
    // itself.
    s.showUnreadOnly = true;
    // The change goes through a copy that is put back with set(). The other messages were made
    // without a read flag and count as read, so b alone is left in the view.
    auto unread = s.messages[3];
    unread.isRead = false;
    s.messages.set(3, unread);
    EXPECT_EQ(keysOf(messages::conversationEntries(s, hide)), std::vector<std::string>{"b"});
}

TEST(ConversationRows, BubbleKindsStatusAndResend) {
    SmsMessagesState s;
    s.currentUserId = "me";
    auto failed = own(message("f", "t", kNow));
    failed.sendStatus = MessageSendStatus::failed;
    auto sending = own(message("p", "t", kNow));
    sending.sendStatus = MessageSendStatus::sending;
    // Failed, but from the other side: the status alone gives the failed bubble and its text,
    // while the resend also needs the message to be this user's own.
    auto theirsFailed = message("tf", "t", kNow);
    theirsFailed.sendStatus = MessageSendStatus::failed;
    auto reacted = own(message("re", "t", kNow));
    // Two reactions in a known stored order, given to both an own and a foreign message, so that
    // the order of the badges can be compared between the sides at the end of the test.
    reacted.reactions = {{"👍", "u1", std::nullopt, {}}, {"❤️", "u2", std::nullopt, {}}};
    auto theirsReacted = message("tr", "t", kNow);
    theirsReacted.reactions = reacted.reactions;
    // The ids in these two sets outrank what the message itself says. "mu" is unread like "un" but
    // gets the marked-unread bubble, and "sf" has failed but is drawn as selected, keeping its
    // "Not delivered" text and its resend.
    s.markedUnreadMessageIds = {"mu"};
    s.selectedMessageIds = {"sf"};
    auto selectedFailed = own(message("sf", "t", kNow));
    selectedFailed.sendStatus = MessageSendStatus::failed;
    // One message and what its row must show. An empty statusText means that the text is not
    // compared.
    struct Row {
        SmsMessage m;
        messages::MessageEntry::Bubble bubble;
        messages::MessageEntry::SendStatus status;
        std::string statusText;
        bool resend;
    };
    using namespace messages::MessageEntry;
    const Row rows[] = {
        {failed, BubbleFailed, Failed, "Not delivered", true},
        {sending, BubbleOwn, Sending, "Sending...", false},
        {theirsFailed, BubbleFailed, Failed, "Not delivered", false},
        {own(message("o", "t", kNow)), BubbleOwn, Sent, "", false},
        {message("rd", "t", kNow, "", true), BubbleRead, Sent, "", false},
        {message("mu", "t", kNow, "", false), BubbleMarkedUnread, Sent, "", false},
        {message("un", "t", kNow, "", false), BubbleUnread, Sent, "", false},
        {selectedFailed, BubbleSelected, Failed, "Not delivered", true},
    };
    for (const auto& row : rows) {
        // The state holds one message at a time, so two rows come out: the message at index 0 and
        // its day separator at index 1.
        s.messages = {row.m};
        const auto entries = messages::conversationEntries(s, neverHidden);
        ASSERT_EQ(entries.size(), 2u) << row.m.messageId;
        EXPECT_EQ(entries[0].bubble, row.bubble) << row.m.messageId;
        EXPECT_EQ(entries[0].status, row.status) << row.m.messageId;
        // A sent message shows its time of day as status text (as in "09:05 am" above), which here
        // would depend on kNow and the local zone, so those table rows leave it empty.
        if (!row.statusText.empty()) {
            EXPECT_EQ(entries[0].statusText, row.statusText) << row.m.messageId;
        }
        EXPECT_EQ(entries[0].canResend, row.resend) << row.m.messageId;
    }
    // This side's badges in stored order, the other side's mirrored.
    s.messages = {reacted, theirsReacted};
    // Both messages carry the same time and the later one in the state comes first, so entries[0]
    // is the other side's with the badges turned round and entries[1] is this side's in stored
    // order.
    const auto entries = messages::conversationEntries(s, neverHidden);
    EXPECT_EQ(entries[0].reactions, (std::vector<std::string>{"❤️", "👍"}));
    EXPECT_EQ(entries[1].reactions, (std::vector<std::string>{"👍", "❤️"}));
}

TEST(ConversationRows, CounterQuestionsTitleAndSystemTexts) {
    // The counter gives the length and the number of parts of 160 it takes, with one part as the
    // least. 160 still fits one part, 161 needs a second, 320 fills two and 321 opens a third.
    const std::pair<size_t, const char*> counts[] = {
        {0, "0 / 1"}, {160, "160 / 1"}, {161, "161 / 2"}, {320, "320 / 2"}, {321, "321 / 3"}};
    for (const auto& [n, text] : counts)
        EXPECT_EQ(messages::counterText(n), text);
    // The length is counted in UTF-16 units, not in bytes or characters: one for the "a", two for
    // the emoji written as four UTF-8 bytes, one for the "é", so 4 in all.
    EXPECT_EQ(messages::utf16Length("a\xF0\x9F\x98\x80é"), 4u) << "an emoji is a surrogate pair";
    EXPECT_EQ(messages::deleteSelectedQuestion(1), "Delete 1 message? This cannot be undone.");
    EXPECT_EQ(messages::deleteSelectedQuestion(3), "Delete 3 messages? This cannot be undone.");

    SmsMessagesState s;
    Thread t = test::thread("t", kNow);
    // The name is the number itself and there is no contact name yet, so the title is already the
    // number and a subtitle would say it twice. Once a contact name is set below, that name
    // becomes the title and the subtitle is filled.
    t.name = "+14155550123";
    s.currentThread = t;
    EXPECT_EQ(messages::conversationSubtitle(s), "") << "the title already shows the number";
    t.contactName = "Bo Lin";
    s.currentThread = t;
    EXPECT_EQ(messages::conversationTitle(s), "Bo Lin");
    EXPECT_FALSE(messages::conversationSubtitle(s).empty());

    struct Text {
        const char* text;
        bool system;
    };
    // A system text has to be wrapped in underscores, with blanks around them allowed, and must
    // also hold a keyword such as "added" or "renamed". "_nothing happened_" lacks the keyword and
    // "Alice added Bob" lacks the underscores, so both are ordinary messages.
    const Text texts[] = {
        {"_Alice added Bob_", true},         {"  _Group renamed to Team_ ", true},
        {"_Alice reacted 👍 to “x”_", false},  // neither: no keyword, and not a reaction
        {"_nothing happened_", false},       {"Alice added Bob", false},
    };
    for (const auto& row : texts)
        EXPECT_EQ(MessageDisplayFilter::isSystemMessage(row.text), row.system) << row.text;
    // shouldHide also covers reaction texts, which isSystemMessage does not look for.
    EXPECT_TRUE(MessageDisplayFilter::shouldHide("Loved “see you”"));
    EXPECT_FALSE(MessageDisplayFilter::shouldHide("see you"));
}

TEST(ConversationRows, SearchHitsAreMarkedInRunsOfTheTextItself) {
    using messages::TextPiece;
    // A text, a query and the pieces expected from cutting the one at the hits of the other; the
    // flag of a piece tells whether it is a hit.
    struct Case {
        const char* text;
        const char* query;
        std::vector<TextPiece> pieces;
    };
    // Letters match whatever their case, but a piece keeps the text's own spelling: "hello" marks
    // "HELLO". The scan goes on after the end of a hit, so "Banana" with "an" gives two hits side
    // by side that are not merged. An empty query or a text without a hit gives no pieces at all,
    // not one unmarked piece.
    const Case cases[] = {
        {"Banana", "an", {{"B", false}, {"an", true}, {"an", true}, {"a", false}}},
        {"Say HELLO again", "hello", {{"Say ", false}, {"HELLO", true}, {" again", false}}},
        {"aaa", "aa", {{"aa", true}, {"a", false}}},  // hits do not overlap
        {"hello", "hello", {{"hello", true}}},
        {"hello", "", {}},
        {"hello", "bye", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::highlightPieces(c.text, c.query), c.pieces)
            << c.text << " / " << c.query;

    // The message's characters never become markup: they are escaped, line breaks kept.
    const std::string markup = messages::highlightMarkup(
        messages::highlightPieces("<img src=\"http://x/y.png\"> & hi\nhi", "hi"));
    EXPECT_EQ(markup.find("<img"), std::string::npos) << markup;
    // The expected string stops after "&amp; " because the next characters, "hi", are a hit and
    // are wrapped in a tag of their own.
    EXPECT_NE(markup.find("&lt;img src=&quot;http://x/y.png&quot;&gt; &amp; "), std::string::npos)
        << markup;
    // The line break of the text has to be turned into a tag, since markup would otherwise treat
    // it as a blank.
    EXPECT_NE(markup.find("<br>"), std::string::npos) << markup;

    // Only the rows that match carry marks, and only while a query is set.
    SmsMessagesState s;
    s.currentUserId = "me";
    s.messages = {message("a", "t", kNow - 1, "see you"), message("b", "t", kNow, "bye")};
    EXPECT_TRUE(messages::conversationEntries(s, neverHidden)[0].marked.empty());
    // The query is set without any search results in the state, so the rows still come from
    // messages. The newest, "bye", is entries[0] and has no hit; "see you" is entries[1] and
    // carries the mark.
    s.searchQuery = "you";
    const auto entries = messages::conversationEntries(s, neverHidden);
    EXPECT_TRUE(entries[0].marked.empty());
    EXPECT_NE(entries[1].marked.find(">you</span>"), std::string::npos) << entries[1].marked;
}

TEST(ConversationRows, AReactionIsAttributedToItsGiver) {
    SmsMessagesState s;
    s.currentUserId = "me";
    const auto ours = own(message("o", "t", kNow));
    const auto theirs = message("i", "t", kNow);
    const MessageReaction mineById{"👍", "me", std::nullopt, {}};
    const MessageReaction otherById{"👍", "u7", std::string("Ann Lee"), {}};
    // A reaction read from an SMS text has no user id, so its giver has to follow from the message
    // it sits on: on an incoming message it can only be this user's, on this side's message it is
    // the other party's.
    const MessageReaction fromText{"❤️", "", std::nullopt, {}};
    struct Case {
        const char* what;
        SmsMessage message;
        MessageReaction reaction;
        bool withThread;
        messages::ReactionAttribution expected;
    };
    // The last two cases differ in the thread alone: the other party is named after the
    // conversation where there is one, and "Contact" where there is none.
    const Case cases[] = {
        {"this user's id", theirs, mineById, true, {true, "You"}},
        {"another user's id, named", ours, otherById, true, {false, "Ann Lee"}},
        {"from a text, on an incoming message", theirs, fromText, true, {true, "You"}},
        {"from a text, on this side's message", ours, fromText, true, {false, "Bo Lin"}},
        {"from a text, no conversation", ours, fromText, false, {false, "Contact"}},
    };
    for (const auto& c : cases) {
        // The thread is taken away before each case, so that the case without a conversation does
        // not see the thread of the one before it.
        s.currentThread.reset();
        if (c.withThread) {
            Thread t = test::thread("t", kNow);
            t.contactName = "Bo Lin";
            s.currentThread = t;
        }
        EXPECT_EQ(messages::reactionAttribution(c.message, c.reaction, s), c.expected) << c.what;
    }
    // A user with a name of their own is named by it.
    s.agentInfo = MemberInfo{.userId = "me", .name = std::string("Avery Agent")};
    EXPECT_EQ(messages::reactionAttribution(theirs, mineById, s).name, "Avery Agent");
}

TEST(ConversationModel, AppliesTheChangedBlockAndKeepsTheRest) {
    messages::ConversationModel model;
    // The tester follows the model's signals and checks after each change that rows and indexes
    // still agree with them. A wrong begin or end row in setEntries fails here even where the
    // final rows are right.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto entry = [](const std::string& key, const std::string& text = "x") {
        ConversationEntry e;
        e.key = key;
        e.text = text;
        return e;
    };
    // The first fill comes before the counters are connected, so the counts below cover the later
    // updates only.
    model.setEntries({entry("c"), entry("b"), entry("a")});
    // These count signals, not rows: a block of several rows put in at once would add one.
    int inserted = 0, removed = 0, changed = 0, resets = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // A live message at the front, older ones at the back, an edit in between.
    model.setEntries({entry("d"), entry("c"), entry("b", "read"), entry("a"), entry("z")});
    EXPECT_EQ(inserted, 2) << "one row at each end, the kept middle stays";
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(changed, 1);
    // One new row at the front while the other five are as before: no dataChanged may follow, or
    // the views would draw unchanged rows again.
    model.setEntries(
        {entry("e"), entry("d"), entry("c"), entry("b", "read"), entry("a"), entry("z")});
    EXPECT_EQ(inserted, 3);
    EXPECT_EQ(changed, 1);
    model.setEntries(
        {entry("e"), entry("d"), entry("c"), entry("b", "seen"), entry("a"), entry("z")});
    EXPECT_EQ(changed, 2);
    // Entry d leaves from between two kept rows. It has to go as a single row removal, not as a
    // removal and re-insertion of what follows it.
    model.setEntries({entry("e"), entry("c"), entry("b", "seen"), entry("a"), entry("z")});
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(keysOf(model.entries()), (std::vector<std::string>{"e", "c", "b", "a", "z"}));
    // Row 2 is b after the removal. The edited text has to be readable through the role as well,
    // not just present in entries().
    EXPECT_EQ(model.data(model.index(2), messages::ConversationModel::TextRole).toString(), "seen");
}

// The page shows each new state by working out its rows from the first changed message on; the
// rows are always those of the whole list worked out anew, and only a change of what every row
// shows (the selection, the view) lays them all out again.
TEST(ConversationModel, ShowsEachStateFromItsFirstChangedMessage) {
    messages::ConversationModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto hide = [](const std::string& t) { return MessageDisplayFilter::shouldHide(t); };
    SmsMessagesState s;
    s.currentUserId = "me";
    s.currentThread = test::thread("t", kNow);
    std::vector<SmsMessage> rows;
    // Fifty messages on each of 1 to 4 March, one a minute from 08:00. The index therefore tells
    // the day: m0 to m49 lie on the 1st, m100 to m149 on the 3rd and m150 to m199 on the 4th.
    for (int i = 0; i < 200; ++i)
        rows.push_back(at(message("m" + std::to_string(i), "t", 0, "text " + std::to_string(i)),
                          local(2025, 3, 1 + i / 50, 8, i % 50)));
    s.messages = rows;
    model.show(s, hide);
    int inserted = 0, removed = 0, changed = 0, resets = 0;
    // Here inserted and removed count rows, since a message and its separator may arrive in one
    // signal or in two. dataChanged is counted per signal, so one signal over many rows still
    // counts as one.
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Changes one message by its index in the state, which counts from the oldest, by way of a
    // copy put back with set(). Indexes shift as earlier steps add and remove messages.
    const auto edit = [&](size_t i, const std::function<void(SmsMessage&)>& change) {
        auto m = s.messages[i];
        change(m);
        s.messages.set(i, m);
    };
    // A change to the state and what the model may report for it: rows inserted, rows removed, and
    // the number of dataChanged signals.
    struct Step {
        const char* name;
        std::function<void()> change;
        int inserted, removed, changed;
    };
    // The steps build on one another, so their order matters. Three pushes make 203 messages and
    // erase(105) takes out m105, leaving 202. Index 200 is then l2, the one shown message of 5
    // March as the reaction text after it has no row, so its removal takes the separator along and
    // two rows go.
    const Step steps[] = {
        {"a live message of the same day",
         [&] { s.messages.push_back(at(message("l1", "t", 0, "live"), local(2025, 3, 4, 9, 0))); },
         1, 0, 0},
        {"a live message of the next day, with its separator",
         [&] { s.messages.push_back(at(message("l2", "t", 0, "next"), local(2025, 3, 5, 9, 0))); },
         2, 0, 0},
        {"a reaction text: no row of its own",
         [&] {
             // The state grows by one message while the rows stay the same, so from here on the
             // indexes of the state and of the rows differ by more than the separators.
             s.messages.push_back(
                 at(message("r", "t", 0, "Loved “next”"), local(2025, 3, 5, 9, 1)));
         },
         0, 0, 0},
        {"a reaction folded onto an older message",
         [&] { edit(190, [](SmsMessage& m) {
                   // The folded reaction changes the content of m190's row but not its key, so the
                   // model has to report it as a change of data and not as a row replaced.
                   m.reactions = {{"👍", "u1", std::nullopt, {}}};
               }); },
         0, 0, 1},
        {"an old message marked unread", [&] { edit(20, [](SmsMessage& m) { m.isRead = false; }); },
         0, 0, 1},
        {"a message taken out of the middle", [&] { s.messages.erase(105); }, 0, 1, 0},
        {"the last message of a day taken out, with its separator",
         [&] { s.messages.erase(s.messages.size() - 2); }, 0, 2, 0},
        {"an older page in front",
         [&] {
             // The front of the state is the back of the list: the older message and the separator
             // of 28 February are added after the last row.
             s.messages.insert(0, at(message("o1", "t", 0, "older"), local(2025, 2, 28, 8, 0)));
         },
         2, 0, 0},
        {"a selection: every row may show it", [&] { s.selectedMessageIds = {"m150"}; }, 0, 0, 1},
        {"an unchanged state", [] {}, 0, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        inserted = removed = changed = 0;
        step.change();
        model.show(s, hide);
        // The keys are compared first because a mismatch then prints the rows; the comparison of
        // whole entries after it covers the other fields but says no more than true or false.
        EXPECT_EQ(keysOf(model.entries()), keysOf(messages::conversationEntries(s, hide)));
        EXPECT_TRUE(model.entries() == messages::conversationEntries(s, hide));
        EXPECT_EQ(inserted, step.inserted);
        EXPECT_EQ(removed, step.removed);
        EXPECT_EQ(changed, step.changed);
    }
    EXPECT_EQ(resets, 0);
}

// A flag that reads as set from the start, so the thread list holder starts as one whose messages
// have been synced before. Setting it changes nothing.
class SyncedOnce final : public MessagesSyncedOnceFlag {
public:
    bool isSet() override { return true; }
    void set() override {}
};

// The page over a real conversation holder, a thread list holder and the in-memory world.
class ConversationPage {
public:
    // Hands the page its hooks, which either record what the page asks for or answer from the
    // public fields below. The lambdas keep this, so the object must stay where it was built. The
    // members they use are initialised before this body runs.
    explicit ConversationPage(nlohmann::ordered_json extra) : _extra(std::move(extra)) {
        MessagesHooks hooks;
        hooks.newConversation = [this] {
            // Each call builds a new holder on the same store, remote, message stream and clock,
            // so what one conversation stores or receives is there for the next.
            return std::make_unique<SmsMessagesBloc>(SmsMessagesDeps{
                .repository = world.repository(),
                .local = world.local,
                .subscriptions = &subs,
                .incoming = incoming,
                .sync = &world.sync,
                .clock = &world.clock,
                .currentUserId = [] { return std::optional<std::string>("me"); },
                .setClipboard = [](const std::string&) {},
            });
        };
        hooks.routeExtra = [this] { return _extra; };
        hooks.back = [this] { ++backs; };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        hooks.playCue = [this](const MediaItem& sound) {
            // The cue is recorded before the failure is raised, so cues counts the attempts to
            // play, including those that fail.
            cues.push_back(sound.assetUri);
            if (cueFails)
                throw std::runtime_error("no output");
        };
        hooks.call = [this](const nlohmann::ordered_json& party) { calls.push_back(party); };
        hooks.openContact = [this](const std::string& id, const std::string& name) {
            openedContacts.push_back(id + "|" + name);
        };
        hooks.storedCompany = [this](const std::string& id) {
            // A contact without a known company gives an empty string; the page then falls back to
            // the number as the header's subtitle.
            const auto found = companies.find(id);
            return found == companies.end() ? std::string() : found->second;
        };
        hooks.searchContacts =
            [this](std::string text) -> QCoro::Task<std::vector<graphql::Contact>> {
            // Recorded ahead of the failure, so a test can wait for a failing search by the length
            // of this list. The text is taken by value because a coroutine keeps its own copy of
            // such a parameter, while a reference could dangle after a suspension.
            contactSearches.push_back(text);
            if (searchFails)
                throw std::runtime_error("contacts failed");
            co_return contacts;
        };
        hooks.defaultContactOf = [this](std::string phone) -> QCoro::Task<std::optional<Contact>> {
            // The lookup is on record before the gate holds it back, which lets a test check what
            // was asked while the answer is still out. serviceDefault is read after the gate.
            defaultLookups.push_back(phone);
            if (defaultGate)
                co_await defaultGate->wait();
            co_return serviceDefault;
        };
        hooks.storedThreads = [this] { return world.local->getThreads(); };
        hooks.addContact = [this](const std::string& phone, const std::string& threadId) {
            contactForms.push_back(phone + "|" + threadId);
        };
        hooks.crmContactsAllowed = [this] { return crmAllowed; };
        hooks.crmEntities = [this]() -> QCoro::Task<std::vector<graphql::CrmEntities>> {
            // The count goes up before the gate and before the failure, so it covers loads that
            // are still waiting and loads that fail. crmFails and crmAnswer are read once the gate
            // is open, so a test may set them while a load is held.
            ++crmLoads;
            if (crmGate)
                co_await crmGate->wait();
            if (crmFails)
                throw std::runtime_error("getCrmSettings failed");
            co_return crmAnswer;
        };
        hooks.openCrmLink = [this](const std::string& url) { crmOpened.push_back(url); };
        // The scope is attached to the engine before load(), as the page looks it up there. It is
        // given the thread list holder by reference, which is why the destructor takes the page
        // down before it resets that holder.
        MessagesScope::attach(harness.engine(), std::make_unique<MessagesScope>(
                                                    world.clock, *threads, std::move(hooks)));
    }
    ~ConversationPage() {
        // The order matters. Unloading the page comes first, since it works with the thread list;
        // then the list is closed and dropped; then the timers still set on the test clock are run
        // out and the event loop is drained. All this happens in the body, while world, subs and
        // harness still exist.
        harness.view().setSource({});
        threads->close();
        threads.reset();
        world.clock.runOutTimers();
        test::drainLoop();
    }
    // The route data of a conversation whose title is a contact name and whose number is known. It
    // carries no contact id; tests that need one, or a message to scroll to, add it to the
    // returned object.
    static nlohmann::ordered_json openThread(const std::string& id) {
        return {{"thread",
                 {{"id", id},
                  {"name", "+14155550123"},
                  {"contactName", "Bo Lin"},
                  {"phoneNumber", "+14155550123"}}},
                {"isNewThread", false}};
    }
    bool load() {
        // The size is fixed because several tests click at plain window coordinates, such as (3,
        // 700) beside the attribution card, and these have to stay off the cards at this size.
        return harness.load(QUrl("qrc:/qt/qml/Vennari/Messages/MessagesPage.qml"), {390, 720});
    }
    QQuickItem* item(const QString& name) { return harness.find(name); }
    // Looks the item up again on each try, so it may be called before the page has created it.
    // False means that the item was missing or invisible until the wait ran out.
    bool shows(const QString& name) {
        return test::waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        // Once the message area's views have finished fading.
        test::waitUntil([&] {
            for (const char* layer :
                 {"messagesLoadingLayer", "messagesErrorLayer", "messagesListLayer"}) {
                auto* found = item(QString::fromLatin1(layer));
                // An opacity strictly between 0 and 1 means that a fade is under way. A layer that
                // does not exist has nothing to finish and is passed over.
                if (found && found->opacity() != 0 && found->opacity() != 1)
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("conversation_") + name)));
    }
    // The page's controller has no object name, so it is found as the child of the root that has a
    // "counter" property. model() and prop() go through it without a check, so they may be called
    // only after load() has succeeded.
    QObject* face() {
        for (QObject* child : harness.root()->children())
            if (child->property("counter").isValid())
                return child;
        return nullptr;
    }
    QAbstractItemModel* model() {
        return qvariant_cast<QAbstractItemModel*>(face()->property("model"));
    }
    // Reads any property as text, which is why flags are compared with "true" in some of the
    // tests.
    QString prop(const char* name) { return face()->property(name).toString(); }
    void type(const QString& text, const QString& field = QStringLiteral("messagesInput")) {
        // The click gives the field the focus, without which the keys would go elsewhere. A failed
        // ASSERT in this helper ends the helper but not the test that called it.
        ASSERT_TRUE(harness.click(field));
        for (QChar c : text)
            QTest::keyClick(&harness.view(), c.toLatin1());
    }
    // A frame has laid out what changed, and what that posted in turn has run.
    void settle() {
        ASSERT_TRUE(harness.framesDrawn());
        test::drainLoop();
    }
    // Waits until the item shows and a frame has laid it out, then clicks its centre.
    bool clickShown(const QString& name, Qt::MouseButton button = Qt::LeftButton) {
        if (!shows(name))
            return false;
        // A row that has just appeared may still be moving to its place; without the frame the
        // centre would be worked out from the old position and the click would miss.
        settle();
        // The item is looked up again here, as the settling may have changed what the page holds.
        // The click is sent to the window at the item's centre, so it lands on whatever lies on
        // top there, and true means that it was sent, not that the item took it.
        auto* found = item(name);
        const QPointF centre = found->mapToScene({found->width() / 2, found->height() / 2});
        QTest::mouseClick(&harness.view(), button, Qt::NoModifier, centre.toPoint());
        return true;
    }

    // The order of these members matters: incoming and threads are built from world and subs and
    // so must follow them. They are destroyed in reverse, which takes the harness down before the
    // things its page uses.
    test::MessageWorld world;
    SubscriptionManager subs;
    // One object shared by the thread list holder and the conversation holders, so both learn of
    // live messages from the same source. Whether a conversation is on screen is asked of world at
    // the time a message arrives.
    std::shared_ptr<IncomingSms> incoming = std::make_shared<IncomingSms>(IncomingSms::Dependencies{
        .feed = &subs.messageStream,
        .store = incomingSmsStoreOf(world.repository()),
        .clock = &world.clock,
        .isOnScreen = [this](const std::string& id) { return world.open.isOpen(id); },
    });
    // Held by pointer so that the destructor can end it between unloading the page and running out
    // the timers.
    std::unique_ptr<SmsThreadsBloc> threads = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps{
        .repository = world.repository(),
        .local = world.local,
        .subscriptions = &subs,
        .clock = &world.clock,
        .syncedOnce = std::make_shared<SyncedOnce>(),
        .incoming = incoming,
        .reportUnread = [](int64_t) {},
    });
    test::QuickHarness harness;
    // From here on come the records of what the page asked of its hooks, and the switches that
    // decide how the hooks answer. Tests set the switches either before load() or between two
    // steps of the page.
    int backs = 0;
    std::vector<std::string> toasts;
    std::vector<std::string> cues;
    bool cueFails = false;
    std::vector<std::string> openedContacts;
    std::map<std::string, std::string> companies;
    std::vector<nlohmann::ordered_json> calls;
    std::vector<std::string> contactForms;
    std::vector<graphql::Contact> contacts;
    std::vector<std::string> contactSearches;
    bool searchFails = false;
    std::optional<Contact> serviceDefault;
    std::vector<std::string> defaultLookups;
    // A gate belongs to the test; while none is set the answer comes at once.
    test::Gate* defaultGate = nullptr;
    bool crmAllowed = true;
    std::vector<graphql::CrmEntities> crmAnswer;
    bool crmFails = false;
    int crmLoads = 0;
    test::Gate* crmGate = nullptr;
    std::vector<std::string> crmOpened;

private:
    nlohmann::ordered_json _extra;
};

TEST(ConversationPageView, LoadingThenAnEmptyConversationThenSendingAndAFailedSend) {
    ConversationPage page(ConversationPage::openThread("t"));
    test::Gate gate;
    // Holds back the first read of the messages, so the loading view stays up for as long as the
    // test looks at it.
    page.world.remote->chatGate = &gate;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesSpinner"));
    EXPECT_EQ(page.prop("areaKey"), "msg-area-loading");
    // The conversation counts as on screen from the moment it opens, before its messages are
    // there, so a message arriving during the load is not treated as one for a closed
    // conversation.
    EXPECT_TRUE(page.subs.isActiveConversation("t"));
    page.screenshot("loading");
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("status") == "List"; }));
    // The key names the view, the thread and whether the list has messages. A change of key is
    // what makes the area fade in afresh, so it must stay the same for changes within a list that
    // already has rows.
    EXPECT_EQ(page.prop("areaKey"), "msg-area-list-t-empty");
    // The spinner fades out as the list fades in.
    EXPECT_TRUE(test::waitUntil([&] { return !page.item("messagesLoadingLayer")->isVisible(); }));
    EXPECT_EQ(page.prop("title"), "Bo Lin");
    EXPECT_EQ(page.prop("counter"), "0 / 1");
    EXPECT_FALSE(page.face()->property("canSend").toBool());
    page.screenshot("empty");

    // Blanks enable the button but send nothing; a text goes with its blanks trimmed.
    page.type("   ");
    EXPECT_TRUE(page.face()->property("canSend").toBool());
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesSend")));
    EXPECT_TRUE(page.world.remote->sent.empty());
    // The service's answer to a send: the message under an id of its own, belonging to "me" and
    // later than kNow. Sends are recorded in the order they are made, whether they succeed or not.
    page.world.remote->onSend = [](const std::string& channel, const std::string& text) {
        auto sent = message("s1", channel, kNow + 5, text);
        sent.userId = "me";
        return std::optional<SmsMessage>(sent);
    };
    page.type("hello there");
    auto* fadeIn = page.item(QStringLiteral("messagesListLayer"))
                       ->findChild<QObject*>(QStringLiteral("messagesListFadeIn"));
    ASSERT_NE(fadeIn, nullptr);
    // The spy is set up before the send; a fade that started at once would otherwise go uncounted.
    QSignalSpy fadesIn(fadeIn, SIGNAL(started()));
    QTest::keyClick(&page.harness.view(), Qt::Key_Return);
    // Two rows: the sent message and the separator of its day.
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == 2; }));
    ASSERT_EQ(page.world.remote->sent.size(), 1u);
    EXPECT_EQ(page.world.remote->sent[0],
              (std::pair<std::string, std::string>{"t", "hello there"}));
    EXPECT_EQ(page.item("messagesInput")->property("text").toString(), "");
    EXPECT_EQ(page.prop("counter"), "0 / 1");
    // The first message fades the list in afresh; what changes nothing the area shows (a
    // keystroke in the composer) moves nothing.
    EXPECT_EQ(page.prop("areaKey"), "msg-area-list-t-full");
    auto* listLayer = page.item(QStringLiteral("messagesListLayer"));
    EXPECT_TRUE(test::waitUntil([&] { return fadesIn.count() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return listLayer->opacity() == 1; }));
    page.type("x");
    page.settle();
    EXPECT_EQ(listLayer->opacity(), 1);
    EXPECT_FALSE(page.item("messagesLoadingLayer")->isVisible());
    // Takes the "x" back out, so that the next text starts from an empty composer.
    QTest::keyClick(&page.harness.view(), Qt::Key_Backspace);

    // A failed send: the pale red bubble, "Not delivered", the resend button and one error.
    page.world.remote->failing = {"sendChannelMessage"};
    page.type("are you there?");
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesSend")));
    ASSERT_TRUE(page.shows("messagesError"));
    EXPECT_EQ(page.item("messagesError")->property("text").toString(),
              "Your message could not be sent, try again later.");
    // The failed message has no id from the service, so its key is read from row 0, the newest.
    // The names of its resend button and status text are built from that key.
    const QString failedKey = page.model()->index(0, 0).data(Qt::UserRole + 1).toString();
    ASSERT_TRUE(page.shows("messageResend_" + failedKey));
    EXPECT_EQ(page.item("messageStatus_" + failedKey)->property("text").toString(),
              "Not delivered");
    page.screenshot("failed_send");
    // The error hides on a timer of the test clock, so moving the clock past its four seconds
    // replaces a real wait.
    page.world.clock.advance(4100ms);
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesError")->isVisible(); }));
    page.world.remote->failing.clear();
    ASSERT_TRUE(page.harness.click("messageResend_" + failedKey));
    // Three attempts: "hello there", the send that failed, and its resend.
    ASSERT_TRUE(test::waitUntil([&] { return page.world.remote->sent.size() == 3; }));
    EXPECT_EQ(page.world.remote->sent.back().second, "are you there?");
}

TEST(ConversationPageView, TheErrorViewWhenNothingCouldBeLoaded) {
    ConversationPage page(ConversationPage::openThread("t"));
    // The first read fails and nothing is stored, so the page has nothing to show instead and must
    // fall to the error view.
    page.world.remote->failing = {"getThreadChats"};
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesErrorView"));
    EXPECT_EQ(page.prop("areaKey"), "msg-area-error");
    EXPECT_FALSE(page.prop("errorText").isEmpty());
    EXPECT_EQ(page.prop("errorText").indexOf("getThreadChats"), -1)
        << "the service's own text stays in the log";
    page.screenshot("error");
}

TEST(ConversationPageView, LongConversationLimitWarningMenuSelectionAndDeletes) {
    ConversationPage page(ConversationPage::openThread("t"));
    std::vector<SmsMessage> newestFirst;
    // The service answers newest first, so the loop counts down. Odd numbers are this side's: m299
    // is own and m298 the other side's. Every third text is a long one, which gives the rows
    // differing heights.
    for (int i = 299; i >= 0; --i) {
        auto m = message("m" + std::to_string(i), "t", kNow - 30000 + i * 100,
                         i % 3 ? "Message number " + std::to_string(i)
                               : "A longer message, number " + std::to_string(i) +
                                     ", that wraps onto a second line of the bubble");
        if (i % 2)
            m.userId = "me";
        newestFirst.push_back(m);
    }
    // The other side loved the newest message of this side.
    newestFirst.insert(newestFirst.begin(),
                       message("r1", "t", kNow + 10, "Loved “Message number 299”"));
    page.world.remote->chats["t"] = newestFirst;
    ASSERT_TRUE(page.load());
    // More than 300 means the 300 messages with at least one separator; the reaction text adds no
    // row.
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() > 300; }, 10s));
    auto* list = page.item(QStringLiteral("messagesList"));
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, page.model()->rowCount() / 2),
                              Q_ARG(int, 1 /* ListView.Center */));
    page.screenshot("long_middle");
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");

    // 160 characters show the warning once; it goes by itself after 4 s.
    page.type(QString(160, QLatin1Char('a')));
    ASSERT_TRUE(page.shows("messagesLimitWarning"));
    EXPECT_EQ(page.prop("counter"), "160 / 1");
    page.screenshot("limit_warning");
    page.world.clock.advance(4100ms);
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesLimitWarning")->isVisible(); }));
    // The 161st character: the limit is passed already, so the warning must not come back.
    page.type("b");
    page.settle();
    EXPECT_FALSE(page.item("messagesLimitWarning")->isVisible()) << "it stayed at 160 or more";
    // Two steps back lead from 161 to 159 characters, under the limit, so the "c" reaches 160 anew
    // and the warning is due again.
    QTest::keyClick(&page.harness.view(), Qt::Key_Backspace);
    QTest::keyClick(&page.harness.view(), Qt::Key_Backspace);
    page.type("c");
    EXPECT_TRUE(page.shows("messagesLimitWarning")) << "back under the limit and over again";
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesLimitWarningClose")));
    EXPECT_FALSE(page.item("messagesLimitWarning")->isVisible());
    // Emptied through the property, since taking out 160 characters key by key would be slow. The
    // send further down then has to come from the menu's emoji alone.
    page.item("messagesInput")->setProperty("text", QString());

    // A tap on the reaction's badge names who gave it: the other side's reaction read from an
    // SMS text, under the conversation's name. A tap outside the card closes it.
    ASSERT_TRUE(page.shows("messageReactions_m299"));
    QObject* face = page.face();
    EXPECT_EQ(page.item("messageReaction_m299_0")->scale(), 1)
        << "a reaction there when the conversation opened does not pop in";
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageReaction_m299_0")));
    ASSERT_TRUE(page.shows("messagesAttributionCard"));
    EXPECT_EQ(page.prop("attributionName"), "Bo Lin");
    EXPECT_FALSE(face->property("attributionMine").toBool());
    // The card grows to full size as it opens; the picture and the tap outside it wait for that.
    ASSERT_TRUE(test::waitUntil(
        [&] { return page.item("messagesAttributionCard")->property("scale").toReal() == 1; }));
    page.screenshot("reaction_attribution");
    // A point near the left edge at the bottom of the window, off the card.
    QTest::mouseClick(&page.harness.view(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 700));
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesAttribution")->isVisible(); }));

    // A right-click on the message with the reaction opens its menu beside it, over the veil
    // with the bubble kept in place: this side's actions and the emoji bar.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageBubble_m299")));  // no selection yet
    EXPECT_EQ(page.prop("mode"), "Conversation");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageBubble_m299"), Qt::RightButton));
    ASSERT_TRUE(page.shows("messagesMenu"));
    // A message of this side is not offered "Mark Unread"; the other side's, opened further down,
    // has it as the second entry.
    EXPECT_EQ(face->property("menuActions").toList(),
              (QVariantList{ConversationFace::MenuCopy, ConversationFace::MenuSelectAndDelete,
                            ConversationFace::MenuDelete}));
    EXPECT_TRUE(page.item("messagesMenuBubble")->isVisible());
    EXPECT_EQ(face->property("menuText").toString(), "Message number 299");
    page.screenshot("context_menu");
    // The press that opened it cannot close it: the backdrop waits 300 ms.
    QTest::mouseClick(&page.harness.view(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 360));
    page.settle();
    EXPECT_TRUE(page.item("messagesMenu")->isVisible());
    // The guard runs on the test clock, which stood still until here, so the click before surely
    // fell within it however slow the machine is. 310 ms take the next click past it.
    page.world.clock.advance(310ms);
    QTest::mouseClick(&page.harness.view(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 360));
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesMenu")->isVisible(); }));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageBubble_m299"), Qt::RightButton));
    ASSERT_TRUE(page.shows("messagesMenu"));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesMenuEmoji_1")));  // 👍
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesMenu")->isVisible(); }));
    // The composer is empty and nothing was sent before, so the first thing in sent is the
    // reaction. It goes out as a text that quotes the message, which is what the next check looks
    // for.
    ASSERT_TRUE(test::waitUntil([&] { return !page.world.remote->sent.empty(); }));
    EXPECT_NE(page.world.remote->sent.back().second.find("Message number 299"), std::string::npos);
    // The other side's message also offers "Mark Unread"; Copy confirms.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageBubble_m298"), Qt::RightButton));
    ASSERT_TRUE(test::waitUntil([&] {
        return face->property("menuActions").toList() ==
               QVariantList{ConversationFace::MenuCopy, ConversationFace::MenuMarkUnread,
                            ConversationFace::MenuSelectAndDelete, ConversationFace::MenuDelete};
    }));
    // Each action is named, and drawn with its icon, from the action the face lists.
    for (const auto& [label, icon] :
         {std::pair{"Copy", "notes"}, std::pair{"Mark Unread", "messages"},
          std::pair{"Select & Delete", "check"}, std::pair{"Delete", "delete"}}) {
        // The entries are found by their labels, so a changed label fails here as a missing item
        // and not as a wrong icon.
        auto* entry = page.item(QStringLiteral("messagesMenuAction_") + label);
        ASSERT_NE(entry, nullptr) << label;
        auto* glyph = entry->findChild<QQuickItem*>(QStringLiteral("messagesMenuActionIcon"));
        ASSERT_NE(glyph, nullptr) << label;
        EXPECT_EQ(glyph->property("name").toString(), icon) << label;
    }
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesMenuAction_Copy")));
    EXPECT_EQ(page.toasts, std::vector<std::string>{"Copied to clipboard"});

    // Select & Delete, then a tap adds another: two selected, asked, deleted.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageBubble_m298"), Qt::RightButton));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesMenuAction_Select & Delete")));
    ASSERT_TRUE(page.shows("messagesSelectionBar"));
    EXPECT_EQ(page.prop("selectedText"), "1 selected");
    EXPECT_FALSE(page.item("messagesComposer")->isVisible());
    // With a selection open a plain tap adds the message to it, while the same tap earlier in the
    // test did nothing.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messageBubble_m297")));
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("selectedText") == "2 selected"; }));
    page.screenshot("multi_select");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSelectionDelete")));
    ASSERT_TRUE(page.shows("messagesDialog"));
    EXPECT_EQ(page.prop("dialogText"), "Delete 2 messages? This cannot be undone.");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesDialogDelete")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.world.remote->deletedMessages.empty(); }));
    // A copy, sorted because the order in which the selected ids are sent is no part of what is
    // promised.
    auto deleted = page.world.remote->deletedMessages.back();
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"m297", "m298"}));
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("mode") == "Conversation"; }));

    // Escape unwinds, wherever the focus is: nothing is open, so the page leaves with the
    // thread list reloaded.
    page.harness.view().requestActivate();
    QTest::keyClick(&page.harness.view(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return page.backs == 1; }));
}

// Live messages land as rows of their own: with the newest message in view the new one shows at
// the bottom; a reader scrolled back into the history is brought to it.
TEST(ConversationPageView, LiveMessagesComeIntoViewWithoutAReset) {
    ConversationPage page(ConversationPage::openThread("t"));
    std::vector<SmsMessage> newestFirst;
    for (int i = 299; i >= 0; --i)
        newestFirst.push_back(message("m" + std::to_string(i), "t", kNow - 30000 + i * 100));
    page.world.remote->chats["t"] = newestFirst;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() > 300; }, 10s));
    auto* list = page.item(QStringLiteral("messagesList"));
    ASSERT_TRUE(list);
    int sent = 0;
    // Sends one message from the other side through the live stream and returns the name of its
    // bubble. The counter goes up last, so id, text and time agree, and each message is later than
    // the one before.
    const auto live = [&] {
        page.subs.messageStream.add(test::inboundMessage("t", "live" + std::to_string(sent),
                                                         "Live message " + std::to_string(sent),
                                                         std::to_string(kNow + sent)));
        return "messageBubble_live" + std::to_string(sent++);
    };
    // Whether the item lies inside the list's visible height.
    const auto inView = [&](const QString& name) {
        // The item is mapped into the list's own coordinates, where the visible part runs from 0
        // to its height. One pixel more is allowed at the lower end for fractions from the layout.
        auto* found = page.item(name);
        if (!found || !found->isVisible())
            return false;
        const QPointF top = found->mapToItem(list, {0, 0});
        return top.y() >= 0 && top.y() + found->height() <= list->height() + 1;
    };
    // The key of the row at a height within the visible part, or an empty string where there is
    // none. indexAt expects content coordinates, so the scroll position contentY is added.
    const auto keyAt = [&](qreal y) {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index),
                                  Q_ARG(qreal, list->width() / 2),
                                  Q_ARG(qreal, list->property("contentY").toReal() + y));
        return index < 0
                   ? QString()
                   : page.model()
                         ->data(page.model()->index(index, 0), messages::ConversationModel::KeyRole)
                         .toString();
    };
    const int rowsBefore = page.model()->rowCount();
    for (int i = 0; i < 3; ++i) {
        const QString bubble = QString::fromStdString(live());
        ASSERT_TRUE(test::waitUntil([&] { return inView(bubble); })) << bubble.toStdString();
    }
    // Three messages of a day that already has its separator add three rows and no more.
    EXPECT_EQ(page.model()->rowCount(), rowsBefore + 3);
    page.screenshot("live_at_bottom");

    // A reader in the middle of the conversation: a new message brings the reader to it, its
    // row put in without a reset.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, page.model()->rowCount() / 2),
                              Q_ARG(int, 1 /* ListView.Center */));
    page.settle();
    // Makes sure that the jump to the middle has put rows there, so that the later return to the
    // newest message is a real movement.
    ASSERT_FALSE(keyAt(list->height() / 2).isEmpty());
    int resets = 0;
    // Connected just ahead of the live message, so resets from the loading of the page do not
    // count.
    QObject::connect(page.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    const QString bubble = QString::fromStdString(live());
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == rowsBefore + 4; }));
    EXPECT_TRUE(test::waitUntil([&] { return inView(bubble); })) << "the new message is shown";
    EXPECT_EQ(resets, 0) << "the rows went in without a reset";
}

TEST(ConversationPageView, DeletingTheConversationLeavesOrBringsTheThreadBack) {
    ConversationPage page(ConversationPage::openThread("t"));
    page.world.remote->threads = {test::thread("t", kNow)};
    // The thread is in the store as well as at the service, so the refused delete has something to
    // bring back on both sides.
    page.world.local->saveThreads({toRThread(test::thread("t", kNow))});
    page.world.remote->chats["t"] = {message("m1", "t", kNow)};
    page.world.remote->failing = {"deleteThread"};
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == 2; }));
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesDeleteConversation")));
    ASSERT_TRUE(page.shows("messagesDialog"));
    EXPECT_EQ(page.prop("dialogTitle"), "Delete conversation");
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesDialogDelete")));
    // Refused: the error shows, the page stays.
    ASSERT_TRUE(page.shows("messagesError"));
    EXPECT_EQ(page.backs, 0);
    // The mark that hides a thread while it is being deleted has to be taken off once the service
    // refuses; otherwise the conversation would stay missing from the list although it still
    // exists.
    EXPECT_FALSE(page.threads->isTombstoned("t")) << "the thread list shows it again";
    page.world.remote->failing.clear();
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesDeleteConversation")));
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesDialogDelete")));
    ASSERT_TRUE(test::waitUntil([&] { return page.backs == 1; }));
    EXPECT_EQ(page.world.remote->deletedThreads.back(), "t");
}

TEST(ConversationPageView, ANewMessageToATypedNumberOrItsExistingConversation) {
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true}});
    Thread existing = test::thread("old", kNow);
    existing.phoneNumber = "+14155550123";
    page.world.local->saveThreads({toRThread(existing)});
    std::vector<std::string> created;
    page.world.remote->onSend = [&](const std::string&, const std::string& text) {
        created.push_back(text);
        return std::optional<SmsMessage>(own(message("n1", "new", kNow + 5, text)));
    };
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesRecipientInput"));
    // A page that opens on a new message draws the "To" field at once, not growing in, as a
    // card on its whole violet band, which is there at once too.
    auto* field = page.item("messagesRecipient");
    EXPECT_EQ(field->height(), 70);
    auto* band = page.item("messagesRecipientBand");
    ASSERT_TRUE(band && band->isVisible());
    EXPECT_EQ(band->opacity(), 1.0);
    EXPECT_EQ(band->height(), 70);
    EXPECT_EQ(band->width(), field->width());
    auto* input = page.item("messagesRecipientInput");
    const QRectF inputBox = input->mapRectToItem(band, input->boundingRect());
    EXPECT_GT(inputBox.top(), 0);
    EXPECT_LT(inputBox.bottom(), band->height()) << "the field lies inside the band";
    EXPECT_LT(field->childItems().indexOf(band), field->childItems().indexOf(input->parentItem()))
        << "the band is drawn under the field";
    EXPECT_EQ(page.prop("title"), "NEW MESSAGE");
    EXPECT_FALSE(page.item("messagesDeleteConversation")->isVisible());
    const QString to = QStringLiteral("messagesRecipientInput");

    // Part of a number is refused with the reason; a whole one becomes the recipient.
    page.type("4155", to);
    QTest::keyClick(&page.harness.view(), Qt::Key_Return);
    ASSERT_TRUE(page.shows("messagesRecipientError"));
    EXPECT_EQ(page.prop("recipientError"), "Enter a phone number of 9 to 12 digits");
    // "Clear" empties the typed text (it shows only while there is some).
    ASSERT_TRUE(page.shows("messagesRecipientTextClear"));
    page.screenshot("new_message_typed");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesRecipientTextClear")));
    EXPECT_EQ(page.item("messagesRecipientInput")->property("text").toString(), "");
    EXPECT_FALSE(page.item("messagesRecipientTextClear")->isVisible());
    // Leaving the field with part of a number keeps the text, and gives no reason.
    page.type("4155", to);
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesInput")));
    EXPECT_EQ(page.item("messagesRecipientInput")->property("text").toString(), "4155");
    EXPECT_FALSE(page.item("messagesRecipientChip")->isVisible());
    page.item("messagesRecipientInput")->setProperty("text", QString());
    page.type("+14155550199", to);
    QTest::keyClick(&page.harness.view(), Qt::Key_Return);
    ASSERT_TRUE(page.shows("messagesRecipientChip"));
    EXPECT_EQ(page.prop("recipientTitle"), "+1 (415) 555-0199");
    page.type("hi there");
    page.screenshot("new_message_recipient");
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesSend")));
    ASSERT_TRUE(test::waitUntil([&] { return !created.empty(); }));
    EXPECT_EQ(created, std::vector<std::string>{"hi there"});

    // A number with a conversation already opens that conversation.
    ConversationPage again(nlohmann::ordered_json{{"isNewThread", true}});
    again.world.local->saveThreads({toRThread(existing)});
    again.world.remote->chats["old"] = {message("m1", "old", kNow, "earlier")};
    // The band's fade is watched as it runs.
    again.harness.setAnimated(true);
    ASSERT_TRUE(again.load());
    std::vector<qreal> bandFade;
    auto* againBand = again.item("messagesRecipientBand");
    ASSERT_TRUE(againBand);
    QObject::connect(againBand, &QQuickItem::opacityChanged, againBand,
                     [&] { bandFade.push_back(againBand->opacity()); });
    // A whole number becomes the recipient when the field loses the focus, as with Enter.
    again.type("+1 415 555 0123", to);
    ASSERT_TRUE(again.harness.click(QStringLiteral("messagesInput")));
    ASSERT_TRUE(test::waitUntil([&] { return again.prop("mode") == "Conversation"; }));
    EXPECT_EQ(again.prop("title"), "Name old");
    ASSERT_TRUE(test::waitUntil([&] { return again.model()->rowCount() == 2; }));
    // The "To" field closes from the top, as the conversation takes its place, and its band
    // fades away.
    EXPECT_TRUE(test::waitUntil([&] { return !again.item("messagesRecipient")->isVisible(); }));
    EXPECT_EQ(again.item("messagesRecipient")->height(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return againBand->opacity() == 0.0; }));
    ASSERT_FALSE(bandFade.empty());
    EXPECT_TRUE(std::is_sorted(bandFade.rbegin(), bandFade.rend())) << "it only fades out";
    EXPECT_TRUE(std::any_of(bandFade.begin(), bandFade.end(), [](qreal o) {
        return o > 0 && o < 1;
    })) << "it fades rather than going at once";
}

TEST(ConversationPageView, ANewMessageOpenedWithADraftStartsFromIt) {
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true},
                                                 {"recipientPhoneNumber", "+14155550199"},
                                                 {"initialDraftText", "see you at 3"}});
    std::vector<std::string> created;
    page.world.remote->onSend = [&](const std::string&, const std::string& text) {
        created.push_back(text);
        return std::optional<SmsMessage>(own(message("n1", "new", kNow + 5, text)));
    };
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesInput"));
    EXPECT_EQ(page.item("messagesInput")->property("text").toString(), "see you at 3");
    // Typing goes on after the draft, not before it.
    EXPECT_EQ(page.item("messagesInput")->property("cursorPosition").toInt(), 12);
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("canSend") == "true"; }));
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesSend")));
    ASSERT_TRUE(test::waitUntil([&] { return !created.empty(); }));
    EXPECT_EQ(created, std::vector<std::string>{"see you at 3"});
}

// A draft of nothing but blanks is no draft: the composer starts empty, with nothing to send.
TEST(ConversationPageView, ABlankDraftLeavesTheComposerEmpty) {
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true},
                                                 {"recipientPhoneNumber", "+14155550199"},
                                                 {"initialDraftText", "  \n "}});
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesInput"));
    EXPECT_EQ(page.item("messagesInput")->property("text").toString(), "");
    EXPECT_EQ(page.prop("counter"), "0 / 1");
    EXPECT_EQ(page.prop("canSend"), "false");
}

TEST(ConversationPageView, TwoConversationsOfTheNumberAreAskedAbout) {
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true}});
    Thread first = test::thread("a", kNow - 10);
    first.phoneNumber = "+14155550123";
    first.contactName = "Ann Lee";
    Thread second = test::thread("b", kNow);
    // The same number as the first thread's in another notation. Both have to be found for the
    // question to come up; matching by spelling would open one of them without asking.
    second.phoneNumber = "(415) 555-0123";
    page.world.local->saveThreads({toRThread(first), toRThread(second)});
    page.world.remote->chats["b"] = {message("m1", "b", kNow, "from b")};
    ASSERT_TRUE(page.load());
    page.type("+14155550123", QStringLiteral("messagesRecipientInput"));
    QTest::keyClick(&page.harness.view(), Qt::Key_Return);
    ASSERT_TRUE(page.shows("messagesThreadQuestion"));
    ASSERT_TRUE(page.shows("messagesThreadChoice_a"));
    page.screenshot("which_conversation");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesThreadChoice_b")));
    // The choice opens the conversation on the same page, with no route change, so the mode turns
    // from new message to conversation.
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("mode") == "Conversation"; }));
    EXPECT_EQ(page.prop("title"), "Name b");
    EXPECT_FALSE(page.item("messagesThreadQuestion")->isVisible());
}

TEST(ConversationPageView, TheHeadersCallActionByThreadKind) {
    struct Case {
        const char* what;
        nlohmann::ordered_json thread;
        bool shown, enabled;
        const char* tooltip;
    };
    // The action is shown for a number or a contact and enabled once there is something to dial.
    // As a bare number, seven digits can be called and six cannot; a contact without a number
    // waits as "loading"; a plain name without a contact gets no action.
    const Case cases[] = {
        {"a bare number of six digits",
         {{"id", "t"}, {"name", "+123456"}},
         true,
         false,
         "Loading recipient\u2026"},
        {"a bare number of seven digits", {{"id", "t"}, {"name", "+1234567"}}, true, true, "Call"},
        {"a contact without a number",
         {{"id", "t"}, {"name", "Bo Lin"}, {"contactId", "c1"}},
         true,
         false,
         "Loading recipient\u2026"},
        {"a name without contact", {{"id", "t"}, {"name", "Front desk"}}, false, false, ""},
    };
    for (const auto& c : cases) {
        // A new page for each case, so that the calls counted below belong to that case.
        ConversationPage page({{"thread", c.thread}, {"isNewThread", false}});
        ASSERT_TRUE(page.load()) << c.what;
        ASSERT_TRUE(test::waitUntil([&] { return page.prop("status") == "List"; })) << c.what;
        EXPECT_EQ(page.face()->property("callShown").toBool(), c.shown) << c.what;
        EXPECT_EQ(page.item("messagesCall")->isVisible(), c.shown) << c.what;
        EXPECT_EQ(page.face()->property("callEnabled").toBool(), c.enabled) << c.what;
        if (c.shown) {
            EXPECT_EQ(page.prop("callTooltip"), QString::fromUtf8(c.tooltip)) << c.what;
            // The disabled action is clicked too, to show that the click reaches nothing: no call
            // is recorded.
            ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCall"))) << c.what;
            EXPECT_EQ(page.calls.size(), c.enabled ? 1u : 0u) << c.what;
        }
    }
}

TEST(ConversationPageView, AnUnknownNumberIsSavedFromTheHeader) {
    ConversationPage page(
        {{"thread", {{"id", "t"}, {"name", "+14155550123"}}}, {"isNewThread", false}});
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesAddContact"));
    // The number that titles the thread is read whole beside all four actions.
    EXPECT_FALSE(page.item("messagesTitle")->property("truncated").toBool())
        << page.prop("title").toStdString();
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContact")));
    ASSERT_TRUE(page.shows("messagesAddContactSheet"));
    page.screenshot("add_contact");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContactCancel")));
    ASSERT_TRUE(
        test::waitUntil([&] { return !page.item("messagesAddContactSheet")->isVisible(); }));
    EXPECT_TRUE(page.contactForms.empty());
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContact")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCreateContact")));
    EXPECT_EQ(page.contactForms, std::vector<std::string>{"+14155550123|t"});
    EXPECT_FALSE(page.item("messagesAddContactSheet")->isVisible());
    // Before: no contact to open, the number's initials mark.
    EXPECT_FALSE(page.face()->property("titleOpensContact").toBool());
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesTitleChip")));
    EXPECT_TRUE(page.openedContacts.empty());
    // The form saves a contact for the number: the conversation takes it (and keeps it in the
    // store), names its company, opens it from the title, and offers Add contact no more.
    page.companies["c5"] = "Lane & Partners";
    Q_EMIT MessagesScope::of(&page.harness.engine())
        ->conversationContactSaved(QStringLiteral("c5"), QStringLiteral("Ada Lane"));
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("title") == "Ada Lane"; }));
    EXPECT_FALSE(page.face()->property("addContactShown").toBool());
    EXPECT_EQ(page.prop("subtitle"), "Lane & Partners");
    EXPECT_EQ(page.prop("titleInitials"), "AL");
    ASSERT_TRUE(page.shows("messagesTitleAvatar"));
    page.screenshot("header_contact");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesTitleChip")));
    EXPECT_EQ(page.openedContacts, std::vector<std::string>{"c5|Ada Lane"});
    const auto stored = page.world.local->getThreads();
    const auto saved = std::find_if(stored.begin(), stored.end(),
                                    [](const auto& thread) { return thread.id == "t"; });
    ASSERT_NE(saved, stored.end());
    EXPECT_EQ(saved->contactId, std::optional<std::string>("c5"));

    // A contact's conversation offers no Add contact.
    auto extra = ConversationPage::openThread("c");
    extra["thread"]["contactId"] = "c1";
    ConversationPage contact(extra);
    ASSERT_TRUE(contact.load());
    ASSERT_TRUE(test::waitUntil([&] { return contact.prop("status") == "List"; }));
    EXPECT_FALSE(contact.face()->property("addContactShown").toBool());
    EXPECT_EQ(contact.prop("subtitle"), "+1 (415) 555-0123") << "no company stored: the number";
}

// "Add contact in CRM" opens the CRM's kinds of contact; a kind opens the CRM's form for it in
// the browser. Only web addresses are offered; a failed read can be tried again; a user whose
// plan or rights have no CRM contacts is not offered the CRM.
TEST(ConversationPageView, AnUnknownNumberIsAddedInTheCrm) {
    const auto entity = [](std::optional<std::string> name, std::optional<std::string> url) {
        graphql::CrmEntities e;
        e.name = std::move(name);
        e.url = std::move(url);
        return e;
    };
    ConversationPage page(
        {{"thread", {{"id", "t"}, {"name", "+14155550123"}}}, {"isNewThread", false}});
    // Four answers of which two may be offered: the second has an address that is not a web
    // address and the third a blank name. The fourth has blanks round its address, which have to
    // go before it is opened. The list keeps the service's order, so "Client Contact" ends up at
    // index 1.
    page.crmAnswer = {entity("Candidate", "https://crm.example.com/candidates/new"),
                      entity("Lead", "javascript:alert(1)"),
                      entity("  ", "https://crm.example.com/x"),
                      entity("Client Contact", " https://crm.example.com/contacts/new ")};
    test::Gate gate;
    page.crmGate = &gate;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContact")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddInCrm")));
    EXPECT_FALSE(page.item("messagesAddContactSheet")->isVisible());
    ASSERT_TRUE(page.shows("messagesCrmSheet"));
    ASSERT_TRUE(page.shows("messagesCrmLoading"));
    page.screenshot("crm_loading");
    gate.open();
    ASSERT_TRUE(page.shows("messagesCrmEntity_1"));
    auto* kinds = qvariant_cast<QAbstractItemModel*>(page.face()->property("crmEntities"));
    ASSERT_EQ(kinds->rowCount(), 2);
    // The role is looked up by its name, as the page's own delegates do, so the check does not
    // depend on the role's number.
    EXPECT_EQ(kinds->data(kinds->index(0, 0), kinds->roleNames().key("title")).toString(),
              "Candidate");
    EXPECT_EQ(kinds->data(kinds->index(1, 0), kinds->roleNames().key("title")).toString(),
              "Client Contact");
    page.screenshot("crm_kinds");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCrmEntity_1")));
    EXPECT_EQ(page.crmOpened, std::vector<std::string>{"https://crm.example.com/contacts/new"});
    EXPECT_FALSE(page.item("messagesCrmSheet")->isVisible());
    EXPECT_TRUE(page.contactForms.empty());

    // A failed read says so and is tried again; Escape closes the sheet, and an answer that
    // comes after it closed opens nothing.
    page.crmFails = true;
    page.crmGate = nullptr;
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContact")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddInCrm")));
    ASSERT_TRUE(page.shows("messagesCrmError"));
    page.screenshot("crm_error");
    page.crmFails = false;
    page.crmAnswer = {};
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCrmRetry")));
    ASSERT_TRUE(page.shows("messagesCrmEmpty")) << "no kinds: said so";
    // The first load, the one that failed and the retry: opening the sheet reads the kinds again
    // and does not keep the earlier answer.
    EXPECT_EQ(page.crmLoads, 3);
    QTest::keyClick(&page.harness.view(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesCrmSheet")->isVisible(); }));
    EXPECT_EQ(page.backs, 0) << "Escape closed the sheet only";
    page.crmGate = &gate;
    // Closed again for a third opening, so that the sheet can be shut while its answer is still
    // out.
    gate.close();
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContact")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddInCrm")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCrmClose")));
    // Set while the load is waiting; the hook reads it only after the gate opens, so the late
    // answer does carry a kind to show.
    page.crmAnswer = {entity("Candidate", "https://crm.example.com/candidates/new")};
    gate.open();
    page.settle();
    EXPECT_FALSE(page.item("messagesCrmSheet")->isVisible());
    // Still the one link from the first part of the test.
    EXPECT_EQ(page.crmOpened.size(), 1u);

    // Without CRM contacts in the plan or the user's rights: only the product's own contact.
    page.crmAllowed = false;
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesAddContact")));
    ASSERT_TRUE(page.shows("messagesCreateContact"));
    EXPECT_FALSE(page.item("messagesAddInCrm")->isVisible());
    page.screenshot("add_contact_without_crm");
}

TEST(ConversationPageView, CallingFromTheHeaderOncePerFiveSeconds) {
    auto extra = ConversationPage::openThread("t");
    extra["thread"]["contactId"] = "c9";
    ConversationPage page(extra);
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(page.shows("messagesCall"));
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("callEnabled") == "true"; }));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCall")));
    ASSERT_EQ(page.calls.size(), 1u);
    EXPECT_EQ(page.calls[0].value("number", ""), "+14155550123");
    // The party handed to the call carries the contact's id beside the number, so the call can be
    // tied to the contact.
    EXPECT_EQ(page.calls[0].dump().find("c9") != std::string::npos, true) << page.calls[0].dump();
    page.world.clock.advance(4s);
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCall")));
    EXPECT_EQ(page.calls.size(), 1u) << "a second tap within 5 s is ignored";
    // Had the ignored tap started the five seconds anew, just 2 s would have passed and this tap
    // would be ignored as well.
    page.world.clock.advance(2s);
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesCall")));
    EXPECT_EQ(page.calls.size(), 2u) << "6 s after the first, the ignored tap not counting";
}

// The page tells the shell where its header, and its search bar while open, end: a card over
// the window (the desk-phone call's) starts below them instead of covering the back arrow or
// the search field.
TEST(ConversationPageView, SaysWhereItsHeaderAndSearchBarEnd) {
    ConversationPage page(ConversationPage::openThread("t"));
    page.world.remote->chats["t"] = {message("m1", "t", kNow, "hello")};
    ASSERT_TRUE(page.load());
    auto* root = page.harness.root();
    const auto bottomOf = [&](const char* name) {
        auto* found = page.item(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        // The lower edge of the item in the root's coordinates, the same as those of
        // controlsBottom. A missing item gives a huge value, so a comparison with it fails and
        // cannot pass by accident.
        return found ? found->mapToItem(root, QPointF(0, found->height())).y() : 1e9;
    };
    const auto says = [&] { return root->property("controlsBottom").toDouble(); };
    EXPECT_GE(says(), bottomOf("messagesHeader"));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSearchToggle")));
    ASSERT_TRUE(page.shows("messagesSearchInput"));
    // Waited for and not read once, since the bar takes some time to open and its end moves with
    // it.
    EXPECT_TRUE(test::waitUntil([&] { return says() >= bottomOf("messagesSearchInput"); }))
        << says() << " above the search field's end " << bottomOf("messagesSearchInput");
}

TEST(ConversationPageView, SearchingTheConversationFromTheHeader) {
    ConversationPage page(ConversationPage::openThread("t"));
    page.world.remote->chats["t"] = {message("m3", "t", kNow, "hello again"),
                                     message("m2", "t", kNow - 10, "say hello"),
                                     message("m1", "t", kNow - 20, "bye")};
    ASSERT_TRUE(page.load());
    // Three messages of one day and their separator.
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == 4; }));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSearchToggle")));
    ASSERT_TRUE(page.shows("messagesSearchInput"));
    // Open and empty: the composer keeps its place, unseen and untouchable.
    EXPECT_TRUE(page.item("messagesComposer")->isVisible());
    EXPECT_EQ(page.item("messagesComposer")->opacity(), 0);
    EXPECT_FALSE(page.item("messagesComposer")->isEnabled());
    // The service also records plain reads of the conversation, which carry no search text; these
    // are left out so that the searches can be counted.
    const auto searches = [&] {
        std::vector<std::string> queries;
        for (const auto& q : page.world.remote->chatQueries)
            if (q.search)
                queries.push_back(*q.search);
        return queries;
    };
    // "hel" then "hello" within the pause: one search, for the last text.
    page.type("hel", QStringLiteral("messagesSearchInput"));
    // The pause runs on the test clock. Typing "lo" 100 ms into it must start it afresh, and the
    // search is due once 260 ms have gone by after the last key.
    page.world.clock.advance(100ms);
    page.type("lo", QStringLiteral("messagesSearchInput"));
    page.settle();
    EXPECT_TRUE(searches().empty());
    page.world.clock.advance(260ms);
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("searchCount") == "Found 2 results"; }));
    EXPECT_EQ(searches(), std::vector<std::string>{"hello"});
    EXPECT_FALSE(page.item("messagesComposer")->isVisible());
    // m3 and m2 contain "hello" and share a day: two hits and one separator.
    EXPECT_EQ(page.model()->rowCount(), 3) << "the hits and their day";
    // Each hit marked in its bubble, cut from the text itself.
    const QString marked =
        page.model()
            ->data(page.model()->index(0, 0), messages::ConversationModel::MarkedRole)
            .toString();
    // Row 0 is the newest hit, "hello again". The rest of the text follows the closing tag
    // unchanged.
    EXPECT_TRUE(marked.contains(QStringLiteral(">hello</span> again"))) << marked.toStdString();
    // The bar grows to its height; the picture is taken once it is there.
    ASSERT_TRUE(test::waitUntil([&] { return page.item("messagesSearchBar")->height() == 52; }));
    page.screenshot("search");

    // One hit, then none: the bar stays, empty.
    page.item("messagesSearchInput")->setProperty("text", QString());
    page.type("bye", QStringLiteral("messagesSearchInput"));
    page.world.clock.advance(260ms);
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("searchCount") == "Found 1 result"; }));
    page.type("zz", QStringLiteral("messagesSearchInput"));
    page.world.clock.advance(260ms);
    ASSERT_TRUE(test::waitUntil([&] {
        // An empty count alone would also be true while the search is still on its way, so the
        // last query is checked with it.
        return page.prop("searchCount").isEmpty() && !page.world.remote->chatQueries.empty() &&
               page.world.remote->chatQueries.back().search == std::optional<std::string>("byezz");
    }));
    EXPECT_TRUE(page.item("messagesSearchCount")->isVisible());
    ASSERT_TRUE(page.shows("messagesNoResults")) << "no hits: not the whole conversation";
    EXPECT_FALSE(page.item("messagesList")->isVisible());
    page.screenshot("search_no_results");

    // Blanks clear the search at once; the header's Search closes the bar.
    page.item("messagesSearchInput")->setProperty("text", QString());
    page.type("  ", QStringLiteral("messagesSearchInput"));
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == 4; }));
    // The count is taken after the list is whole again; running the clock past the pause must not
    // add a search.
    const size_t before = searches().size();
    page.world.clock.advance(300ms);
    page.settle();
    EXPECT_EQ(searches().size(), before) << "blanks are not searched for";
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSearchToggle")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.face()->property("searchOpen").toBool(); }));
    // The composer was hidden by the results; closing the bar has to bring it back.
    EXPECT_TRUE(page.shows("messagesComposer"));

    // Escape closes an open search and drops it before it leaves the page.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSearchToggle")));
    page.type("bye", QStringLiteral("messagesSearchInput"));
    page.world.clock.advance(260ms);
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("searchCount") == "Found 1 result"; }));
    QTest::keyClick(&page.harness.view(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !page.face()->property("searchOpen").toBool(); }));
    // The text goes together with the bar, so a search opened again starts empty.
    EXPECT_EQ(page.item("messagesSearchInput")->property("text").toString(), "");
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == 4; }));
    EXPECT_EQ(page.item("messagesComposer")->opacity(), 1);
    page.settle();
    // Escape was used up by the search; the page must not have left as well.
    EXPECT_EQ(page.backs, 0);
    // What is typed next reaches the composer, not the hidden search field.
    for (const char c : {'o', 'k'})
        QTest::keyClick(&page.harness.view(), c);
    EXPECT_EQ(page.item("messagesSearchInput")->property("text").toString(), "");
    EXPECT_EQ(page.item("messagesInput")->property("text").toString(), "ok");
    // The composer is emptied and the search closed, so this Escape has nothing left to unwind but
    // the page.
    page.item("messagesInput")->setProperty("text", QString());
    QTest::keyClick(&page.harness.view(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return page.backs == 1; }));
}

// Whether the item lies inside the list's visible height.
bool inListView(ConversationPage& page, const QString& name) {
    auto* list = page.item(QStringLiteral("messagesList"));
    auto* found = page.item(name);
    // A missing list or item counts as out of view, so a wait may begin before the row has been
    // created.
    if (!list || !found || !found->isVisible())
        return false;
    const QPointF top = found->mapToItem(list, {0, 0});
    return top.y() >= 0 && top.y() + found->height() <= list->height() + 1;
}

TEST(ConversationPageView, WhatComesInWhileTheConversationShowsPlaysItsCue) {
    const std::string received = Sound::messageReceivedMedia().assetUri;
    const std::string heart = Sound::tapbackHeartMedia().assetUri;
    ConversationPage page(ConversationPage::openThread("t"));
    // The reaction badge pops in: this test watches the motion itself.
    page.harness.setAnimated(true);
    std::vector<SmsMessage> newestFirst;
    for (int i = 59; i >= 0; --i) {
        auto m = message("m" + std::to_string(i), "t", kNow - 6000 + i * 100,
                         "Earlier message " + std::to_string(i));
        // Every third message is this side's, so the history holds both kinds, and neither may
        // sound when the page opens.
        newestFirst.push_back(i % 3 ? m : own(m));
    }
    page.world.remote->chats["t"] = newestFirst;
    page.world.remote->onSend = [](const std::string& channel, const std::string& text) {
        return std::optional<SmsMessage>(own(message("s1", channel, kNow + 50, text)));
    };
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() > 60; }, 10s));
    page.settle();
    EXPECT_TRUE(page.cues.empty()) << "what the conversation held when it opened is not new";
    EXPECT_TRUE(inListView(page, "messageBubble_m59"));

    // Read from the middle: a message from the other side sounds and comes into view.
    auto* list = page.item(QStringLiteral("messagesList"));
    // Row 40 is put in the centre (1 is the centre mode). The check after it makes sure that the
    // newest message has left the view; otherwise the live one would appear without any scrolling.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 40), Q_ARG(int, 1));
    page.settle();
    ASSERT_FALSE(inListView(page, "messageBubble_m59"));
    page.subs.messageStream.add(
        test::inboundMessage("t", "live-1", "On my way", std::to_string(kNow + 10)));
    ASSERT_TRUE(test::waitUntil([&] { return inListView(page, "messageBubble_live-1"); }));
    EXPECT_EQ(page.cues, std::vector<std::string>{received});
    EXPECT_TRUE(page.subs.isActiveConversation("t"))
        << "the page keeps the notification sound away from its conversation";
    page.screenshot("live_cue");

    // A reaction from the other side sounds as its emoji; this side's own message is silent.
    page.subs.messageStream.add(test::inboundMessage("t", "live-2", "Loved \u201COn my way\u201D",
                                                     std::to_string(kNow + 20)));
    ASSERT_TRUE(test::waitUntil([&] { return page.cues.size() == 2; }));
    EXPECT_EQ(page.cues.back(), heart);
    // Its badge pops in on the message, once.
    const QString badge = QStringLiteral("messageReaction_live-1_0");
    // The badge is created by the reaction, so it may not exist yet; the test has to catch it
    // below full size before it can wait for the end of the motion.
    ASSERT_TRUE(test::waitUntil([&] { return page.item(badge) && page.item(badge)->scale() < 1; }))
        << "no pop-in";
    ASSERT_TRUE(test::waitUntil([&] { return page.item(badge)->scale() == 1; }));
    page.type("see you");
    QTest::keyClick(&page.harness.view(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return inListView(page, "messageBubble_s1"); }));
    page.settle();
    EXPECT_EQ(page.cues.size(), 2u) << "this side's message plays nothing";

    // A cue that cannot play costs the conversation nothing.
    page.cueFails = true;
    page.subs.messageStream.add(
        test::inboundMessage("t", "live-3", "Parking now", std::to_string(kNow + 60)));
    ASSERT_TRUE(test::waitUntil([&] { return inListView(page, "messageBubble_live-3"); }));
    // The failed cue is in the list because the hook records it before it throws; the message came
    // into view regardless.
    EXPECT_EQ(page.cues.size(), 3u);

    // Left, while the page is still on its way out: the conversation is no longer on screen,
    // so its next message is the notification's to sound and the badge's to count.
    page.cueFails = false;
    // Going back reads the thread list from the service again. Without an entry there the thread
    // would be missing from the answer and there would be no unread count to look at.
    page.world.remote->threads = {test::thread("t", kNow)};
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesBack")));
    ASSERT_TRUE(test::waitUntil([&] { return page.backs == 1; }));
    EXPECT_FALSE(page.subs.isActiveConversation("t"));
    page.settle();  // the thread list read again on the way back
    ASSERT_TRUE(page.world.local->getThread("t"));
    // Taken after that reading, so the one unread message added below is the live one.
    const int64_t unread = page.world.local->getThread("t")->unreadCount;
    page.subs.messageStream.add(
        test::inboundMessage("t", "live-4", "Are you there?", std::to_string(kNow + 70)));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto t = page.world.local->getThread("t");
        return t && t->unreadCount == unread + 1;
    }));
    // Gives a cue played late the time to show up before the count is checked.
    page.settle();
    EXPECT_EQ(page.cues.size(), 3u) << "the page played its own cue as well";
}

TEST(ConversationPageView, ANotificationsMessageIsScrolledTo) {
    auto extra = ConversationPage::openThread("t");
    // The id comes with the route data, as when the page is opened from a notification. m20 is the
    // sixtieth newest of eighty, far enough back that the page has to scroll to it.
    extra["focusMessageId"] = "m20";
    ConversationPage page(extra);
    std::vector<SmsMessage> newestFirst;
    for (int i = 79; i >= 0; --i)
        newestFirst.push_back(message("m" + std::to_string(i), "t", kNow - 8000 + i * 100,
                                      "Message number " + std::to_string(i)));
    page.world.remote->chats["t"] = newestFirst;
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(test::waitUntil([&] { return inListView(page, "messageBubble_m20"); }, 10s));
    // The newest message is out of view, so the page really stands at the target and not at its
    // usual place at the end.
    EXPECT_FALSE(inListView(page, "messageBubble_m79"));
    EXPECT_TRUE(page.cues.empty());
    page.screenshot("notification_target");
    // Gone to once: the holder lets go of the target, and a later message scrolls as usual.
    page.subs.messageStream.add(
        test::inboundMessage("t", "live-1", "Still there?", std::to_string(kNow + 10)));
    ASSERT_TRUE(test::waitUntil([&] { return inListView(page, "messageBubble_live-1"); }));
    EXPECT_EQ(page.cues.size(), 1u);
}

TEST(EmojiPicker, RecentsCategoriesAndWholeEmojiErase) {
    // The recent emoji are shared by all pickers in the process, so what another test picked has
    // to go first.
    EmojiPickerFace::recents().clear();
    EmojiPickerFace picker;
    auto* model = picker.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    EXPECT_EQ(picker.category(), 0) << "the recent ones first";
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(picker.emptyText(), "No Recents");
    picker.choose(1);
    ASSERT_GT(model->rowCount(), 10);
    EXPECT_EQ(picker.emptyText(), "");
    // Picks go first, once each, and at most 28 are kept.
    for (int i = 0; i < 30; ++i)
        picker.pick(model->index(i, 0).data(Qt::UserRole + 1).toString());
    // The first emoji of the category was picked first of thirty, and with 28 kept it has dropped
    // out again. Picking it once more has to put it at the front, once, and push out the oldest so
    // that the number stays at the limit.
    const QString first = model->index(0, 0).data(Qt::UserRole + 1).toString();
    picker.pick(first);
    EXPECT_EQ(EmojiPickerFace::recents().size(), EmojiPickerFace::kRecentLimit);
    EXPECT_EQ(EmojiPickerFace::recents().front(), first);
    EXPECT_EQ(EmojiPickerFace::recents().count(first), 1);
    // Category 0 is the recent ones; it has to show the picks made while another category was
    // open.
    picker.choose(0);
    EXPECT_EQ(model->rowCount(), EmojiPickerFace::kRecentLimit);

    // Backspace takes whole characters: a flag-less joined family, a heart with its variation
    // selector, a thumbs-up with a skin tone, a letter.
    const struct {
        QString text;
        int cursor, from;
    } erases[] = {
        {QString::fromUtf8("a\u2764\uFE0F"), 3, 1},
        {QString::fromUtf8("a\U0001F44D\U0001F3FD"), 5, 1},
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 8, 0},
        {QStringLiteral("ab"), 2, 1},
        {QStringLiteral("ab"), 0, 0},
    };
    for (const auto& e : erases)
        EXPECT_EQ(picker.eraseFrom(e.text, e.cursor), e.from) << e.text.toStdString();
}

TEST(EmojiPicker, HandsAndPeopleTakeTheChosenSkinTone) {
    // The tones 1 to 5 stand for the five modifiers U+1F3FB to U+1F3FF in order, so 3 gives
    // U+1F3FD; 0 means none. The modifier takes the place of a variation selector, since the two
    // do not go together.
    const struct {
        const char* emoji;
        int tone;
        const char* shown;
    } cases[] = {
        {"\U0001F44D", 3, "\U0001F44D\U0001F3FD"},  // thumbs up, medium
        {"\u270C\uFE0F", 1, "\u270C\U0001F3FB"},    // victory hand: the selector goes
        {"\U0001F64B", 5, "\U0001F64B\U0001F3FF"},  // a person raising a hand
        {"\U0001F44D", 0, "\U0001F44D"},            // no tone: as it is
        {"\U0001F600", 3, "\U0001F600"},            // a face takes none
        {"\U0001F91D", 3, "\U0001F91D"},            // nor the handshake
        {"\u2764\uFE0F", 2, "\u2764\uFE0F"},        // nor a heart
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmojiPickerFace::withSkinTone(QString::fromUtf8(c.emoji), c.tone),
                  QString::fromUtf8(c.shown))
            << c.emoji << " " << c.tone;

    EmojiPickerFace picker;
    // The five tones and the choice of none.
    EXPECT_EQ(picker.skinTones().size(), 6);
    picker.choose(2);  // People
    // The open category has to be redrawn in the new tone; no second choose() is needed.
    picker.chooseSkinTone(4);
    const QString wave = picker.model()->index(0, 0).data(Qt::UserRole + 1).toString();
    EXPECT_EQ(wave, QString::fromUtf8("\U0001F44B\U0001F3FE"));
    picker.chooseSkinTone(0);
    EXPECT_EQ(picker.model()->index(0, 0).data(Qt::UserRole + 1).toString(),
              QString::fromUtf8("\U0001F44B"));
}

TEST(EmojiPicker, SearchesEveryCategoryByEnglishName) {
    EmojiPickerFace picker;
    const auto shown = [&] {
        QStringList emoji;
        for (int i = 0; i < picker.model()->rowCount(); ++i)
            emoji << picker.model()->index(i, 0).data(Qt::UserRole + 1).toString();
        return emoji;
    };
    // The capital letter makes no difference, and the hits of one word come in their order within
    // the category.
    picker.search(QStringLiteral("Thumbs"));
    EXPECT_EQ(shown(),
              (QStringList{QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\U0001F44E")}));
    // Every word must be in the name; the chosen skin tone holds for the hits.
    picker.chooseSkinTone(2);
    // Two blanks between the words must not make an empty third word. The tone was chosen before
    // the search, and its hit still carries it.
    picker.search(QStringLiteral("thumbs  up"));
    EXPECT_EQ(shown(), QStringList{QString::fromUtf8("\U0001F44D\U0001F3FC")});
    picker.search(QStringLiteral("heart"));
    EXPECT_TRUE(shown().contains(QString::fromUtf8("\u2764\uFE0F"))) << "across the categories";
    picker.search(QStringLiteral("zzz nothing"));
    EXPECT_TRUE(shown().isEmpty());
    // "No Recents" belongs to the recent category; a search without hits must not show it.
    EXPECT_EQ(picker.emptyText(), "");
    // A category tab leaves the search.
    picker.choose(1);
    EXPECT_EQ(picker.searchText(), "");
    EXPECT_EQ(shown().front(), QString::fromUtf8("\U0001F600"));
}

TEST(ConversationPageView, TheComposersEmojiPicker) {
    // Needed for the "No Recents" check below, as the list outlives the tests before this one.
    EmojiPickerFace::recents().clear();
    ConversationPage page(ConversationPage::openThread("t"));
    ASSERT_TRUE(page.load());
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("status") == "List"; }));
    page.type("hi ");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiButton")));
    ASSERT_TRUE(page.shows("messagesEmojiPicker"));
    ASSERT_TRUE(page.shows("messagesEmojiEmpty"));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiCategory_1")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmoji_0")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmoji_1")));
    const QString typed = page.item("messagesInput")->property("text").toString();
    // The picks go in at the end of what was typed: three characters and two emoji of two units
    // each, which gives the 7 of the counter.
    EXPECT_EQ(typed, QString::fromUtf8("hi \U0001F600\U0001F603"));
    EXPECT_EQ(page.prop("counter"), "7 / 1") << "an emoji counts two";
    page.screenshot("emoji_picker");
    // One tap removes both units of the last emoji; taking one would leave half a character in the
    // text.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiBackspace")));
    EXPECT_EQ(page.item("messagesInput")->property("text").toString(),
              QString::fromUtf8("hi \U0001F600"));
    // The recent ones now hold the picks, newest first.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiCategory_0")));
    EXPECT_EQ(EmojiPickerFace::recents(),
              (QStringList{QString::fromUtf8("\U0001F603"), QString::fromUtf8("\U0001F600")}));
    // A search finds emoji by name in every category.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiSearch")));
    for (QChar c : QStringLiteral("cat"))
        QTest::keyClick(&page.harness.view(), c.toLatin1());
    // The grid is filled anew for each letter, so the first cell may be missing or still hold an
    // earlier hit; the wait ends when it holds the cat face.
    ASSERT_TRUE(test::waitUntil([&] {
        return page.item("messagesEmoji_0") &&
               page.item("messagesEmoji_0")->property("emoji").toString() ==
                   QString::fromUtf8("\U0001F431");
    }));
    page.settle();
    page.screenshot("emoji_picker_search");
    // A skin tone draws the hands in it, and a pick goes in as drawn.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiCategory_2")));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiSkinTone_3")));
    page.settle();
    page.screenshot("emoji_picker_skin_tone");
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmoji_0")));
    EXPECT_TRUE(page.item("messagesInput")
                    ->property("text")
                    .toString()
                    .endsWith(QString::fromUtf8("\U0001F44B\U0001F3FD")));
    // A tap on the conversation closes it; the button opens and closes it too.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiDismiss")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesEmojiPicker")->isVisible(); }));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiButton")));
    ASSERT_TRUE(page.shows("messagesEmojiPicker"));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiButton")));
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesEmojiPicker")->isVisible(); }));
    // So does a tap on the header's blank part, off the list.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesEmojiButton")));
    ASSERT_TRUE(page.shows("messagesEmojiPicker"));
    page.settle();
    // A point within the header between its controls, at the fixed window size.
    QTest::mouseClick(&page.harness.view(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 56));
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesEmojiPicker")->isVisible(); }));
}

graphql::Contact contact(const std::string& id, const std::string& first, const std::string& last,
                         std::vector<std::string> numbers, bool isDefault = false) {
    // type and entity are the same for all contacts made here and show up together as "Private |
    // Local" in a suggestion.
    graphql::Contact c;
    c.id = id;
    c.firstName = first;
    c.lastName = last;
    c.phoneNumbers = std::move(numbers);
    c.defaultContact = isDefault;
    c.type = "Private";
    c.entity = "Local";
    return c;
}

// Joins title and subtitle of each suggestion, so a single comparison covers order, name and
// number.
std::vector<std::string> titlesOf(const messages::Suggestions& s) {
    std::vector<std::string> out;
    for (const auto& chip : s.chips)
        out.push_back(chip.title + " " + chip.subtitle);
    return out;
}

TEST(RecipientSuggestions, OnePerNumberWithoutMaskedOrNumberlessContacts) {
    // Ann Lee has two numbers and gets two suggestions. Ann Bell's two are one number in two
    // spellings and give one, in the first spelling. The masked name and the contact without a
    // number are left out, and the contact without a name is titled by its number.
    const auto found = std::vector<graphql::Contact>{
        contact("a", "Ann", "Lee", {"+14155550101", "+14155550102"}),
        contact("b", "Ann", "Bell", {"+14155550103", "+1 415 555 0103"}),
        contact("m", "***", "", {"+14155550104"}),
        contact("n", "Ann", "None", {}),
        contact("x", "", "", {"+14155550105"}),
    };
    // No contact matches "zzz", so the ranking comes down to the titles alone: the "+" sorts
    // before the letters, and "Ann Bell" before "Ann Lee".
    const auto s = messages::suggestionsOf(found, "zzz", {});
    EXPECT_EQ(titlesOf(s),
              (std::vector<std::string>{"+1 (415) 555-0105 +14155550105", "Ann Bell +14155550103",
                                        "Ann Lee +14155550101", "Ann Lee +14155550102"}));
    // Three contacts stand behind the four suggestions: a, b and x.
    EXPECT_EQ(s.kept.size(), 3u);
    EXPECT_EQ(s.chips[1].typeEntityLabel(), "Private | Local");
}

TEST(RecipientSuggestions, RankedByMatchThenDefaultThenRecentConversationThenName) {
    const auto found = std::vector<graphql::Contact>{
        contact("c", "Carla", "Annis", {"+14155550301"}),    // the name contains "an"
        contact("n", "Zed", "", {"+1 415 555 0302"}),        // no match
        contact("d", "Anton", "Dee", {"+14155550303"}),      // starts with "an"
        contact("e", "Anna", "Ek", {"+14155550304"}, true),  // starts, default
        contact("f", "Anders", "Fo", {"+14155550305"}),      // starts, recent conversation
    };
    Thread recent = test::thread("t1", kNow);
    recent.contactId = "f";
    // Capital "An" finds names whatever their case. Among the three names that start with it the
    // default contact leads, then the one with a conversation, then the rest; Zed does not match
    // and yet is kept, at the end.
    const auto s = messages::suggestionsOf(found, "An", {recent});
    EXPECT_EQ(titlesOf(s),
              (std::vector<std::string>{"Anna Ek +14155550304", "Anders Fo +14155550305",
                                        "Anton Dee +14155550303", "Carla Annis +14155550301",
                                        "Zed +1 415 555 0302"}));
    // A number that starts with the query comes before a name that only contains it.
    const auto byNumber = messages::suggestionsOf(
        {contact("c", "Carla", "415", {"+19995550000"}), contact("z", "Zed", "", {"4155550302"})},
        "415", {});
    EXPECT_EQ(byNumber.chips.front().id, "z");
}

TEST(RecipientSuggestions, TheContactOfANumberIsTheOneWithThatFullNumber) {
    // Contact a belongs to the older conversation and b to the newer, which decides between them
    // in the case without a default contact.
    Thread older = test::thread("t1", kNow - 100);
    older.contactId = "a";
    Thread newer = test::thread("t2", kNow);
    newer.contactId = "b";
    const std::vector<Thread> threads{older, newer};
    struct Case {
        const char* what;
        std::vector<graphql::Contact> cache;
        const char* typed;
        std::optional<std::string> picked;
    };
    // Two numbers are the same when one is the other without its country code: "4155550123" fits
    // "+14155550123". The same last digits under another country code do not fit, and neither does
    // a local part alone. Among several holders the default one wins, then the one with the more
    // recent conversation, then the first.
    const Case cases[] = {
        {"stored without country code, typed with it",
         {contact("a", "Ann", "Lee", {"4155550123"})},
         "+14155550123",
         "a"},
        {"the same tail in another country is another number",
         {contact("a", "Ann", "Lee", {"+442075550123"})},
         "+12075550123",
         std::nullopt},
        {"a tail of seven digits names no one",
         {contact("a", "Ann", "Lee", {"+14155550123"})},
         "5550123",
         std::nullopt},
        {"fewer than seven digits",
         {contact("a", "Ann", "Lee", {"555012"})},
         "555012",
         std::nullopt},
        {"the default one of two",
         {contact("a", "Ann", "Lee", {"+14155550123"}),
          contact("b", "Bo", "Lin", {"+14155550123"}, true)},
         "+14155550123",
         "b"},
        {"else the more recent conversation",
         {contact("a", "Ann", "Lee", {"+14155550123"}),
          contact("b", "Bo", "Lin", {"+14155550123"})},
         "+14155550123",
         "b"},
        {"else the first",
         {contact("c", "Cy", "", {"+14155550123"}), contact("d", "Di", "", {"+14155550123"})},
         "+14155550123",
         "c"},
        {"a contact without a name is passed over",
         {contact("x", "", "", {"+14155550123"})},
         "+14155550123",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = messages::localContactFor(c.cache, threads, c.typed);
        EXPECT_EQ(got ? std::optional(got->id) : std::nullopt, c.picked) << c.what;
    }
    const auto two = std::vector<graphql::Contact>{contact("a", "Ann", "Lee", {"+14155550123"}),
                                                   contact("b", "Bo", "Lin", {"+14155550123"})};
    // The service is asked when two contacts share the number and neither is the default. It is
    // not asked for digits that are no contact's number, nor when the holder is marked as the
    // default already.
    EXPECT_TRUE(messages::asksServiceFor(two, "+14155550123"));
    EXPECT_FALSE(messages::asksServiceFor(two, "4155501"));
    EXPECT_FALSE(messages::asksServiceFor({contact("b", "Bo", "Lin", {"+14155550123"}, true)},
                                          "+14155550123"));
}

TEST(ConversationPageView, ANewMessageToASuggestedContact) {
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true}});
    // Three suggestions in all, one per number. Bob's two come first, so index 1 below is his
    // second number.
    page.contacts = {contact("c1", "Bob", "Stone", {"+14155550111", "+14155550112"}),
                     contact("c2", "Bobby", "Ray", {"+14155550122"})};
    Contact theDefault;
    theDefault.id = "c3";
    theDefault.firstName = "Roberta";
    theDefault.lastName = "Stone";
    page.serviceDefault = theDefault;
    std::vector<std::pair<std::string, std::string>> created;
    page.world.remote->onSend = [&](const std::string&, const std::string& text) {
        created.emplace_back("", text);
        return std::optional<SmsMessage>(own(message("n1", "new", kNow + 5, text)));
    };
    ASSERT_TRUE(page.load());
    const QString to = QStringLiteral("messagesRecipientInput");
    page.type("bo", to);
    page.settle();
    EXPECT_TRUE(page.contactSearches.empty()) << "two characters search nothing";
    // The third letter makes the text long enough to search for; the earlier two must not have
    // been sent.
    page.type("b", to);
    ASSERT_TRUE(page.shows("messagesSuggestions"));
    EXPECT_EQ(page.contactSearches, std::vector<std::string>{"bob"});
    auto* suggestions = qvariant_cast<QAbstractItemModel*>(page.face()->property("suggestions"));
    ASSERT_TRUE(suggestions);
    // Runs alongside the page, so the filling and clearing of the suggestions is checked under
    // real use.
    QAbstractItemModelTester tester(suggestions,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    ASSERT_EQ(suggestions->rowCount(), 3);
    page.screenshot("new_message_suggestions");

    // The second number of Bob Stone: sent at once as picked, then the service's default
    // contact of that number names the recipient, with Bob still the one picked.
    test::Gate gate;
    // Holds the answer about the default contact, so the recipient can first be seen under the
    // name that was picked.
    page.defaultGate = &gate;
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSuggestion_1")));
    ASSERT_TRUE(page.shows("messagesRecipientChip"));
    EXPECT_EQ(page.prop("recipientTitle"), "Bob Stone");
    EXPECT_FALSE(page.item("messagesSuggestions")->isVisible());
    EXPECT_EQ(page.defaultLookups, std::vector<std::string>{"+14155550112"});
    page.screenshot("new_message_contact");
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return page.prop("recipientTitle") == "Roberta Stone"; }));
    // The name changes to the service's contact, but the number stays the one picked.
    EXPECT_EQ(page.prop("recipientSubtitle"), "+1 (415) 555-0112");
    page.type("hello Bob");
    ASSERT_TRUE(page.harness.click(QStringLiteral("messagesSend")));
    ASSERT_TRUE(test::waitUntil([&] { return !created.empty(); }));
}

TEST(ConversationPageView, ANumbersEarlierConversationIsOpenedWithItsCues) {
    // The service knows the number's conversation; the page waits for its answer.
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true}});
    Thread existing = test::thread("old", kNow);
    existing.phoneNumber = "+14155550123";
    // The conversation is known to the service and not to the store, so the page cannot open it
    // before the answer comes.
    page.world.remote->threads = {existing};
    page.world.remote->chats["old"] = {message("m1", "old", kNow, "earlier")};
    test::Gate gate;
    // Holds the search for the number's conversation, which keeps the waiting card up.
    page.world.remote->findGate = &gate;
    ASSERT_TRUE(page.load());
    page.type("+14155550123", QStringLiteral("messagesRecipientInput"));
    QTest::keyClick(&page.harness.view(), Qt::Key_Return);
    ASSERT_TRUE(page.shows("messagesPreviousLoading"));
    EXPECT_FALSE(page.item("messagesSpinner")->isVisible()) << "the card stands for the spinner";
    ASSERT_TRUE(
        test::waitUntil([&] { return page.item("messagesPreviousLoading")->opacity() == 1; }));
    page.screenshot("previous_loading");
    gate.open();
    // Loaded: the banner in place of the card, for 2.6 s.
    ASSERT_TRUE(test::waitUntil([&] { return page.model()->rowCount() == 2; }));
    // The two flags swap places; checking both shows that the card has gone and is not merely
    // covered by the banner.
    ASSERT_TRUE(test::waitUntil([&] {
        return page.face()->property("previousLoaded").toBool() &&
               !page.face()->property("previousLoading").toBool();
    }));
    ASSERT_TRUE(test::waitUntil([&] {
        return page.item("messagesPreviousLoaded")->opacity() == 1 &&
               page.item("messagesPreviousLoading")->opacity() == 0;
    }));
    page.screenshot("previous_loaded");
    page.world.clock.advance(2700ms);
    ASSERT_TRUE(test::waitUntil([&] { return !page.item("messagesPreviousLoaded")->isVisible(); }));
    EXPECT_FALSE(page.face()->property("differentContact").toBool());

    // The number of another contact's conversation than the contact picked: the notice, once,
    // for 3 s, with that conversation's contact.
    ConversationPage other(nlohmann::ordered_json{{"isNewThread", true}});
    Thread dana = test::thread("dana", kNow);
    dana.name = "+14155550144";
    dana.phoneNumber = "+14155550144";
    dana.contactId = "c9";
    dana.contactName = "Dana Cole";
    // This conversation is in the store, so the page finds it without waiting for the service.
    other.world.local->saveThreads({toRThread(dana)});
    other.world.remote->chats["dana"] = {message("d1", "dana", kNow, "see you")};
    // Bob (c1) is picked by a number whose conversation belongs to Dana (c9): the differing
    // contact ids are what brings up the notice.
    other.contacts = {contact("c1", "Bob", "Stone", {"+14155550144"})};
    ASSERT_TRUE(other.load());
    other.type("bob", QStringLiteral("messagesRecipientInput"));
    ASSERT_TRUE(other.clickShown(QStringLiteral("messagesSuggestion_0")));
    ASSERT_TRUE(other.shows("messagesDifferentContact"));
    EXPECT_FALSE(other.item("messagesPreviousLoading")->isVisible() &&
                 other.item("messagesPreviousLoading")->opacity() == 1);
    // The notice stands in place of the "loaded" banner; both at once would cover one another.
    EXPECT_FALSE(other.face()->property("previousLoaded").toBool());
    EXPECT_EQ(other.prop("differentNumber"), "+1 (415) 555-0144");
    EXPECT_FALSE(other.prop("differentName").isEmpty());
    EXPECT_FALSE(other.prop("differentInitials").isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return other.model()->rowCount() == 2; }));
    other.screenshot("different_contact");
    other.world.clock.advance(3100ms);
    ASSERT_TRUE(
        test::waitUntil([&] { return !other.item("messagesDifferentContact")->isVisible(); }));
}

TEST(ConversationPageView, ARemovedRecipientDropsItsCheckAndAFailedSearchOffersNothing) {
    ConversationPage page(nlohmann::ordered_json{{"isNewThread", true}});
    page.contacts = {contact("c1", "Bob", "Stone", {"+14155550111"})};
    Contact other;
    other.id = "c9";
    other.firstName = "Someone";
    // If the late answer were applied, the recipient would come back under this contact, which the
    // check below would see.
    page.serviceDefault = other;
    test::Gate gate;
    page.defaultGate = &gate;
    ASSERT_TRUE(page.load());
    const QString to = QStringLiteral("messagesRecipientInput");
    page.type("bob", to);
    ASSERT_TRUE(page.shows("messagesSuggestion_0"));
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesSuggestion_0")));
    ASSERT_TRUE(page.shows("messagesRecipientChip"));
    // Cleared while the lookup still waits at the gate.
    ASSERT_TRUE(page.clickShown(QStringLiteral("messagesRecipientClear")));
    ASSERT_TRUE(
        test::waitUntil([&] { return !page.face()->property("recipientChosen").toBool(); }));
    gate.open();
    // Lets the released answer run to its end; checked any earlier, the recipient would be missing
    // simply because nothing had arrived.
    page.settle();
    EXPECT_FALSE(page.face()->property("recipientChosen").toBool()) << "the late check is dropped";

    page.searchFails = true;
    page.item("messagesRecipientInput")->setProperty("text", QString());
    page.type("bobb", to);
    // At least two: the first search for "bob" and the failing one, which the hook records before
    // it throws.
    ASSERT_TRUE(test::waitUntil([&] { return page.contactSearches.size() >= 2; }));
    ASSERT_TRUE(
        test::waitUntil([&] { return !page.face()->property("searchingContacts").toBool(); }));
    // The service still has Bob in its answers, so suggestions showing here would have to be left
    // over from the first search.
    EXPECT_FALSE(page.item("messagesSuggestions")->isVisible());
}

}  // namespace
}  // namespace vennari
