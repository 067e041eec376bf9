// The desk-phone notes panel's opening beside a softphone call: at once with no softphone call,
// else held until the call has ended, its own post-call panel has had its turn and the screen is
// free; a newer opening replaces a held one, and a hold that goes opens nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/features/history/bloc/live_feed/desk_phone_notes_hold.h"
#include "platform/clock/fake_clock.h"

namespace vennari {
namespace {

using std::chrono::milliseconds;

struct Screen {
    FakeClock clock;
    bool callUp = false;
    bool panel = false;
    std::vector<std::string> opened;
    std::unique_ptr<DeskPhoneNotesHold> hold = std::make_unique<DeskPhoneNotesHold>(
        clock, DeskPhoneNotesHold::Ports{.softphoneCallUp = [this] { return callUp; },
                                         .panelShown = [this] { return panel; }});

    void request(const std::string& name) {
        hold->request([this, name] { opened.push_back(name); });
    }
    void endCall() {
        callUp = false;
        hold->callsChanged();
    }
    void setPanel(bool shown) {
        panel = shown;
        hold->screenChanged();
    }
};

const auto kSettle = DeskPhoneNotesHold::kAfterCallSettle;
const auto kPanelSettle = DeskPhoneNotesHold::kAfterPanelSettle;

TEST(DeskPhoneNotesHold, OpensAtOnceWithoutASoftphoneCallAndAfterTheCallsSettleBesideOne) {
    Screen s;
    s.request("alone");
    EXPECT_EQ(s.opened, std::vector<std::string>{"alone"});

    s.callUp = true;
    s.request("beside");
    s.setPanel(false);  // the screen moving on while the call is up opens nothing
    EXPECT_EQ(s.opened.size(), 1u);
    EXPECT_TRUE(s.hold->holding());
    // The application state moves on at the call's end before the call layer tells of it.
    s.callUp = false;
    s.setPanel(false);
    EXPECT_EQ(s.opened.size(), 1u) << "the ended call's own panel may still come";
    s.endCall();
    s.clock.advance(kSettle - milliseconds(1));
    EXPECT_EQ(s.opened.size(), 1u) << "the ended call's own panel goes first";
    s.clock.advance(milliseconds(1));
    EXPECT_EQ(s.opened, (std::vector<std::string>{"alone", "beside"}));
    EXPECT_FALSE(s.hold->holding());
    s.clock.advance(kSettle * 3);
    s.setPanel(false);
    EXPECT_EQ(s.opened.size(), 2u) << "opened once";
}

TEST(DeskPhoneNotesHold, TheSoftphoneCallsOwnPanelIsClosedFirst) {
    Screen s;
    s.callUp = true;
    s.request("desk");
    s.endCall();
    s.setPanel(true);  // the call's notes, asked for shortly after it ended
    s.clock.advance(kSettle);
    EXPECT_TRUE(s.opened.empty());
    s.setPanel(true);  // another panel state, still over the screen
    EXPECT_TRUE(s.opened.empty());
    s.setPanel(false);  // closed by the user
    s.clock.advance(kPanelSettle - milliseconds(1));
    EXPECT_TRUE(s.opened.empty()) << "the screen has not stayed free yet";
    s.clock.advance(milliseconds(1));
    EXPECT_EQ(s.opened, std::vector<std::string>{"desk"});
}

// The call's notes saved with Apply are put away in several steps in a row (the panel's own
// dismissal, then the call's details page's), and the rating follows a second later: a panel
// opened between them would be put away by the next one, and the notes lost.
TEST(DeskPhoneNotesHold, OpensOnlyOnceTheScreenHasStayedFree) {
    Screen s;
    s.callUp = true;
    // The opened desk-phone panel stands over the screen until a later dismissal.
    s.hold->request([&s] {
        s.opened.push_back("desk");
        s.panel = true;
    });
    s.endCall();
    s.setPanel(true);  // the call's own notes
    s.clock.advance(kSettle);
    s.setPanel(false);  // Apply: the panel's dismissal
    s.setPanel(false);  // and the page's
    EXPECT_TRUE(s.opened.empty()) << "opened in the midst of the closing";
    s.clock.advance(milliseconds(1000));
    s.setPanel(true);  // the rating
    s.clock.advance(kPanelSettle * 2);
    EXPECT_TRUE(s.opened.empty());
    s.setPanel(false);
    s.clock.advance(kPanelSettle);
    EXPECT_EQ(s.opened, std::vector<std::string>{"desk"});
    EXPECT_TRUE(s.panel) << "nothing put it away";
}

TEST(DeskPhoneNotesHold, ACallThatComesWhileTheScreenSettlesIsWaitedFor) {
    Screen s;
    s.callUp = true;
    s.request("desk");
    s.endCall();
    s.clock.advance(kSettle / 2);
    s.callUp = true;  // answered before the wait is over
    s.hold->callsChanged();
    s.clock.advance(kSettle * 2);
    s.setPanel(false);
    EXPECT_TRUE(s.opened.empty());
    // The layer tells of an end before the call's record says so: the wait reads it later.
    s.hold->callsChanged();
    s.callUp = false;
    s.clock.advance(kSettle);
    EXPECT_EQ(s.opened, std::vector<std::string>{"desk"});
}

TEST(DeskPhoneNotesHold, ANewerOpeningReplacesTheHeldOneAndAHoldThatGoesOpensNothing) {
    Screen s;
    s.callUp = true;
    s.request("first");
    s.request("second");
    s.endCall();
    s.clock.advance(kSettle);
    EXPECT_EQ(s.opened, std::vector<std::string>{"second"});

    s.callUp = true;
    s.request("dropped");
    s.endCall();
    s.hold.reset();
    s.clock.advance(kSettle * 2);
    EXPECT_EQ(s.opened, std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace vennari
