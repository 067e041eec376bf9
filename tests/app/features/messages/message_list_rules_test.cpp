// The rules of a conversation's list of messages, one table per rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/features/messages/domain/message_list_rules.h"

namespace vennari::message_list {
namespace {

// A message of thread "t" at `second`; its text is its id unless given.
SmsMessage row(const std::string& id, int64_t second, std::string text = {}) {
    // The date and the time are set to the same instant, so a row's place in time rests on
    // `second` alone until a test changes one of them.
    SmsMessage m;
    m.messageId = id;
    m.threadId = "t";
    // An empty text falls back to the id, so a table of texts reads like a table of ids: row("b",
    // 2) says "b". A row with an empty id and no text given has an empty message too.
    m.message = text.empty() ? id : std::move(text);
    m.messageDate = DateTime(std::chrono::seconds(second));
    m.messageTime = m.messageDate;
    return m;
}

// Replaces both sender fields: leaving out the author type clears whatever the row had.
SmsMessage from(SmsMessage m, std::string userId, OptText authorType = std::nullopt) {
    m.userId = std::move(userId);
    m.authorType = std::move(authorType);
    return m;
}

SmsMessage status(SmsMessage m, MessageSendStatus s) {
    m.sendStatus = s;
    return m;
}

// Order and repeats are kept, so one comparison checks which rows are there, how many, and in what
// order.
std::vector<std::string> ids(const std::vector<SmsMessage>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.messageId);
    return out;
}

using Ids = std::vector<std::string>;

TEST(MessageListRules, TimeOrderIsTheDateThenTheTime) {
    SmsMessage sameDayLater = row("b", 10);
    // The time alone moves, to 20. The dates tie at 10, so the time has to decide.
    sameDayLater.messageTime = DateTime(std::chrono::seconds(20));
    const struct {
        const char* what;
        SmsMessage a, b;
        bool earlier;
    } cases[] = {
        {"an earlier date", row("a", 5), row("b", 10), true},
        {"a later date", row("a", 10), row("b", 5), false},
        {"the same date, an earlier time", row("a", 10), sameDayLater, true},
        {"the same instant", row("a", 10), row("b", 10), false},
    };
    // Two rows of the same instant answer false. A comparator that said true both ways round would
    // break the strict ordering std::sort demands.
    for (const auto& c : cases)
        EXPECT_EQ(earlier(c.a, c.b), c.earlier) << c.what;
}

// A phantom is a row whose message id equals its thread id. row() puts each message in thread "t",
// so row("t", 2) is one, while the empty id differs from "t" and stays.
TEST(MessageListRules, APhantomIsTheThreadsOwnTopRow) {
    const struct {
        const char* what;
        std::vector<SmsMessage> rows;
        Ids kept;
    } cases[] = {
        {"none", {row("a", 1), row("b", 2)}, {"a", "b"}},
        {"the thread's id", {row("a", 1), row("t", 2), row("b", 3)}, {"a", "b"}},
        {"an empty id is no phantom", {row("", 1)}, {""}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(withoutPhantomRows(c.rows)), c.kept) << c.what;
}

// The first in list order wins, not the newest: "second" is dated 3 and still loses to "first",
// dated 1. Empty ids are not treated as equal to one another, so both such rows stay.
TEST(MessageListRules, OneRowPerIdTheFirstOne) {
    const struct {
        const char* what;
        std::vector<SmsMessage> rows;
        Ids kept;
        std::string firstText;
    } cases[] = {
        {"no repeats", {row("a", 1), row("b", 2)}, {"a", "b"}, "a"},
        {"a repeat goes, the first stays",
         {row("a", 1, "first"), row("b", 2), row("a", 3, "second")},
         {"a", "b"},
         "first"},
        {"rows without an id all stay", {row("", 1, "x"), row("", 2, "y")}, {"", ""}, "x"},
    };
    for (const auto& c : cases) {
        const auto kept = dedupeById(c.rows);
        EXPECT_EQ(ids(kept), c.kept) << c.what;
        // front() needs a row, so a case with an empty list can't be added to this table without a
        // guard.
        EXPECT_EQ(kept.front().message, c.firstText) << c.what;
    }
}

// With either side empty the other comes back untouched: the page keeps its order b, a, and the
// held phantom "t" survives. The cleaning and the sorting show when both sides have rows: then the
// phantom and the rows without an id go, from either side, and the rest is put in time order.
TEST(MessageListRules, AFetchedPageMergesIntoTheHeldRows) {
    const struct {
        const char* what;
        std::vector<SmsMessage> held, fetched;
        Ids merged;
    } cases[] = {
        {"nothing held: the page as it came", {}, {row("b", 2), row("a", 1)}, {"b", "a"}},
        {"nothing fetched: the held rows as they were", {row("t", 2), row("a", 1)}, {}, {"t", "a"}},
        {"new rows join in time order", {row("a", 1), row("c", 3)}, {row("b", 2)}, {"a", "b", "c"}},
        {"a fetched row replaces its held one",
         {row("a", 1), row("b", 2)},
         {row("a", 1)},
         {"a", "b"}},
        {"held phantoms and rows without an id go",
         {row("t", 1), row("", 2), row("a", 3)},
         {row("b", 4), row("", 5)},
         {"a", "b"}},
        {"a repeat among the held rows is one row",
         {row("a", 1), row("a", 1)},
         {row("b", 2)},
         {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(mergeById(c.held, c.fetched)), c.merged) << c.what;

    // The held row lends the fetched one the sender and author type it lacks, no more.
    const struct {
        const char* what;
        SmsMessage held, fetched;
        std::string userId;
        OptText authorType;
    } lends[] = {
        {"both lent", from(row("a", 1), "me", "agent"), from(row("a", 1, "edited"), ""), "me",
         "agent"},
        {"a blank author type is lent over", from(row("a", 1), "me", "agent"),
         from(row("a", 1), "", "  "), "me", "agent"},
        {"the fetched row's own are kept", from(row("a", 1), "me", "agent"),
         from(row("a", 1), "you", "contact"), "you", "contact"},
    };
    for (const auto& c : lends) {
        // The held row "z" is not in the page, so both sides count and the merge has to pair the
        // two "a" rows by id. Dated 9, it sorts after "a", which leaves the pair at index 0.
        const auto merged = mergeById({c.held, row("z", 9)}, {c.fetched});
        // Stops the test on a mismatch, because the checks below index merged[0].
        ASSERT_EQ(ids(merged), (Ids{"a", "z"})) << c.what;
        // The text is the page's, never lent: in the first case the held row says "a" and the
        // result says "edited".
        EXPECT_EQ(merged[0].message, c.fetched.message) << c.what;
        EXPECT_EQ(merged[0].userId, c.userId) << c.what;
        EXPECT_EQ(merged[0].authorType, c.authorType) << c.what;
    }
}

// The held list is brought up to date without reading the conversation again: changed rows replace
// by id or join, added rows are placed by time, removed ids go. Failed rows go along with the
// sending ones, even when nothing else changed.
TEST(MessageListRules, AStoredChangeAppliedToTheHeldRows) {
    const auto sending = status(row("s", 9), MessageSendStatus::sending);
    const auto failed = status(row("f", 8), MessageSendStatus::failed);
    const struct {
        const char* what;
        std::vector<SmsMessage> held, changed, added;
        Ids removed;
        Ids rows;
        std::string texts;  // each row's text, joined
    } cases[] = {
        {"nothing changed", {row("a", 1), row("b", 2)}, {}, {}, {}, {"a", "b"}, "a b"},
        {"a saved row takes its held row's place",
         {row("a", 1), row("b", 2)},
         {row("a", 1, "edited")},
         {},
         {},
         {"a", "b"},
         "edited b"},
        {"a new row in time order",
         {row("a", 1), row("c", 3)},
         {},
         {row("b", 2)},
         {},
         {"a", "b", "c"},
         "a b c"},
        {"a removed row goes", {row("a", 1), row("b", 2)}, {}, {}, {"a"}, {"b"}, "b"},
        {"rows still sending go: the store has them once sent",
         {row("a", 1), failed, sending},
         {},
         {},
         {},
         {"a"},
         "a"},
        {"a changed row the list lacked joins",
         {row("a", 1)},
         {row("b", 2)},
         {},
         {},
         {"a", "b"},
         "a b"},
    };
    for (const auto& c : cases) {
        const auto rows = afterStoredChange(c.held, c.changed, c.added, c.removed);
        EXPECT_EQ(ids(rows), c.rows) << c.what;
        // The ids can't tell a replaced row from the old one, since both are "a". The joined texts
        // can: "edited b" against "a b".
        std::string texts;
        for (const auto& r : rows)
            texts += (texts.empty() ? "" : " ") + r.message;
        EXPECT_EQ(texts, c.texts) << c.what;
    }
}

// A pending row has no id to match, so its stored counterpart is known by sender and text, and
// must itself no longer be sending. The times need not agree: the stored "hello" is dated 2, the
// pending one 9.
TEST(MessageListRules, ARowStillSendingStaysUntilItsSentRowIsStored) {
    const auto mine = [](const std::string& id, int64_t s, const std::string& text) {
        return from(row(id, s, text), "me");
    };
    // Sending is dated 9 and failed 8, yet the table expects "hello" before "oops": pending rows
    // follow the stored ones in the order given, not in time order.
    const auto sending = status(mine("", 9, "hello"), MessageSendStatus::sending);
    const auto failed = status(mine("", 8, "oops"), MessageSendStatus::failed);
    const struct {
        const char* what;
        std::vector<SmsMessage> stored, pending;
        std::vector<std::string> texts;
    } cases[] = {
        {"nothing pending", {mine("a", 1, "hi")}, {}, {"hi"}},
        {"not stored yet: after the stored rows",
         {mine("a", 1, "hi")},
         {sending, failed},
         {"hi", "hello", "oops"}},
        {"its sent row stored: it goes",
         {mine("a", 1, "hi"), mine("b", 2, "hello")},
         {sending},
         {"hi", "hello"}},
        {"another sender's same text is not it",
         {from(row("b", 2, "hello"), "you")},
         {sending},
         {"hello", "hello"}},
        {"a stored row still sending is not it",
         {status(mine("b", 2, "hello"), MessageSendStatus::sending)},
         {sending},
         {"hello", "hello"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const auto& r : withPendingRows(c.stored, c.pending))
            texts.push_back(r.message);
        EXPECT_EQ(texts, c.texts) << c.what;
    }
    const struct {
        MessageSendStatus status;
        bool pending;
    } kinds[] = {{MessageSendStatus::sending, true},
                 {MessageSendStatus::failed, true},
                 {MessageSendStatus::sent, false}};
    // A failed message counts as pending as well, which is what keeps it in the list after the
    // stored rows.
    for (const auto& k : kinds)
        EXPECT_EQ(isPending(status(row("a", 1), k.status)), k.pending);
}

}  // namespace
}  // namespace vennari::message_list
