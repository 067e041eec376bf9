// Transfers, merges and swaps through the call layer against a scripted far end (sipp,
// tests/app/sip/sipp/transfer_legs.xml) that registers us and answers every leg over TCP on
// loopback: the attended transfer whose REFER with Replaces is declined (603) and which falls
// back to the join REFER, a join that is declined as well, the merge into the conference with
// its waits, and the swap, exclusive retrieve and hold-and-accept, checked by who is on hold,
// and the diagnostic of legs that hear us at once; and, in the same world, the inbound-media
// watch's ICE restart against a fresh one of the session's.
// The fake clock moves only while no real step is pending. No media flows (sipp runs no ICE;
// the peer connections are the scripted fakes, told ICE is up), so who hears whom is read from
// the hold state each leg has negotiated.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/features/dial/bloc/call/call_manager_layer.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/app/sip/peers/world.h"
#include "tests/app/sip/rtc_session/session_fakes.h"
#include "tests/support/await_events.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class CallLayerTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        platform.configure = [](FakePeerConnection& pc) {
            pc.ice = webrtc::IceConnectionState::Completed;
        };
        rig = std::make_unique<CallLayerRig>(clock, &platform);
        sipp.env << "SIPP_TIMEOUT=120";
        ASSERT_TRUE(sipp.start("transfer_legs.xml", {"-m", "20"})) << sipp.output;
        CallManagerConfig c;
        c.endpoint = "wss://127.0.0.1:" + std::to_string(sipp.port) + "/ws";
        c.authUser = "alice";
        c.password = "alicepw";
        c.transportSchema = "tcp";
        c.transportType = TransportType::TCP;
        c.host = "127.0.0.1";
        c.port = std::to_string(sipp.port);
        c.version = "1.0.0";
        vennari::runDetached([](CallManager* m, CallManagerConfig config) -> QCoro::Task<> {
            co_await m->startWithConfig(std::move(config));
        }(rig->manager.get(), c));
        ASSERT_TRUE(drive([&] { return count("RegistrationStateEnum.REGISTERED") == 1; }, 10s))
            << sipp.diagnostics();
    }
    void TearDown() override {
        if (rig) {
            rig->manager->terminateCalls();
            drive([&] { return rig->manager->liveCallCount() == 0; }, 5s);
            rig.reset();
        }
        if (HasFailure())
            std::cerr << sipp.diagnostics().substr(0, 30000) << "\n";
        sipp.stop();
    }

    // Real traffic handled while the fake clock moves by `step` a round; it stands still while
    // a connection attempt is under way, and while a request of ours awaits its answer (but
    // for the transport's write steps). True once `condition` holds.
    bool drive(const std::function<bool()>& condition, Microseconds fakeLimit,
               Microseconds step = 10ms) {
        QDeadlineTimer deadline(60000);
        const auto end = clock.monotonic() + fakeLimit;
        while (!condition()) {
            if (deadline.hasExpired() || clock.monotonic() >= end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            clock.advance(step);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            for (QDeadlineTimer attempt(10000);
                 rig->recorder.transportConnecting() && !attempt.hasExpired() && !condition();)
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            answers.await(*rig->manager, condition);
            if (!condition())
                vennari::test::awaitEvents(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Lets the real messages of a step go and come back without moving the clock far.
    void settle(Microseconds fake = 200ms) {
        drive([] { return false; }, fake);
    }
    int count(const std::string& what) const { return rig->recorder.count(what); }
    std::shared_ptr<Call> place(const std::string& number, bool consultation = false) {
        const int before = rig->manager->liveCallCount();
        auto task = consultation ? rig->manager->transferCall(Json{{"number", number}})
                                 : rig->manager->call(Json{{"number", number}});
        vennari::runDetached(
            [](QCoro::Task<bool> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task)));
        std::shared_ptr<Call> call;
        EXPECT_TRUE(drive(
            [&] {
                if (rig->manager->liveCallCount() > before)
                    call = rig->manager->callStack().front();
                return call && call->isConfirmed;
            },
            10s))
            << sipp.diagnostics().substr(0, 20000);
        settle();
        return call;
    }
    // The REFERs sipp received, each with its Refer-To and its answer.
    std::string messages() const { return sipp.file("messages.log"); }
    // How many requests sipp received that start with `line` ("REFER sip:", "ACK sip:").
    int received(const std::string& line) const {
        const std::string log = messages();
        int n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }
    int referCount() const { return received("REFER sip:"); }
    // Drives until sipp has the ACKs of `more` further re-INVITEs: their offers have left our
    // send queue (which runs on the fake clock) and their answers have come back, so each leg's
    // hold is negotiated and the next re-offer is not refused as overlapping.
    bool reinvitesAnswered(int acksBefore, int more) {
        const auto acked = [&] { return received("ACK sip:") >= acksBefore + more; };
        return drive(acked, 2s) || awaitFarEnd(acked);
    }
    // What only the far end's real time brings once our timers have run (its log of our ACKs),
    // up to 10 s of real time, the clock moving by the transport's 1 ms write steps (100 ms at
    // most). With the clock at 10 ms a round, 2 s of virtual time were a tenth of a second of
    // real time, too little for a loaded machine's sipp.
    bool awaitFarEnd(const std::function<bool()>& condition) {
        Microseconds moved{0};
        for (QDeadlineTimer deadline(10000); !condition() && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
            if (moved < 100ms && !condition()) {
                clock.advance(1ms);
                moved += 1ms;
            }
        }
        return condition();
    }

    FakeClock clock;
    FakeWebRtc platform;
    AwaitedAnswers answers{clock};
    Sipp sipp{basePort(5)};
    std::unique_ptr<CallLayerRig> rig;
};

// The consultation call holds the first; the attended transfer's REFER with Replaces (on the
// first leg, naming the second's dialog) is declined, so the join REFER "twc<platform id of the
// first>" goes out on the second leg and is accepted: one success, the marks cleared, the first
// leg in the conference and taken off hold once no conference INVITE came within 3 s.
TEST_F(CallLayerTransfers, AttendedTransferFallsBackToTheJoinReferWhenReplacesIsDeclined) {
    auto first = place("5550100");
    ASSERT_TRUE(first);
    auto second = place("5550101", true);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->isOnHold()) << "the consultation call holds the first";
    EXPECT_FALSE(second->isOnHold());
    EXPECT_TRUE(second->isAttemptingTransfer);

    rig->manager->attendedTransfer(*second, true);
    ASSERT_TRUE(drive([&] { return count("CallStateEnum.CALL_CONFERENCED") == 1; }, 5s))
        << messages().substr(0, 20000);
    EXPECT_EQ(count("CallStateEnum.CALL_CONFERENCED_FAIL"), 0);
    EXPECT_EQ(referCount(), 2);
    const std::string log = messages();
    const auto replaces = log.find("Replaces=" + second->session->initialRequest()->call_id);
    EXPECT_NE(replaces, std::string::npos) << "the Replaces names the second leg's dialog";
    EXPECT_NE(log.find("603 Decline"), std::string::npos);
    EXPECT_NE(log.find("Refer-To: <sip:twc" + first->lumoraCallId() + "@127.0.0.1>"),
              std::string::npos);
    EXPECT_NE(log.find("202 Accepted"), std::string::npos);
    EXPECT_TRUE(first->isInConference);
    EXPECT_FALSE(first->isAttemptingTransfer);
    EXPECT_FALSE(second->isAttemptingTransfer);
    // No new INVITE follows here: after the 3 s wait the first leg is retrieved.
    EXPECT_TRUE(first->isOnHold());
    ASSERT_TRUE(drive([&] { return !first->isOnHold(); }, 4s));
}

// Both REFERs declined (the second leg's number makes sipp decline every REFER): exactly one
// failure event, no success, the marks cleared.
TEST_F(CallLayerTransfers, ADeclinedJoinAfterADeclinedReplacesFailsOnce) {
    auto first = place("5550100");
    auto second = place("55501990", true);
    ASSERT_TRUE(first && second);
    rig->manager->attendedTransfer(*second, true);
    ASSERT_TRUE(drive([&] { return count("CallStateEnum.CALL_CONFERENCED_FAIL") >= 1; }, 5s));
    settle(1s);
    EXPECT_EQ(count("CallStateEnum.CALL_CONFERENCED_FAIL"), 1);
    EXPECT_EQ(count("CallStateEnum.CALL_CONFERENCED"), 0);
    EXPECT_EQ(referCount(), 2);
    EXPECT_FALSE(first->isAttemptingTransfer);
    EXPECT_FALSE(second->isAttemptingTransfer);
    EXPECT_FALSE(first->isInConference);
}

// An external number placed from here joins the host leg: the join REFER goes out 1 s after
// the request on the joining leg; once accepted the host is in the conference with both parties,
// and the success comes after the 3 s wait for a conference INVITE and 100 ms more.
TEST_F(CallLayerTransfers, MergeIntoTheConferenceWaitsThenSucceeds) {
    auto host = place("5550100");
    auto joining = place("5550101", true);
    ASSERT_TRUE(host && joining);
    joining->isAttemptingTransfer = true;
    const auto start = clock.monotonic();
    vennari::runDetached(rig->manager->mergeToConference(joining));
    EXPECT_TRUE(joining->isMergingConference);
    EXPECT_FALSE(joining->isAttemptingTransfer);
    EXPECT_EQ(rig->manager->callStack().front(), joining);
    settle(900ms);
    EXPECT_EQ(referCount(), 0) << "the REFER waits 1 s";
    const size_t captures = platform.devices.streams.size();
    ASSERT_TRUE(drive([&] { return host->isInConference; }, 3s));
    // The accepted join opens a microphone capture and releases it at once.
    ASSERT_EQ(platform.devices.streams.size(), captures + 1);
    EXPECT_TRUE(platform.devices.streams.back()->disposed);
    ASSERT_TRUE(drive([&] { return count("CallStateEnum.CALL_CONFERENCED") == 1; }, 6s));
    const auto took = clock.monotonic() - start;
    EXPECT_GE(took, 4100ms);
    EXPECT_LT(took, 4400ms);
    EXPECT_EQ(referCount(), 1);
    EXPECT_NE(messages().find("Refer-To: <sip:twc" + host->lumoraCallId() + "@127.0.0.1>"),
              std::string::npos);
    EXPECT_TRUE(host->isInConference);
    EXPECT_FALSE(joining->isMergingConference);
    EXPECT_EQ(host->session->participants().size(), 2u);
    EXPECT_FALSE(host->isOnHold()) << "the held leg is taken off hold after the merge";
}

// Two legs that are connected and off hold break the rule that the service hears us on one leg
// only; a leg on hold, ended, in the conference or joining it does not count.
TEST_F(CallLayerTransfers, TheActiveLegDiagnosticCountsOnlyLegsThatHearUs) {
    auto first = place("5550100");
    auto second = place("5550101");  // placed plainly: nothing holds the first
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->isOnHold());
    EXPECT_EQ(rig->manager->debugLogActiveLegInvariant("test:"), 2);
    struct Mark {
        const char* name;
        bool Call::*flag;
    };
    for (const auto& mark : std::vector<Mark>{{"ended", &Call::isEnded},
                                              {"in conference", &Call::isInConference},
                                              {"joining", &Call::isMergingConference}}) {
        SCOPED_TRACE(mark.name);
        (*first).*mark.flag = true;
        EXPECT_EQ(rig->manager->debugLogActiveLegInvariant("test:"), 1);
        (*first).*mark.flag = false;
    }
    first->hold();
    ASSERT_TRUE(first->isOnHold());
    EXPECT_EQ(rig->manager->debugLogActiveLegInvariant("test:"), 1);
    ASSERT_TRUE(reinvitesAnswered(0, 3)) << "two calls and the first one's hold";
    EXPECT_EQ(rig->manager->debugLogActiveLegInvariant("test:"), 1);
}

