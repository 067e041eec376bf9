// The mapper's defaults and the reaction texts' recognisers, folding and writing.
#include <gtest/gtest.h>

#include "app/features/messages/data/sms_message_mapper.h"
#include "app/features/messages/domain/message_display_filter.h"
#include "tests/app/features/messages/fake_message_remote.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// An empty channel counts as missing, so the conversation id falls back to threadChannelMessageId.
// The direction is compared without regard to surrounding blanks or case: "  Inbound " is inbound.
TEST(SmsMessageMapper, ChannelEventsConversationDirectionAndSender) {
    graphql::PublishChannelMessageResult e;
    e.channelMessage = graphql::PublishChannelMessageDetails{};
    e.channelMessage->channel = "";
    e.channelMessage->threadChannelMessageId = "thread-1";
    e.message = graphql::PublishChannelMessageInfo{};
    e.message->direction = "  Inbound ";
    e.message->userId = "someone";
    e.message->createdOn = "1704164645";
    EXPECT_EQ(conversationIdFromChannelMessageEvent(e), "thread-1");
    EXPECT_TRUE(isInboundChannelMessageEvent(e));
    auto m = smsMessageFromChannelMessageEvent(e, "thread-1");
    // An inbound event loses its user id even though "someone" was given, and gets no author type.
    EXPECT_EQ(m.userId, "");
    EXPECT_FALSE(m.authorType);
    // Without a direction the same event is taken as the agent's own side, and the user id is
    // kept.
    e.message->direction.reset();
    m = smsMessageFromChannelMessageEvent(e, "thread-1");
    EXPECT_EQ(m.authorType, "AGENT");
    EXPECT_EQ(m.userId, "someone");
}

TEST(SmsMessageMapper, WireTimes) {
    // A numeric time may be in seconds or milliseconds; both spellings give the same instant.
    EXPECT_EQ(parseWireTimestamp(std::string("1704164645")),
              parseWireTimestamp(std::string("1704164645000")));
    const auto utc = parseWireTimestamp(std::string("2024-01-02T03:04:05"));
    // A time without an offset is read as UTC. 03:04:05+0100 is 02:04:05 UTC, one hour earlier, so
    // the offset must be accepted without a colon and subtracted.
    const auto shifted = parseWireTimestamp(std::string("2024-01-02T03:04:05+0100"));
    ASSERT_TRUE(utc && shifted);
    EXPECT_EQ(*utc - *shifted, 1h);
    // Zero means no time here, not the epoch.
    EXPECT_FALSE(parseWireTimestamp(std::string("0")));
    EXPECT_FALSE(parseWireTimestamp(std::string("letters")));
}

TEST(SmsMessageMapper, ChatItemsAuthorAndReadDefaults) {
    graphql::ThreadChatDetails item;
    item.authorType = "agent";
    // The item has no user id and no read flag: an agent's message, in any letter case, takes the
    // current user's id, and an unset flag counts as read.
    auto m = smsMessageFromChatDetails(item, "c", std::string("agent-9"));
    EXPECT_EQ(m.userId, "agent-9");
    EXPECT_TRUE(m.isRead);
    item.authorType = "CUSTOMER";
    item.userId = "x";
    // For a customer's message the user id is dropped even when the service sends one.
    EXPECT_EQ(smsMessageFromChatDetails(item, "c", std::string("agent-9")).userId, "");
    SmsMessage own;
    own.authorType = "USER";
    // The author type USER settles ownership with no ids to compare; the customer's message below
    // matches neither id.
    EXPECT_TRUE(smsMessageIsOwn(own, std::nullopt, std::nullopt));
    SmsMessage other;
    other.userId = "z";
    other.authorType = "CUSTOMER";
    EXPECT_FALSE(smsMessageIsOwn(other, std::string("a"), std::string("b")));
}

