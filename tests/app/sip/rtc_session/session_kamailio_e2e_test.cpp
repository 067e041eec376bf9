// Two of our user agents registered at kamailio (scripts/world/kamailio, WebSocket, loopback)
// call each other with real peer connections and a private sound server: ringing, answer,
// audio both ways, hang-up from either side, CANCEL before the answer, and rejection.
#include <gtest/gtest.h>
#include <memory>

#include "tests/app/sip/rtc_session/kamailio_phone.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

// A phone with at most one call each way, whose progress it writes as lines.
struct Phone : KamailioPhone {
    Phone(Clock& clock, const KamailioCalls& k, const std::string& user, const char* output)
        : KamailioPhone(clock, k, user, output) {
        // Subscribed in the constructor, before the fixture registers the phone, so no incoming
        // call is missed. Calls of its own are skipped here because call() attaches their
        // listeners.
        ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
            if (e.originator == Originator::remote) {
                incoming = e.session;
                listen(*e.session);
            }
        });
    }
    // Lets go of both sessions before stopping, while the members their handlers use through this
    // still exist.
    ~Phone() {
        incoming.reset();
        outgoing.reset();
        stop();
    }
    void listen(RTCSession& s) {
        s.on<EventCallProgress>([this](const EventCallProgress& e) {
            log("progress " + std::to_string(e.cause.status_code));
        });
        s.on<EventCallConfirmed>([this](const EventCallConfirmed&) { log("confirmed"); });
        s.on<EventCallEnded>(
            [this](const EventCallEnded& e) { log("ended " + toString(e.originator)); });
        // The line holds originator, status code and cause, as in "failed Originator.remote 486
        // Busy"; the tests look for these texts, so a change of format must be made in both.
        s.on<EventCallFailed>([this](const EventCallFailed& e) {
            log("failed " + toString(e.originator) + " " + std::to_string(e.cause.status_code) +
                " " + e.cause.cause);
        });
    }
    void log(const std::string& line) { events.push_back(line); }

    std::shared_ptr<RTCSession> call(const std::string& who) {
        outgoing = ua->call(Json{{"number", who}}, callOptions());
        // Listeners are attached once call() has returned, so events raised inside it are not
        // logged.
        listen(*outgoing);
        return outgoing;
    }

    std::shared_ptr<RTCSession> incoming, outgoing;
};

class CallsThroughKamailio : public KamailioSuite {
protected:
    static void SetUpTestSuite() { startWorld("calls"); }
    void SetUp() override {
        // A fatal failure in the base only leaves the base's SetUp; this stops ours too, before
        // kamailio is dereferenced.
        ASSERT_NO_FATAL_FAILURE(KamailioSuite::SetUp());
        // Alice's microphone is the tone; Bob's microphone too. Each hears on a sink of its own.
        alice = std::make_unique<Phone>(clock, *kamailio, "alice", sound::kSpeaker);
        bob = std::make_unique<Phone>(clock, *kamailio, "bob", sound::kHeadset);
        ASSERT_TRUE(registerAll({alice.get(), bob.get()}));
    }
    void TearDown() override {
        alice.reset();
        bob.reset();
    }
    // Alice calls Bob and waits until Bob's phone rings.
    void ringBob() {
        alice->call("bob");
        // Both ends are awaited, since Bob's session and Alice's 180 arrive separately.
        ASSERT_TRUE(waitUntil([&] { return bob->incoming && alice->saw("progress 180"); }, 5s))
            << alice->events.size();
        EXPECT_EQ(bob->incoming->status(), RtcSessionState::waitingForAnswer);
    }
    void answer() {
        // The task is held in a local while the wait lets the answer proceed; audio is checked
        // only once both sides are confirmed.
        auto task = bob->incoming->answer(Phone::answerOptions());
        ASSERT_TRUE(waitUntil([&] { return alice->saw("confirmed") && bob->saw("confirmed"); }, 5s))
            << "alice " << alice->events.size() << " bob " << bob->events.size();
    }

    std::unique_ptr<Phone> alice, bob;
};

TEST_F(CallsThroughKamailio, AnsweredCallCarriesAudioBothWaysAndCallerHangsUp) {
    // ringBob() can return early on failure with bob->incoming still null, so the test must stop
    // here.
    ASSERT_NO_FATAL_FAILURE(ringBob());
    ASSERT_NO_FATAL_FAILURE(answer());
    // The check is crosswise: the headset is Bob's output, so a tone there came from Alice's
    // microphone.
    EXPECT_TRUE(sound::hearsTone(sound::kHeadset)) << "bob does not hear alice";
    EXPECT_TRUE(sound::hearsTone(sound::kSpeaker)) << "alice does not hear bob";
    alice->outgoing->terminate();
    ASSERT_TRUE(waitUntil([&] { return bob->saw("ended Originator.remote"); }, 5s));
    EXPECT_TRUE(alice->saw("ended Originator.local"));
    EXPECT_EQ(alice->ua->sessionCount(), 0u);
    EXPECT_EQ(bob->ua->sessionCount(), 0u);
    // The phone still holds the session after the user agent has dropped it, which is how the
    // released connection can be checked.
    EXPECT_EQ(alice->outgoing->connection(), nullptr);
}

TEST_F(CallsThroughKamailio, CalleeHangsUp) {
    ASSERT_NO_FATAL_FAILURE(ringBob());
    ASSERT_NO_FATAL_FAILURE(answer());
    bob->incoming->terminate();
    ASSERT_TRUE(waitUntil([&] { return alice->saw("ended Originator.remote"); }, 5s));
    EXPECT_TRUE(bob->saw("ended Originator.local"));
}

TEST_F(CallsThroughKamailio, CancelBeforeTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(ringBob());
    alice->outgoing->terminate();
    // Ending an unanswered call counts as failed, not ended. Bob logs 487 and Alice 100, with the
    // same cause on both sides.
    ASSERT_TRUE(waitUntil([&] { return bob->saw("failed Originator.remote 487 Canceled"); }, 5s))
        << bob->events.size();
    EXPECT_TRUE(alice->saw("failed Originator.local 100 Canceled"));
    // Polled rather than read once, as the sessions may leave the user agents after the failure
    // events.
    EXPECT_TRUE(waitUntil(
        [&] { return bob->ua->sessionCount() == 0 && alice->ua->sessionCount() == 0; }, 2s));
}

TEST_F(CallsThroughKamailio, RejectedCall) {
    ASSERT_NO_FATAL_FAILURE(ringBob());
    TerminateOptions busy;
    // One 486 reads differently at each end: Alice gets the cause Busy, while Bob, who refused,
    // logs Rejected.
    busy.status_code = 486;
    bob->incoming->terminate(busy);
    ASSERT_TRUE(waitUntil([&] { return alice->saw("failed Originator.remote 486 Busy"); }, 5s))
        << alice->events.size();
    EXPECT_TRUE(bob->saw("failed Originator.local 486 Rejected"));
}

}  // namespace
}  // namespace vennari::sip::test
