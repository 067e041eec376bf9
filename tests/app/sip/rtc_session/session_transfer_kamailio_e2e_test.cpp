// Three of our user agents registered at kamailio (scripts/world/kamailio, WebSocket, loopback)
// with real peer connections on a private sound server: DTMF by INFO from one to the other, a
// blind transfer by REFER to the third with the NOTIFYs that report it, and an attended
// transfer whose INVITE names the dialog it replaces.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

#include "app/sip/rtc_session/refer_subscriber.h"
#include "tests/app/sip/rtc_session/kamailio_phone.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

// A phone that keeps every call and records the tones, REFERs and Replaces they bring.
struct Phone : KamailioPhone {
    // The handler is attached in the constructor, before SetUp calls registerAll, so a call that
    // arrives right after registration is already recorded.
    Phone(Clock& clock, const KamailioCalls& k, const std::string& user, const char* output)
        : KamailioPhone(clock, k, user, output) {
        ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
            // Calls this phone starts are stored and listened to by call() and acceptRefer().
            // Letting one through here would shift the indexes of incoming and attach the handlers
            // twice.
            if (e.originator != Originator::remote)
                return;
            incoming.push_back(e.session);
            listen(*e.session);
        });
    }
    // Lets go of the recorded REFERs and sessions before stop(), while the base class and its user
    // agent are still whole.
    ~Phone() {
        refers.clear();
        incoming.clear();
        outgoing.clear();
        stop();
    }
    // Call it once per session, or each event is recorded twice. The handlers capture this phone,
    // so the phone has to outlive the events of its calls.
    void listen(RTCSession& s) {
        s.on<EventCallConfirmed>(
            [this](const EventCallConfirmed&) { events.push_back("confirmed"); });
        s.on<EventCallEnded>([this](const EventCallEnded&) { events.push_back("ended"); });
        s.on<EventNewDTMF>([this](const EventNewDTMF& e) {
            // Tones this phone sends are reported as well but carry no request, so only received
            // ones enter dtmf, with the INFO body kept whole.
            if (e.request)
                dtmf.push_back(std::string((*e.request)->body()));
        });
        // The event is copied because acceptRefer() answers it later, after this handler has
        // returned.
        s.on<EventCallRefer>([this](const EventCallRefer& e) { refers.push_back(e); });
        s.on<EventReplaces>([this](const EventReplaces& e) { replaces.push_back(e.request); });
    }
    std::shared_ptr<RTCSession> call(const std::string& who) {
        auto session = ua->call(Json{{"number", who}}, callOptions());
        outgoing.push_back(session);
        listen(*session);
        return session;
    }
    // Answers the next incoming call once it rings.
    bool answerNext(std::size_t index) {
        // The index counts from 0 in incoming. The size is tested first because the condition is
        // polled before any call may have arrived.
        if (!waitUntil(
                [&] {
                    return incoming.size() > index &&
                           incoming[index]->status() == RtcSessionState::waitingForAnswer;
                },
                5s))
            return false;
        auto answering = incoming[index]->answer(answerOptions());
        // True means this side is confirmed; the caller's side can lag behind and is waited for
        // separately.
        return waitUntil([&] { return incoming[index]->status() == RtcSessionState::confirmed; },
                         5s);
    }
    // Accepts the last REFER: the referred call starts from this phone.
    bool acceptRefer() {
        // Needs at least one recorded REFER, so tests wait for refers to fill first. The callback
        // gets only a reference, and shared_from_this keeps the new session alive after it
        // returns.
        return refers.back().accept(
            [this](RTCSession& s) {
                transferred = s.shared_from_this();
                listen(s);
            },
            callOptions());
    }

    std::vector<std::shared_ptr<RTCSession>> incoming, outgoing;
    std::shared_ptr<RTCSession> transferred;
    std::vector<std::string> dtmf;
    std::vector<EventCallRefer> refers;
    std::vector<std::shared_ptr<IncomingRequest>> replaces;
};

