// What the user reads of the messaging service's refusals.
#include <gtest/gtest.h>

#include "app/features/messages/data/service_error_texts.h"

namespace vennari {
namespace {

// The first two rows both carry NOT_FOUND, yet the mention of createChannelMessage leads to a
// different text. The contact and private-channel rows vary in letter case and still match.
TEST(ServiceErrorTexts, TheServicesOwnRefusalsArePlainAnyOtherIsTheFallback) {
    const struct {
        const char* failure;
        const char* text;
    } cases[] = {
        {"GraphQL: NOT_FOUND Channel not found", "Messages cannot be sent to this number."},
        {"createChannelMessage: NOT_FOUND", "We are unable to send a message to this contact."},
        {"Contact Not Found",
         "This contact is no longer available. Pick another recipient and "
         "try again."},
        {"invalid contact id",
         "This contact is no longer available. Pick another recipient and "
         "try again."},
        {"the contact has been deleted",
         "This contact is no longer available. Pick another "
         "recipient and try again."},
        {"Cannot archive this thread", "This conversation is private and can't be deleted."},
        {"a PRIVATE CHANNEL", "This conversation is private and can't be deleted."},
        // Only the service's wording counts: a missing channel without its code is no refusal.
        {"Channel not found", "fallback"},
        {"timeout", "fallback"},
        {"", "fallback"},
    };
    // Streaming the failure text names the row that broke, since all rows share one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(serviceErrorText(c.failure, "fallback"), c.text) << c.failure;
}

// INTERNAL_SERVER_ERROR counts only together with threadMessages, and threadMessages only with
// that code: either alone is false. "Channel not found" is enough here without a code, although
// serviceErrorText gives the fallback for it, so the two functions cannot share one test for it.
TEST(ServiceErrorTexts, AConversationThatIsNotThere) {
    const struct {
        const char* failure;
        bool notFound;
    } cases[] = {
        {"Failed to fetch Channel Details", true},
        {"GraphQL: Channel not found", true},
        {"threadMessages: INTERNAL_SERVER_ERROR", true},
        {"INTERNAL_SERVER_ERROR", false},
        {"threadMessages: timeout", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isConversationNotFound(c.failure), c.notFound) << c.failure;
}

}  // namespace
}  // namespace vennari
