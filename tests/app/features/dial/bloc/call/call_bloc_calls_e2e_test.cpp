// The call state holder on real calls: kamailio (SIP over WebSocket with digest users),
// rtpengine bridging our WebRTC audio to plain RTP, and baresip as the far end, with the call
// manager bound through the holder's call-layer port. Each case checks the states the screens
// would draw, in order, and what the end of the call did. Real time (QtClock).
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_manager_layer.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/dialog/dialog.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/webrtc/webrtc_platform.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/app/sip/peers/world.h"
#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/timer_watch_clock.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;
namespace rtc = vennari::webrtc;
using Kinds = std::vector<std::string>;

class CallBlocCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(rtc::test::SoundWorld::start(error)) << error.toStdString();
    }
    static void TearDownTestSuite() { rtc::test::SoundWorld::stop(); }

    void SetUp() override {
        ASSERT_TRUE(rtpengine.start()) << rtpengine.output;
        ASSERT_TRUE(kamailio.start()) << kamailio.output;
        ASSERT_TRUE(baresip.start()) << baresip.output;
        ASSERT_TRUE(waitUntil(
            [&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; }, 10s));
        platform = rtc::createGstWebRtcPlatform();
        // The far end's microphone plays the same 440 Hz tone as ours: a canceller would take
        // ours for the echo of what we play.
        platform->mediaDevices().setVoiceProcessingAllowed(false);
        runTask(
            platform->mediaDevices().selectAudioInput(QString(rtc::test::kToneSink) + ".monitor"));
        runTask(platform->mediaDevices().selectAudioOutput(rtc::test::kSpeaker));
        rig = std::make_unique<CallLayerRig>(clock, platform.get());
        rig->manager->setSettings([&] {
            auto s = rig->manager->settings();
            s.defaultEndpoint = wsEdge();
            return s;
        }());
        layer = std::make_unique<callbloc::CallManagerLayer>(*rig->manager);
        callbloc::CallBloc::Dependencies deps;
        deps.clock = &clock;
        deps.callLayer = layer.get();
        deps.user = &user;
        deps.app = &app;
        deps.insightsSaver = &saver;
        deps.planRegistry = &registry;
        deps.recordingSignals = &signalLog;
        deps.isLoggedIn = [] { return true; };
        deps.sipEndpoint = wsEdge();
        bloc = std::make_unique<callbloc::CallBloc>(std::move(deps));
        listening = bloc->listen(
            [this](const callbloc::CallState& s) { kinds.push_back(callbloc::kindName(s.kind)); });
        // The holder starts the call manager for the signed-in user's account.
        user::Credentials account;
        account.username = "alice";
        account.password = "alicepw";
        bloc->userFetched(account);
        ASSERT_TRUE(waitUntil(
            [&] {
                return rig->manager->registrationState().state == RegistrationStateEnum::REGISTERED;
            },
            35s));
    }
    void TearDown() override {
        if (rig) {
            rig->manager->terminateCalls();
            waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 3s);
        }
        listening.cancel();
        bloc.reset();
        layer.reset();
        rig.reset();
        platform.reset();
        if (HasFailure())
            std::cerr << baresip.file("baresip.log").substr(0, 20000) << "\n";
    }

    std::string wsEdge() const { return "ws://127.0.0.1:" + std::to_string(ws) + "/ws"; }
    std::shared_ptr<Call> onlyCall() const {
        const auto& stack = rig->manager->callStack();
        return stack.empty() ? nullptr : stack.front();
    }
    bool shows(const std::string& kind) const {
        return callbloc::kindName(bloc->state().kind) == kind;
    }
    // The kinds seen, with repeats of one kind folded (refreshes of the same screen).
    Kinds distinctKinds() const {
        Kinds out;
        for (const auto& k : kinds)
            if (out.empty() || out.back() != k)
                out.push_back(k);
        return out;
    }

    const int tcp = basePort(1), ws = basePort(2), ng = basePort(5), ctrl = basePort(8);
    Peer rtpengine{
        "rtpengine",
        {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=" + rtpenginePort(0),
         "RTPENGINE_PORT_MAX=" + rtpenginePort(99)}};
    Peer kamailio{
        "kamailio",
        {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
         "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
         "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng),
         "KAMAILIO_USERS=alice:alicepw 2001:farpw", "KAMAILIO_WS_REPLY_ALIAS=1",
         "KAMAILIO_VOICEMAIL_BOX=2001"}};
    Peer baresip{"baresip",
                 {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
                  "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
                  "BARESIP_CTRL_PORT=" + QString::number(ctrl),
                  "BARESIP_RTP_PORTS=" + QString::fromStdString(vennari::test::e2ePortRange(
                                             vennari::test::e2e_port::kBaresipRtpFirst,
                                             vennari::test::e2e_port::kBaresipRtpFirst + 49)),
                  "BARESIP_USER=2001", "BARESIP_PASSWORD=farpw", "BARESIP_PLAYER=alsa,pulse",
                  "PULSE_SINK=" + QString(rtc::test::kHeadset)}};

    vennari::test::TimerWatchClock clock;
    std::unique_ptr<rtc::WebRtcPlatform> platform;
    std::unique_ptr<CallLayerRig> rig;
    std::unique_ptr<callbloc::CallManagerLayer> layer;
    vennari::test::FakeUser user;
    vennari::test::FakeApp app;
    vennari::test::FakeSaver saver;
    vennari::test::FakeRegistry registry;
    vennari::test::FakeSignals signalLog;
    std::unique_ptr<callbloc::CallBloc> bloc;
    Kinds kinds;
    Subscription listening;
};