TEST(MessageDisplayFilter, RecognisesReactionTexts) {
    struct Case {
        const char* text;
        std::optional<std::string> emoji;
        std::optional<std::string> quote;
    };
    // The verb's capital matters: "loved" is ordinary text. Straight quotes work like curly ones.
    // A reaction to a reaction is unwrapped to the innermost quote, "hi". The "_**" marker needs
    // an emoji after it and yields no quote.
    const Case cases[] = {
        {"Loved “see you”", "\u2764\uFE0F", "see you"},
        {"loved “see you”", std::nullopt, std::nullopt},
        {"Emphasised \"hi\"", "\u203C\uFE0F", "hi"},
        {"Alice reacted 👍 to “hi”", "👍", "hi"},
        {"Reacted 👍 to “Loved “hi””", "👍", "hi"},
        {"_**👍", "👍", std::nullopt},
        {"_**word", std::nullopt, std::nullopt},
        {"just text", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = MessageDisplayFilter::parseAnyReaction(c.text);
        EXPECT_EQ(r ? std::optional(r->emoji) : std::nullopt, c.emoji) << c.text;
        if (r) {
            EXPECT_EQ(r->quote, c.quote) << c.text;
        }
    }
    auto named = MessageDisplayFilter::parseReactedToReaction("Alice reacted 👍 to “hi”");
    EXPECT_EQ(named->reactorName, "Alice");
    // A phone number in the name's place is still recognised as a reaction, but is not reported as
    // a name.
    EXPECT_FALSE(
        MessageDisplayFilter::parseReactedToReaction("+1 555 reacted 👍 to “hi”")->reactorName);
    // The words "a heart" stand for the emoji; without the article the text is no removal.
    EXPECT_EQ(MessageDisplayFilter::parseRemovedReaction("Bob removed a heart from “hi”")->emoji,
              "\u2764\uFE0F");
    EXPECT_FALSE(MessageDisplayFilter::parseRemovedReaction("Bob removed heart from “hi”"));
}

// Reaction texts are matched to their target by the quoted text and leave their mark on it, so the
// target stays at index 0 of the result.
TEST(MessageDisplayFilter, FoldsTheLastReactionPerUserAndHonoursRemovals) {
    auto target = test::message("m1", "t", 100, "see you at 5");
    auto first = test::message("r1", "t", 101, "Liked “see you at 5”");
    // Both reactions share one user id, so "Loved" replaces "Liked" instead of adding a second
    // entry.
    first.userId = "u";
    auto second = test::message("r2", "t", 102, "Loved “see you at 5”");
    second.userId = "u";
    auto out = MessageDisplayFilter::collapseReactions({target, first, second});
    ASSERT_EQ(out[0].reactions.size(), 1u);
    EXPECT_EQ(out[0].reactions[0].e, "\u2764\uFE0F");
    // The removal names the same emoji, user and quote as the "Loved" text, and cancels it.
    auto removal = test::message("r3", "t", 103, "Removed ❤️ from “see you at 5”");
    removal.userId = "u";
    out = MessageDisplayFilter::collapseReactions({target, second, removal});
    EXPECT_TRUE(out[0].reactions.empty());
    // A list without reaction texts comes back unchanged.
    const std::vector<SmsMessage> plain{target};
    EXPECT_EQ(MessageDisplayFilter::collapseReactions(plain), plain);
}

TEST(MessageDisplayFilter, WritesReactionTextsThatFindLongTargets) {
    // One character over the limit: 121 letters are quoted as the first 120 and an ellipsis.
    const std::string longText(121, 'a');
    const auto text = MessageDisplayFilter::formatOutboundReaction("👍", std::nullopt, longText);
    EXPECT_EQ(text, "Reacted 👍 to “" + std::string(120, 'a') + "…”");
    auto target = test::message("m1", "t", 100, longText);
    auto reaction = test::message("r1", "t", 101, text);
    // The shortened quote no longer equals the target's text, so the search has to accept it as
    // the beginning of a longer one.
    EXPECT_EQ(MessageDisplayFilter::findReactionTargetId(
                  {target, reaction}, *MessageDisplayFilter::parseAnyReaction(text)),
              "m1");
    // A line break in the quoted text becomes a blank, which keeps the reaction text on one line.
    EXPECT_EQ(MessageDisplayFilter::formatOutboundRemoval("👍", std::string("Ann"), "two\nlines"),
              "Ann removed 👍 from “two lines”");
}

TEST(MessageDisplayFilter, ReactionTextsNameTheReactorOrStartWithTheVerb) {
    using M = MessageDisplayFilter;
    // Texts to be sent use curly quotes, previews straight ones. The verb is capitalised only when
    // no name stands before it.
    const std::optional<std::string> ann("Ann"), none;
    const struct {
        std::string text, expected;
    } cases[] = {
        {M::formatOutboundReaction("👍", ann, "hi"), "Ann reacted 👍 to “hi”"},
        {M::formatOutboundRemoval("👍", none, "hi"), "Removed 👍 from “hi”"},
        {M::formatReactionPreview("❤️", ann, "hi"), "Ann reacted ❤️ to \"hi\""},
        {M::formatReactionPreview("❤️", none, "hi"), "Reacted ❤️ to \"hi\""},
        // A name that cannot be shown (blank) is left out, as no name.
        {M::formatOutboundReaction("👍", std::string("  "), "hi"), "Reacted 👍 to “hi”"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace vennari