// A declined merge: the failure 400 ms after the 603, no success, no merge mark left.
TEST_F(CallLayerTransfers, DeclinedMergeFailsAfter400ms) {
    auto host = place("5550100");
    auto joining = place("55501990", true);
    ASSERT_TRUE(host && joining);
    vennari::runDetached(rig->manager->mergeToConference(joining));
    ASSERT_TRUE(drive([&] { return messages().find("603 Decline") != std::string::npos; }, 3s));
    const auto declinedAt = clock.monotonic();
    ASSERT_TRUE(drive([&] { return count("CallStateEnum.CALL_CONFERENCED_FAIL") == 1; }, 2s));
    const auto waited = clock.monotonic() - declinedAt;
    EXPECT_GE(waited, 350ms);
    EXPECT_LE(waited, 450ms);
    settle(4s);
    EXPECT_EQ(count("CallStateEnum.CALL_CONFERENCED"), 0);
    EXPECT_FALSE(joining->isMergingConference);
    EXPECT_FALSE(host->isInConference);
}

// Swap brings the held call to the front and holds the other; the exclusive retrieve does the
// same the other way; a conference leg's retrieve leaves its sibling running; hold-and-accept
// given an outgoing call holds the other active call and answers nothing. Each step waits until
// its re-INVITEs are answered: an offer made while another is in flight is refused.
TEST_F(CallLayerTransfers, SwapRetrieveAndHoldAndAcceptMoveWhoIsOnHold) {
    auto first = place("5550100");
    auto second = place("5550101", true);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->isOnHold());
    ASSERT_TRUE(reinvitesAnswered(0, 3)) << "two calls and the first one's hold";

    rig->manager->swapCall(*first);
    EXPECT_FALSE(first->isOnHold());
    EXPECT_TRUE(second->isOnHold());
    EXPECT_EQ(rig->manager->callStack().front(), first);
    EXPECT_EQ(count("CallStateEnum.CALL_SWAP"), 1);
    ASSERT_TRUE(reinvitesAnswered(3, 2));

    rig->manager->unholdCallExclusive(*second);
    EXPECT_TRUE(first->isOnHold());
    EXPECT_FALSE(second->isOnHold());
    EXPECT_EQ(rig->manager->callStack().front(), second);
    ASSERT_TRUE(reinvitesAnswered(5, 2));

    // A conference leg leaves its sibling running.
    second->isInConference = true;
    rig->manager->unholdCallExclusive(*first);
    EXPECT_FALSE(first->isOnHold());
    EXPECT_FALSE(second->isOnHold());
    ASSERT_TRUE(reinvitesAnswered(7, 1));
    settle();
    EXPECT_EQ(received("ACK sip:"), 8) << "the sibling was not re-offered";

    rig->manager->holdAndAccept(*first);
    EXPECT_FALSE(first->isOnHold());
    EXPECT_TRUE(second->isOnHold()) << "the other active call is held";
    ASSERT_TRUE(reinvitesAnswered(8, 1));
    EXPECT_EQ(first->session->status(), RtcSessionState::confirmed);
}