// The far end is an extension: a longer number would be dialled in its international form,
// which the test registrar does not know.

// We call baresip, it answers, we hold, resume, mute and unmute, and baresip hangs up.
TEST_F(CallBlocCalls, OutgoingCallAnsweredHeldMutedAndEndedByTheFarEnd) {
    bloc->add(callbloc::OnMakeCallEvent{{{"number", "2001"}}});
    ASSERT_TRUE(waitUntil([&] { return shows("CallConfirmedState"); }, 15s));
    auto call = onlyCall();
    ASSERT_TRUE(call);
    const std::string id = call->id;

    // A hold within a second of the placement counts as a double click and is dropped. The
    // window runs on the holder's clock from the action it handled, which came before what
    // the test saw of it.
    const auto pastTheDoubleClickWindow = [&](WallTime seen) {
        return waitUntil([&] { return clock.now() - seen >= 1s; }, 5s);
    };
    ASSERT_TRUE(pastTheDoubleClickWindow(clock.now()));
    bloc->add(callbloc::OnHoldCallEvent{id});
    ASSERT_TRUE(waitUntil([&] { return call->isOnHold(); }, 5s));
    const WallTime heldBy = clock.now();
    ASSERT_TRUE(waitUntil([&] { return shows("CallConnectedState"); }, 5s));
    // The hold's re-INVITE answered (the far end's answer holds the audio, and nothing is
    // pending): a resume while it is pending is refused, and on a loaded machine baresip
    // answers after the double-click window. The hold itself may go out a turn after the call
    // shows as held, so "nothing pending" alone can hold before the re-INVITE left.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto dialog = call->session->dialog();
            const auto& pc = call->session->connection();
            const auto answer = pc ? pc->remoteDescription() : std::nullopt;
            return dialog && !dialog->uacPendingReply() && !dialog->uasPendingReply() && answer &&
                   (answer->sdp.contains("a=recvonly") || answer->sdp.contains("a=inactive"));
        },
        10s));
    ASSERT_TRUE(pastTheDoubleClickWindow(heldBy));
    bloc->add(callbloc::OnUnholdCallEvent{id});
    ASSERT_TRUE(waitUntil([&] { return !call->isOnHold(); }, 5s));
    // The resume's re-INVITE answered before the far end hangs up: a hang-up while it is on its
    // way is another case.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto dialog = call->session->dialog();
            const auto& pc = call->session->connection();
            const auto answer = pc ? pc->remoteDescription() : std::nullopt;
            return dialog && !dialog->uacPendingReply() && !dialog->uasPendingReply() && answer &&
                   !answer->sdp.contains("a=recvonly") && !answer->sdp.contains("a=inactive");
        },
        10s));
    bloc->add(callbloc::OnMuteCallEvent{id});
    EXPECT_TRUE(call->isMuted());
    bloc->add(callbloc::OnUnmuteCallEvent{id});
    EXPECT_FALSE(call->isMuted());

    ASSERT_TRUE(control(ctrl, "hangup"));
    ASSERT_TRUE(waitUntil([&] { return shows("CallInitialState"); }, 5s));
    EXPECT_EQ(distinctKinds(),
              Kinds({"CallConnectingState", "CallAcceptedState", "CallConfirmedState",
                     "CallConnectedState", "CallResetState", "CallInitialState"}));
    EXPECT_TRUE(app.failures.empty());
}

