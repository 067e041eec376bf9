// The record of the conversation open on screen: whose leaving ends a claim, and what the
// managers read of it.
#include <gtest/gtest.h>

#include "app/features/messages/data/open_conversation.h"
#include "app/managers/open_conversation_port.h"

namespace vennari {
namespace {

TEST(OpenConversation, OnlyItsOwnerEndsTheClaimAndAnEmptyIdChangesNothing) {
    OpenConversation record;
    const int pageA = 0, pageB = 0;
    record.open("X", &pageA);
    record.open("", &pageB);
    EXPECT_EQ(record.id(), "X");
    EXPECT_TRUE(record.isOpen("X"));

    record.open("Y", &pageB);  // B takes over
    record.leave(&pageA);      // A leaves late: nothing changes
    EXPECT_EQ(record.id(), "Y");
    EXPECT_FALSE(record.isOpen("X"));
    record.leave(nullptr);
    EXPECT_EQ(record.id(), "Y");
    record.leave(&pageB);
    EXPECT_FALSE(record.id());
    EXPECT_FALSE(record.isOpen("Y"));
    EXPECT_FALSE(record.isOpen(""));

    // The same conversation claimed again by a newer page: the older page's leaving keeps it.
    record.open("Z", &pageA);
    record.open("Z", &pageB);
    record.leave(&pageA);
    EXPECT_TRUE(record.isOpen("Z"));
}

TEST(OpenConversation, TheManagersReadTheProcessWideRecord) {
    const int page = 0;
    openConversation().open("X", &page);
    EXPECT_EQ(openConversationId(), "X");
    openConversation().leave(&page);
    EXPECT_FALSE(openConversationId());
}

}  // namespace
}  // namespace vennari
