// What one screen family hands another in the signed-in binary, each through the ports the
// session wires between them: the call core's current call as the history page reads it.
#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::signed_in {
namespace {

// A supervisor: the calls page has the live feed's tab beside the call lists.
class SignedInAsASupervisorOnTheFeed : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override { setUserRole(fixture, "SUPERVISOR"); }
    // The CALLS tab, until its page has been made (the tab goes again while a sheet was still
    // sliding away over the bottom bar).
    bool openTheCallsPage() {
        const qsizetype before = out.size();
        for (int i = 0; i < 5; ++i)
            if (tap("tab_CALLS") && reportedSince(before, "calls page made", 4s))
                return true;
        return false;
    }
    // The live feed's tab is the one in view: its search field can be tapped (the other tabs'
    // views lie beside the window).
    bool liveFeedInView(std::chrono::milliseconds limit) { return tap("liveFeedSearch", limit); }
    // How many times the live feed asked the service for the user's own live calls only.
    size_t ownLiveCallReads() {
        size_t reads = 0;
        for (const auto& body :
             sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), "liveCalls"))
            reads += QJsonDocument(body)
                             .toJson(QJsonDocument::Compact)
                             .contains(R"("userIds":["user-1"])")
                         ? 1
                         : 0;
        return reads;
    }
};

// The history page asks the call core whether the user's softphone call is up: without a call it
// opens on the call lists with every live call; while the call to 2000 is answered it opens on
// the live feed, on the user's own calls.
TEST_F(SignedInAsASupervisorOnTheFeed, TheCallsPageOpensOnTheUsersOwnCallsWhileASoftphoneCallIsUp) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();

    ASSERT_TRUE(openTheCallsPage()) << logTail(out).constData();
    EXPECT_FALSE(liveFeedInView(3s)) << "no call is up: the page opens on the call lists";
    EXPECT_EQ(ownLiveCallReads(), 0u) << "no call is up: the live feed lists every live call";
    EXPECT_TRUE(grab("history_seam_without_a_call"));

    ASSERT_TRUE(tap("tab_KEYPAD"));
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    const qsizetype during = out.size();
    ASSERT_TRUE(openTheCallsPage()) << out.mid(during).constData();
    EXPECT_TRUE(liveFeedInView(10s)) << out.mid(during).constData();
    EXPECT_TRUE(test::waitUntil([&] { return ownLiveCallReads() > 0; }, 10s))
        << "the live feed did not ask for the user's own calls\n"
        << out.mid(during).constData();
    EXPECT_TRUE(grab("history_seam_during_a_call"));
}

}  // namespace
}  // namespace vennari::signed_in