// The in-call screen's resume of a held call goes through the call state holder's port: the
// call it resumes becomes the one the user talks on, and the call that was up is held, as the
// swap and the exclusive retrieve do; two legs off hold at once would both hear the user.
TEST_F(CallLayerTransfers, TheHoldersResumeHoldsTheCallThatWasUp) {
    auto first = place("5550100");
    auto second = place("5550101", true);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->isOnHold());
    ASSERT_TRUE(reinvitesAnswered(0, 3)) << "two calls and the first one's hold";

    callbloc::CallManagerLayer port(*rig->manager);
    port.unhold(first->id);
    EXPECT_FALSE(first->isOnHold());
    EXPECT_TRUE(second->isOnHold()) << "the call that was up is held";
    EXPECT_EQ(rig->manager->callStack().front(), first);
    ASSERT_TRUE(reinvitesAnswered(3, 2));
    EXPECT_EQ(first->session->status(), RtcSessionState::confirmed);
    EXPECT_EQ(second->session->status(), RtcSessionState::confirmed);
}

// The inbound-media watch in the same world: the watch restarts ICE on a call whose audio
// stopped, unless an ICE restart of the call is fresh (the session's own, on its ICE agent's
// report of the loss), whose new path gets the same seconds before it is judged dead. Virtual
// time from the moment the packet count stops moving: the watch's checks come once a second, so
// its restart falls within two seconds past the silence it waits for.
class CallLayerMediaWatch : public CallLayerTransfers {};