// A colleague's voicemail ("*" and the extension) goes to the registrar's voicemail box, here
// baresip: the call is answered as the box answers, and ends with us.
TEST_F(CallBlocCalls, AColleaguesVoicemailIsAnsweredByTheBox) {
    bloc->add(callbloc::OnMakeCallEvent{{{"number", "*201"}, {"e164phoneOrExtension", "*201"}}});
    ASSERT_TRUE(waitUntil([&] { return shows("CallConfirmedState"); }, 15s))
        << baresip.file("baresip.log").substr(0, 4000);
    auto call = onlyCall();
    ASSERT_TRUE(call);
    bloc->hangUp(call->id, "dial.inCallEndButton");
    ASSERT_TRUE(waitUntil([&] { return shows("CallInitialState"); }, 5s));
    EXPECT_TRUE(app.failures.empty());
}

// baresip calls us; we answer through the holder and hang up ourselves.
TEST_F(CallBlocCalls, IncomingCallAnsweredAndEndedByTheUser) {
    ASSERT_TRUE(control(ctrl, "dial", "sip:alice@127.0.0.1"));
    ASSERT_TRUE(waitUntil([&] { return shows("CallConnectingState"); }, 8s));
    auto call = onlyCall();
    ASSERT_TRUE(call);
    bloc->accept(call->id);
    ASSERT_TRUE(waitUntil([&] { return shows("CallConfirmedState"); }, 10s));
    // What the holder marks on a call is kept beside it and stays with the ended call; an id
    // the manager does not know takes no mark.
    const std::string id = call->id;
    const WallTime confirmedAt = clock.now();
    layer->markMergeConfirmed(id, confirmedAt);
    layer->setRecorded(id, true);
    layer->setRecorded("no-such-call", true);
    ASSERT_TRUE(layer->findCall(id));
    EXPECT_TRUE(layer->findCall(id)->isRecorded);
    EXPECT_EQ(layer->findCall(id)->mergeConfirmedAt, confirmedAt);
    EXPECT_FALSE(layer->findCall("no-such-call"));
    bloc->hangUp(id, "dial.inCallEndButton");
    ASSERT_TRUE(waitUntil([&] { return shows("CallInitialState"); }, 5s));
    EXPECT_EQ(distinctKinds(), Kinds({"CallConnectingState", "CallAcceptedState",
                                      "CallConfirmedState", "CallResetState", "CallInitialState"}));
    const auto ended = layer->findRecentlyEndedCall(id);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->isRecorded);
    EXPECT_EQ(ended->mergeConfirmedAt, confirmedAt);
}

