/*
 * Checks that reactions survive the trip to their stored text and back, that message and thread
 * copies change just the named fields, and that thread names come out ready for display. The
 * reaction tests run through encodeReactions and decodeReactions, with expected values built by
 * one small helper. The thread test formats numbers under a locale provider held in static state,
 * so it sets one first and clears it once the formatting checks are done.
 */
#include <gtest/gtest.h>

#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

using sms_message_detail::decodeReactions;
using sms_message_detail::encodeReactions;

MessageReaction reaction(const char* e, const char* u, std::int64_t ms, OptText n = std::nullopt) {
    return {e, u, std::move(n), DateTime{std::chrono::milliseconds{ms}}};
}

TEST(MessageReactionTest, StoredFormRoundTrip) {
    EXPECT_EQ(encodeReactions({}), std::nullopt);
    EXPECT_TRUE(decodeReactions(std::nullopt).empty());
    EXPECT_TRUE(decodeReactions("").empty());
    const auto text =
        encodeReactions({reaction("👍", "u-1", 2000, "Ann"), reaction("🎉", "u-2", 1000)});
    ASSERT_TRUE(text);
    // Encoding keeps the order given, 2000 before 1000, and leaves out "n" for a missing name
    // instead of writing null. Sorting by time happens on decoding.
    EXPECT_EQ(*text, R"([{"e":"👍","u":"u-1","n":"Ann","t":2000},{"e":"🎉","u":"u-2","t":1000}])");
    const auto back = decodeReactions(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], reaction("🎉", "u-2", 1000));  // earliest first
    EXPECT_EQ(back[1], reaction("👍", "u-1", 2000, "Ann"));
}

TEST(MessageReactionTest, InvalidElementsAreSkippedAndBadTextGivesNothing) {
    // Only the fourth element survives: the first has no time, the second has its time as text,
    // the third has an empty "e", and 7 is not an object. The empty name of the kept one is read
    // as no name.
    const auto kept = decodeReactions(
        R"([{"e":"a","u":"u"},{"e":"b","u":"u","t":"5"},{"e":"","u":"u","t":5},{"e":"c","u":"u","t":5,"n":""},7])");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], reaction("c", "u", 5));
    EXPECT_EQ(kept[0].toJson().dump(), R"({"e":"c","u":"u","t":5})");
    EXPECT_TRUE(decodeReactions("not json").empty());
    EXPECT_TRUE(decodeReactions(R"({"e":"a","u":"u","t":1})").empty());
    // A time at the 64-bit maximum empties the whole list, the valid first element included,
    // whereas the bad elements above are skipped one by one.
    EXPECT_TRUE(
        decodeReactions(R"([{"e":"a","u":"u","t":1},{"e":"b","u":"u","t":9223372036854775807}])")
            .empty());
    // Sub-millisecond parts are dropped toward the earlier time.
    MessageReaction r = reaction("a", "u", 0);
    // -1500 microseconds is -1.5 ms, which rounds down to -2; a plain duration_cast would truncate
    // toward zero and give -1.
    r.t = DateTime{std::chrono::microseconds{-1500}};
    EXPECT_EQ(r.toJson()["t"], -2);
}

TEST(SmsMessageTest, CopyAndOwnReaction) {
    SmsMessage m{.messageId = "m-1", .threadId = "t-1", .userId = "", .message = "hi"};
    m.reactions = {reaction("a", "", 1), reaction("b", "u-1", 2), reaction("c", "u-1", 3)};
    // An empty user id matches nothing, even though the first reaction carries one.
    EXPECT_EQ(m.ownReactionFor(""), std::nullopt);
    // With two reactions by the same user, the first in list order is returned.
    EXPECT_EQ(m.ownReactionFor("u-1")->e, "b");
    EXPECT_EQ(m.ownReactionFor("u-9"), std::nullopt);
    // The clear flag wins over a list passed in the same call.
    const SmsMessage cleared = m.copyWith({.clearReactions = true, .reactions = m.reactions});
    EXPECT_TRUE(cleared.reactions.empty());
    const SmsMessage read = m.copyWith({.isRead = true, .sendStatus = MessageSendStatus::failed});
    EXPECT_TRUE(read.isRead);
    EXPECT_EQ(read.sendStatus, MessageSendStatus::failed);
    EXPECT_EQ(read.reactions, m.reactions);
    EXPECT_EQ(read.copyWith({.isRead = false, .sendStatus = MessageSendStatus::sent}), m);
}

TEST(ThreadTest, DisplayNames) {
    PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    Thread t{.id = "t-1", .name = " +44 (0) 20 7946 0000 "};
    EXPECT_EQ(t.nameFormatted(), "+44 (0) 20 7946 0000");  // more digits than the mask: unchanged
    t.name = "+442079460000";
    EXPECT_EQ(t.displayName(), "+44 207 946 0000");
    t.name = "12-34";
    EXPECT_EQ(t.nameFormatted(), "12-34");
    t.contactName = "  Ann Lee ";
    EXPECT_EQ(t.displayName(), "Ann Lee");
    PhoneNumberFormatter::setSourceLocaleProvider(nullptr);

    Thread n{.id = "t-2", .name = "+12025550123"};
    EXPECT_EQ(n.getContactNameParts(), (NameParts{"", ""}));
    n.contactName = "Mary Ann Smith";
    EXPECT_EQ(n.getContactNameParts(), (NameParts{"Mary", "Ann"}));
    n.contactName = "";
    n.name = "Cher";
    EXPECT_EQ(n.getContactNameParts(), (NameParts{"Cher", ""}));
    const Thread copy = n.copyWith({.lastMessage = "hey", .unreadCount = 3});
    EXPECT_EQ(copy.unreadCount, 3);
    EXPECT_EQ(copy.lastMessage, "hey");
    // A count of 0 is a value to set, while the unset lastMessage keeps its old text.
    EXPECT_EQ(copy.copyWith({.unreadCount = 0}).lastMessage, "hey");
    EXPECT_NE(copy, n);
    EXPECT_EQ((MemberInfo{std::nullopt, "c-1", "Ann", "+1"}),
              (MemberInfo{std::nullopt, "c-1", "Ann", "+1"}));
}

}  // namespace
}  // namespace vennari