TEST_F(CallLayerMediaWatch, AFreshIceRestartPutsOffTheWatchsOwn) {
    struct Case {
        const char* name;
        bool sessionRestarts;  // 3 s into the silence
        bool audioBack;        // 1 s after that restart
        // The watch's restart, counted from the last packet; none when the audio came back.
        std::optional<Microseconds> watchFrom;
    };
    const Case cases[] = {
        {"silence alone", false, false, 4s},
        {"a session restart that brings nothing", true, false, 7s},
        {"a session restart that brings the audio back", true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = place("5550100");
        ASSERT_TRUE(call);
        auto* pc = platform.last();
        ASSERT_TRUE(pc);
        pc->addReport("inbound-rtp", Json{{"kind", "audio"}, {"packetsReceived", 0}});
        auto& packets = pc->reports.back().values["packetsReceived"];
        bool shownReconnecting = false;
        auto watch = rig->manager->callEventStream().listen([&](const CallManagerEvent& e) {
            if (e.type == CallStateEnum::RECONNECTING && e.id == call->id)
                shownReconnecting |= call->isReconnecting();
        });
        const auto restarts = [&] {
            return std::count(pc->offerIceRestarts.begin(), pc->offerIceRestarts.end(), true);
        };
        // Audio arrives for a while, as the watch sees it, then stops.
        for (int i = 1; i <= 30; ++i) {
            settle(100ms);
            packets = i * 5;
        }
        const auto silentFrom = clock.monotonic();
        const int watchBefore = rig->manager->deadMediaRecoveries();
        settle(3s);
        ASSERT_EQ(rig->manager->deadMediaRecoveries(), watchBefore) << "judged dead too soon";
        if (c.sessionRestarts) {
            vennari::runDetached(call->session->iceRestart());
            ASSERT_TRUE(drive([&] { return !call->session->isRenegotiating(); }, 2s));
            ASSERT_EQ(restarts(), 1);
        }
        if (c.audioBack)
            settle(1s);
        std::int64_t arrived = 150;
        const bool watchRestarted = drive(
            [&] {
                if (c.audioBack)
                    packets = ++arrived;
                return rig->manager->deadMediaRecoveries() > watchBefore;
            },
            12s);
        if (!c.watchFrom) {
            EXPECT_FALSE(watchRestarted) << "a second restart on top of a working one";
            EXPECT_FALSE(shownReconnecting);
            EXPECT_EQ(restarts(), 1);
        } else {
            ASSERT_TRUE(watchRestarted) << "the dead media was not recovered";
            const auto at = clock.monotonic() - silentFrom;
            EXPECT_GE(at, *c.watchFrom) << "restarted ICE too soon";
            EXPECT_LT(at, *c.watchFrom + 2s) << "restarted ICE too late";
            EXPECT_TRUE(shownReconnecting);
            EXPECT_EQ(restarts(), c.sessionRestarts ? 2 : 1);
        }
        watch.cancel();
        rig->manager->terminateCalls();
        ASSERT_TRUE(drive([&] { return rig->manager->liveCallCount() == 0; }, 5s));
    }
}

}  // namespace
}  // namespace vennari::sip::test
