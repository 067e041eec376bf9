// The call button's colour over a call layer and a network in memory: green at once when ready,
// grey only 5 s after a failing check that still fails then, and nothing after closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/features/dial/presentation/call_button_bloc.h"
#include "platform/clock/fake_clock.h"

namespace vennari::dial {
namespace {

using namespace std::chrono_literals;

struct FakePort : CallButtonPort {
    bool agent = true, registered = true, connected = true, internet = true;
    std::vector<sip::CallManagerListener*> listeners;
    BroadcastStream<bool> online;
    bool hasUserAgent() const override { return agent; }
    bool isRegistered() const override { return registered; }
    bool isConnected() const override { return connected; }
    bool hasInternet() const override { return internet; }
    void addListener(sip::CallManagerListener* l) override { listeners.push_back(l); }
    void removeListener(sip::CallManagerListener* l) override { std::erase(listeners, l); }
    BroadcastStream<bool>& connectivity() override { return online; }

    void registration(sip::RegistrationStateEnum s) {
        registered = s == sip::RegistrationStateEnum::REGISTERED;
        for (auto* l : listeners)
            l->registrationStateChanged({s, std::nullopt});
    }
    void transport(sip::TransportStateEnum s) {
        connected = s == sip::TransportStateEnum::CONNECTED;
        for (auto* l : listeners)
            l->transportStateChanged({s, std::nullopt});
    }
};

struct ButtonWorld {
    FakeClock clock;
    FakePort port;
    std::unique_ptr<CallButtonBloc> bloc;
    void create() { bloc = std::make_unique<CallButtonBloc>(port, clock); }
    bool green() const { return bloc->state().enabled; }
};

TEST(CallButton, ARegistrationLostAndRegainedWithinFiveSecondsNeverGreysTheButton) {
    ButtonWorld w;
    w.create();
    EXPECT_TRUE(w.green());
    w.port.registration(sip::RegistrationStateEnum::UNREGISTERED);
    w.clock.advance(3s);
    EXPECT_TRUE(w.green());
    w.port.registration(sip::RegistrationStateEnum::REGISTERED);
    w.clock.advance(10s);
    EXPECT_TRUE(w.green());
}

TEST(CallButton, ALostNetworkGreysTheButtonFiveSecondsLater) {
    ButtonWorld w;
    w.create();
    w.port.internet = false;
    w.port.online.add(false);
    w.clock.advance(4900ms);
    EXPECT_TRUE(w.green()) << "not at once";
    w.clock.advance(200ms);
    EXPECT_FALSE(w.green());
    w.port.internet = true;
    w.port.online.add(true);
    EXPECT_TRUE(w.green()) << "back at once";
}

TEST(CallButton, AButtonMadeBeforeTheCallLayerStartsIsGreyUntilRegistered) {
    ButtonWorld w;
    w.port.agent = false;
    w.port.registered = false;
    w.create();
    EXPECT_FALSE(w.green());
    w.port.agent = true;
    w.port.registration(sip::RegistrationStateEnum::REGISTERED);
    EXPECT_TRUE(w.green());
}

TEST(CallButton, ATransportBackTurnsGreenAtOnceAndGreyAgainIfStillUnregistered) {
    ButtonWorld w;
    w.port.registered = false;
    w.create();
    w.clock.advance(6s);
    EXPECT_FALSE(w.green());
    w.port.transport(sip::TransportStateEnum::CONNECTED);
    EXPECT_TRUE(w.green());
    w.clock.advance(6s);
    EXPECT_FALSE(w.green()) << "the re-check still finds no registration";
}

TEST(CallButton, ClosingCancelsThePendingRecheckAndUnregisters) {
    ButtonWorld w;
    w.create();
    ASSERT_EQ(w.port.listeners.size(), 1u);
    w.port.registration(sip::RegistrationStateEnum::UNREGISTERED);
    w.bloc->close();
    EXPECT_TRUE(w.port.listeners.empty());
    w.clock.advance(10s);
    EXPECT_TRUE(w.green()) << "no event after closing";
    w.port.online.add(false);
    w.bloc.reset();
    w.clock.runOutTimers();
}

}  // namespace
}  // namespace vennari::dial