// The subscriber's events as words, in the order they came.
struct ReferLog {
    // Only events raised after construction are logged, so tests build the log right after refer()
    // returns, before a wait lets the answers in.
    explicit ReferLog(ReferSubscriber& s) {
        s.on<EventReferRequestSucceeded>(
            [this](const EventReferRequestSucceeded&) { words.push_back("202"); });
        s.on<EventReferTrying>([this](const EventReferTrying&) { words.push_back("trying"); });
        s.on<EventReferProgress>(
            [this](const EventReferProgress&) { words.push_back("progress"); });
        s.on<EventReferAccepted>(
            [this](const EventReferAccepted&) { words.push_back("accepted"); });
        s.on<EventReferFailed>([this](const EventReferFailed&) { words.push_back("failed"); });
    }
    bool has(const std::string& word) const {
        return std::find(words.begin(), words.end(), word) != words.end();
    }
    std::vector<std::string> words;
};

class TransferThroughKamailio : public KamailioSuite {
protected:
    // GoogleTest runs this once for the whole suite, while SetUp makes three fresh phones for each
    // test.
    static void SetUpTestSuite() { startWorld("transfer"); }
    void SetUp() override {
        // A failed ASSERT leaves only the function it is in. Without this wrapper the lines below
        // would go on to use kamailio after a failed base SetUp.
        ASSERT_NO_FATAL_FAILURE(KamailioSuite::SetUp());
        alice = std::make_unique<Phone>(clock, *kamailio, "alice", sound::kSpeaker);
        bob = std::make_unique<Phone>(clock, *kamailio, "bob", sound::kHeadset);
        carol = std::make_unique<Phone>(clock, *kamailio, "carol", sound::kSpeaker);
        ASSERT_TRUE(registerAll({alice.get(), bob.get(), carol.get()}));
    }
    void TearDown() override {
        for (auto* p : {alice.get(), bob.get(), carol.get()}) {
            std::vector<std::shared_ptr<RTCSession>> all = p->incoming;
            all.insert(all.end(), p->outgoing.begin(), p->outgoing.end());
            if (p->transferred)
                all.push_back(p->transferred);
            // A call that a test has already ended, such as Bob's leg in the blind transfer, is
            // skipped.
            for (auto& s : all)
                if (s->status() != RtcSessionState::terminated)
                    s->terminate();
        }
        // Hanging up needs messages to travel, so the phones are destroyed only once all three
        // session counts add up to 0 or 3 s have passed. The result is not checked, so a slow
        // hangup alone fails no test.
        waitUntil(
            [&] {
                return alice->ua->sessionCount() + bob->ua->sessionCount() +
                           carol->ua->sessionCount() ==
                       0;
            },
            3s);
        alice.reset();
        bob.reset();
        carol.reset();
    }
    // Alice calls Bob; both confirmed.
    void aliceCallsBob() {
        // The ASSERTs below only leave this helper, so tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        alice->call("bob");
        ASSERT_TRUE(bob->answerNext(0));
        ASSERT_TRUE(waitUntil(
            [&] { return alice->outgoing[0]->status() == RtcSessionState::confirmed; }, 5s));
    }

    std::unique_ptr<Phone> alice, bob, carol;
};

TEST_F(TransferThroughKamailio, DtmfByInfoReachesTheOtherPhoneInOrder) {
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
    alice->outgoing[0]->sendDTMF("1#9");
    // At the default pace of one tone every 600 ms the third leaves about 1.2 s after the first,
    // well inside the 5 s.
    ASSERT_TRUE(waitUntil([&] { return bob->dtmf.size() == 3; }, 5s)) << bob->dtmf.size();
    EXPECT_EQ(bob->dtmf,
              (std::vector<std::string>{"Signal=1\r\nDuration=100", "Signal=#\r\nDuration=100",
                                        "Signal=9\r\nDuration=100"}));
    EXPECT_EQ(alice->outgoing[0]->status(), RtcSessionState::confirmed);
}

