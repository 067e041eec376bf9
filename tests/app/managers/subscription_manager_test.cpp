// The active conversation: who may set and clear it.
#include <gtest/gtest.h>

#include "app/managers/subscription_manager.h"

namespace vennari {
namespace {

TEST(ActiveConversation, OnlyItsOwnerClearsItAndAnEmptyIdChangesNothing) {
    SubscriptionManager manager;
    const int pageA = 0, pageB = 0;
    manager.setActiveConversation("X", &pageA);
    manager.setActiveConversation("", &pageB);
    EXPECT_EQ(manager.activeConversationId(), "X");
    EXPECT_TRUE(manager.isActiveConversation("X"));

    manager.setActiveConversation("Y", &pageB);  // B takes over
    manager.clearActiveConversation(&pageA);     // A leaves late: nothing changes
    EXPECT_EQ(manager.activeConversationId(), "Y");
    EXPECT_FALSE(manager.isActiveConversation("X"));
    manager.clearActiveConversation(nullptr);
    EXPECT_EQ(manager.activeConversationId(), "Y");
    manager.clearActiveConversation(&pageB);
    EXPECT_FALSE(manager.activeConversationId());
    EXPECT_FALSE(manager.isActiveConversation("Y"));
    EXPECT_FALSE(manager.isActiveConversation(""));
}

}  // namespace
}  // namespace vennari