// baresip calls us and we decline while it rings: 603, and the screen returns to its start
// without a failure toast. The 603 crosses kamailio after our side has already ended the call,
// so the far end's close is waited for, not read at once.
TEST_F(CallBlocCalls, IncomingCallRefusedByTheUser) {
    ASSERT_TRUE(control(ctrl, "dial", "sip:alice@127.0.0.1"));
    ASSERT_TRUE(waitUntil([&] { return shows("CallConnectingState"); }, 8s));
    auto call = onlyCall();
    ASSERT_TRUE(call);
    bloc->decline(call->id);
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return shows("CallInitialState"); }, 5s));
    EXPECT_TRUE(app.failures.empty());
    EXPECT_TRUE(waitUntil(
        [&] {
            return baresip.file("baresip.log").find("session closed: 603 Decline") !=
                   std::string::npos;
        },
        5s))
        << "the caller stops ringing with our 603";
}

// Adding a party during a call to baresip: the call goes on hold and a second call, marked as
// the added party's, is placed through the call manager. The registrar knows no 2999, so that
// leg fails, and the call in progress stays on screen and up.
TEST_F(CallBlocCalls, AddingAPartyHoldsTheCallAndPlacesAMarkedSecondCall) {
    bloc->add(callbloc::OnMakeCallEvent{{{"number", "2001"}}});
    ASSERT_TRUE(waitUntil([&] { return shows("CallConfirmedState"); }, 15s));
    auto first = onlyCall();
    ASSERT_TRUE(first);
    // The call manager holds a call whose media is connected, as it is by the time a user
    // has picked the party.
    ASSERT_TRUE(waitUntil([&] { return first->isActive(); }, 5s));
    bloc->add(callbloc::OnAdd2CallEvent{{{"number", "2999"}}});
    std::shared_ptr<Call> second;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& stack = rig->manager->callStack();
            if (stack.size() == 2 && stack.front() != first)
                second = stack.front();
            return second != nullptr;
        },
        5s));
    EXPECT_TRUE(second->add2Call);
    EXPECT_TRUE(waitUntil([&] { return first->isOnHold(); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 1; }, 10s))
        << "the added party's call fails at the registrar";
    EXPECT_FALSE(first->isEnded);
    bloc->hangUp(first->id, "dial.inCallEndButton");
    ASSERT_TRUE(waitUntil([&] { return shows("CallInitialState"); }, 5s));
}

// Both sides hang up at the same moment: the end of the call is handled once.
TEST_F(CallBlocCalls, BothSidesHangingUpTogetherEndTheCallOnce) {
    bloc->add(callbloc::OnMakeCallEvent{{{"number", "2001"}}});
    ASSERT_TRUE(waitUntil([&] { return shows("CallConfirmedState"); }, 15s));
    auto call = onlyCall();
    ASSERT_TRUE(call);
    // The service's record id would have been resolved by now; set it so the post-call work runs.
    call->cdrCallId = "cdr-e2e-1";
    ASSERT_TRUE(control(ctrl, "hangup"));
    bloc->hangUp(call->id, "dial.inCallEndButton");
    ASSERT_TRUE(waitUntil([&] { return rig->manager->liveCallCount() == 0; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return !saver.saved.empty() && shows("CallInitialState"); }, 5s));
    // Every BYE the proxy passed has been answered, ours and the far end's: a second end
    // would have been handled by then.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int byes = kamailio.traced("BYE");
            return byes >= 1 && kamailio.traced("[0-9]{3} BYE") == byes;
        },
        10s))
        << kamailio.tail("kamailio.log");
    // And what our side does on its timers after an end (the hang-up's own steps) is done.
    ASSERT_TRUE(vennari::test::quietFor(clock, 1s));
    EXPECT_EQ(saver.saved.size(), 1u);
    EXPECT_EQ(registry.marks, std::vector<std::string>({"unrecorded cdr-e2e-1"}));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "CallResetState"), 1);
    EXPECT_TRUE(shows("CallInitialState"));
}

}  // namespace
}  // namespace vennari::sip::test