TEST_F(TransferThroughKamailio, BlindTransferToAThirdPhoneIsReportedByNotifies) {
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
    bool referAccepted = false;
    // Bob received the call, so he refers on his incoming leg and Alice is the one asked to call
    // Carol.
    auto subscriber = bob->incoming[0]->refer("carol", {}, [&] { referAccepted = true; });
    ASSERT_TRUE(subscriber);
    ReferLog log(*subscriber);
    // The trying event comes from the NOTIFY that Alice's phone sends on receiving the REFER,
    // before the test has accepted anything.
    ASSERT_TRUE(waitUntil([&] { return !alice->refers.empty() && log.has("trying"); }, 5s))
        << log.words.size();
    EXPECT_TRUE(referAccepted);
    EXPECT_EQ(alice->refers[0].target, "sip:carol@127.0.0.1");

    ASSERT_TRUE(alice->acceptRefer());
    ASSERT_TRUE(carol->answerNext(0));
    ASSERT_TRUE(waitUntil([&] { return log.has("accepted"); }, 5s)) << log.words.size();
    // No wait is needed, because ringing at Carol is reported before her answer, and the answer
    // has been seen.
    EXPECT_TRUE(log.has("progress"));
    EXPECT_FALSE(log.has("failed"));
    ASSERT_TRUE(alice->transferred);
    EXPECT_TRUE(
        waitUntil([&] { return alice->transferred->status() == RtcSessionState::confirmed; }, 5s));

    // The transferor hangs up its leg; the transferred call goes on.
    bob->incoming[0]->terminate();
    ASSERT_TRUE(
        waitUntil([&] { return alice->outgoing[0]->status() == RtcSessionState::terminated; }, 5s));
    EXPECT_EQ(alice->transferred->status(), RtcSessionState::confirmed);
    EXPECT_EQ(carol->incoming[0]->status(), RtcSessionState::confirmed);
}

TEST_F(TransferThroughKamailio, AttendedTransferNamesTheConsultedDialogInReplaces) {
    ASSERT_NO_FATAL_FAILURE(aliceCallsBob());
    // Bob consults Carol on a second call.
    auto consult = bob->call("carol");
    ASSERT_TRUE(carol->answerNext(0));
    ASSERT_TRUE(waitUntil([&] { return consult->status() == RtcSessionState::confirmed; }, 5s));
    ASSERT_TRUE(consult->dialog());
    // The id is copied, so it stays usable whatever later becomes of the consulted call.
    const DialogId consulted = consult->dialog()->id();

    SessionOptions options;
    // The tags are named from Carol's side, as she has to find the call among her own dialogs:
    // Bob's remote tag is her own and becomes the to-tag, and Bob's local tag becomes the
    // from-tag.
    options.replaces = ReferReplaces{consulted.call_id, consulted.remote_tag, consulted.local_tag};
    // The REFER travels on the call with Alice, while its Replaces names the other call, the one
    // between Bob and Carol.
    auto subscriber = bob->incoming[0]->refer("carol", options);
    ASSERT_TRUE(subscriber);
    ReferLog log(*subscriber);
    ASSERT_TRUE(waitUntil([&] { return !alice->refers.empty(); }, 5s));
    ASSERT_TRUE(alice->acceptRefer());

    // Carol's phone routes the INVITE with Replaces to the consulted call.
    ASSERT_TRUE(waitUntil([&] { return !carol->replaces.empty(); }, 5s));
    const auto& invite = carol->replaces.front();
    // An equal Call-ID shows that the INVITE carol received is the call Alice's phone started for
    // the REFER.
    EXPECT_EQ(invite->call_id, alice->transferred->initialRequest()->call_id);
    const std::string header = std::string(invite->getHeader("Replaces").value_or(""));
    // The value went through the Refer-To address in percent-encoded form and has to arrive here
    // decoded, with the tags in the same places.
    EXPECT_EQ(header, consulted.call_id + ";to-tag=" + consulted.remote_tag +
                          ";from-tag=" + consulted.local_tag);
    EXPECT_TRUE(log.has("trying"));
}

}  // namespace
}  // namespace vennari::sip::test
