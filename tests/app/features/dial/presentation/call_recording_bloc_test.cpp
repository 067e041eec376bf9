// The recording control over calls, rights and service answers in memory; every request is
// answered after its latency on a fake clock, so starts, pauses and consent saves can be caught
// in flight.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "app/features/dial/bloc/call_recording/call_recording_bindings.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/dial/presentation/recording_fakes.h"

namespace vennari::dial::recording_test {
namespace {

using Status = CallRecordingEnum;
using Answer = ConsentRequest::Answer;

struct RecordingWorld {
    FakeClock clock;
    FakeCalls calls;
    FakeUser user;
    FakeRequests requests{clock};
    FakeConsent consent{clock};
    std::vector<std::string> deniedCalls;  // marked for the assistant
    std::unique_ptr<CallRecordingBloc> bloc;
    RecordingWorld() {
        CallInfo c;
        c.id = "sip-1";
        c.lumoraCallId = "lumora-1";
        c.cdrCallId = "cdr-1";
        c.remoteIdentity = "4915112345678";
        calls.call = c;
        CallRecordingBloc::Ports ports{&calls, &user, &requests, &consent};
        ports.markConsentDeniedForCall = [this](const std::string& cdr) {
            deniedCalls.push_back(cdr);
        };
        bloc = std::make_unique<CallRecordingBloc>(std::move(ports));
    }
    ~RecordingWorld() { bloc->close(); }
    Status status() const { return bloc->state().status; }
    RecordingFailure failure() const { return bloc->state().failure; }
    void settle() { clock.advance(1s); }
};

// A consent answered before the service gave the call its record id waits for it: asked again
// every half second, four times at most; a queue call saves by its interaction id at once.
TEST(CallRecording, TheConsentSaveWaitsForTheRecordIdOfANonQueueCall) {
    struct Case {
        const char* name;
        std::string queue, initial;
        int arrivesOnAsk;  // the ask that finds the id (0: never)
        std::string expected;
        int asks;
    };
    const Case cases[] = {
        {"known at once", "", "cdr-1", 0, "cdr-1", 0},
        {"arrives on the third ask", "", "", 3, "cdr-late", 3},
        {"never arrives", "", "", 0, "", 4},
        {"a queue call does not wait", "Support", "", 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        CallInfo call;
        call.id = "sip-1";
        call.queueName = c.queue;
        call.cdrCallId = c.initial;
        int asks = 0;
        auto find = [&](const std::string& id) -> std::optional<CallInfo> {
            EXPECT_EQ(id, "sip-1");
            CallInfo live = call;
            if (++asks == c.arrivesOnAsk)
                live.cdrCallId = "cdr-late";
            return live;
        };
        std::optional<std::string> found;
        auto run = [&]() -> QCoro::Task<> {
            found = co_await awaitCallRecordId(call, find, clock);
        };
        auto task = run();
        for (int i = 0; i < 10 && !found; ++i)
            clock.advance(500ms);
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, c.expected);
        EXPECT_EQ(asks, c.asks);
    }
}

// A saved answer is passed to the leg the user is joined to: the other party of a merge or
// transfer, or an outside caller; a contact party, or a plain call between colleagues, is not.
TEST(CallRecording, ASavedConsentIsReportedForTheOtherLeg) {
    struct LegLog final : callbloc::RecordingSignalSender {
        std::vector<std::string> events;
        void send(Signal) override {}
        void sendParticipantEvent(ParticipantEvent e) override {
            events.push_back(e.eventType + " " + e.callId + " to=" + e.userId +
                             " cdr=" + e.cdrCallId +
                             (e.consentGranted ? (*e.consentGranted ? " yes" : " no") : " unset"));
        }
    };
    struct Case {
        const char* name;
        std::string remote, type;
        bool conference, attended, blind, lastHeld;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"outside caller",
         "4915112345678",
         "Anonymous",
         false,
         false,
         false,
         false,
         {"conference lumora-1 to=party-1 cdr=cdr-1 no"}},
        {"a contact records its own", "4915112345678", "Contact", false, false, false, false, {}},
        {"a colleague on a plain call", "2001", "Teammate", false, false, false, false, {}},
        {"merged",
         "2001",
         "Teammate",
         true,
         false,
         false,
         false,
         {"conference lumora-1 to=party-1 cdr=cdr-1 no"}},
        {"blind transfer",
         "2001",
         "Teammate",
         false,
         false,
         true,
         false,
         {"blind lumora-1 to=party-1 cdr=cdr-1 no"}},
        {"attended transfer",
         "2001",
         "Teammate",
         false,
         true,
         false,
         false,
         {"attended lumora-1 to=party-1 cdr=cdr-1 no"}},
        {"attended, newest leg on hold", "2001", "Teammate", false, true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.user.consent = true;
        LegLog legs;
        auto& call = *w.calls.call;
        call.remoteIdentity = c.remote;
        call.isInConference = c.conference;
        call.isAttemptingTransfer = c.attended;
        call.isAttemptingBlindTransfer = c.blind;
        call.participants = {{{"id", "party-1"}, {"participantType", c.type}}};
        w.calls.lastHeld = c.lastHeld;
        w.bloc->close();
        w.bloc = std::make_unique<CallRecordingBloc>(
            CallRecordingBloc::Ports{&w.calls, &w.user, &w.requests, &w.consent, &legs});
        w.bloc->add(SaveCallConsentEvent{"sip-1", false});
        w.settle();
        EXPECT_EQ(w.status(), Status::DENIED);
        EXPECT_EQ(legs.events, c.events);
    }
}

TEST(CallRecording, AManualStartRecordsOnlyWhenTheServiceSaysSo) {
    struct Case {
        const char* name;
        std::optional<CallRecordingDetails> answer;
        Status end;
        RecordingFailure failure;
        bool started;
    };
    const Case cases[] = {
        {"success", CallRecordingDetails{true, ""}, Status::RECORDING, RecordingFailure::None,
         true},
        {"refused", CallRecordingDetails{false, "no"}, Status::RECORDING_NOT_STARTED,
         RecordingFailure::Start, false},
        {"unreachable", std::nullopt, Status::RECORDING_NOT_STARTED, RecordingFailure::Start,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.requests.answers[Kind::Start] = c.answer;
        w.bloc->add(ChangeRecordingStateEvent{Status::RECORDING_NOT_STARTED});
        w.bloc->add(CallRecordingManualStartEvent{});
        EXPECT_EQ(w.status(), Status::DISABLED);
        w.settle();
        EXPECT_EQ(w.status(), c.end);
        EXPECT_EQ(w.failure(), c.failure);
        EXPECT_EQ(w.calls.started.size(), c.started ? 1u : 0u);
        ASSERT_EQ(w.requests.sent.size(), 1u);
        EXPECT_EQ(w.requests.sent[0], (Sent{Kind::Start, "lumora-1", "sip-1"}));
    }
}

TEST(CallRecording, PauseAndResumeShowAtOnceAndGoBackWhenTheServiceFails) {
    struct Case {
        const char* name;
        Kind kind;
        bool ok;
        Status during, end;
        RecordingFailure failure;
    };
    const Case cases[] = {
        {"pause", Kind::Pause, true, Status::PAUSE, Status::PAUSE, RecordingFailure::None},
        {"pause fails", Kind::Pause, false, Status::PAUSE, Status::RECORDING,
         RecordingFailure::Pause},
        {"resume", Kind::Resume, true, Status::RECORDING, Status::RECORDING,
         RecordingFailure::None},
        {"resume fails", Kind::Resume, false, Status::RECORDING, Status::PAUSE,
         RecordingFailure::Resume},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.requests.answers[c.kind] = CallRecordingDetails{c.ok, ""};
        w.bloc->add(
            ChangeRecordingStateEvent{c.kind == Kind::Pause ? Status::RECORDING : Status::PAUSE});
        if (c.kind == Kind::Pause)
            w.bloc->add(CallRecordingPauseEvent{});
        else
            w.bloc->add(CallRecordingResumeEvent{});
        EXPECT_EQ(w.status(), c.during);
        w.settle();
        EXPECT_EQ(w.status(), c.end);
        EXPECT_EQ(w.failure(), c.failure);
        EXPECT_EQ(w.requests.sent.back(), (Sent{c.kind, "lumora-1", "sip-1"}));
    }
}

TEST(CallRecording, WithoutThePauseRightOrRecordingRightsNothingIsAsked) {
    RecordingWorld w;
    w.user.pauseResume = false;
    w.bloc->add(ChangeRecordingStateEvent{Status::RECORDING});
    w.bloc->add(CallRecordingPauseEvent{});
    w.user.company = false;
    w.bloc->add(CallRecordingManualStartEvent{});
    w.bloc->add(CallRecordingStartEvent{});
    w.settle();
    EXPECT_TRUE(w.requests.sent.empty());
    EXPECT_EQ(w.status(), Status::RECORDING);
}

// The call state holder starts automatic recording through the control once a call's ids are
// known; only a user who records every call is recorded.
TEST(CallRecording, TheControlsAutomaticStartRecordsOnlyAnAutoRecordingUser) {
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "records every call" : "records on demand");
        RecordingWorld w;
        w.user.autoRecord = automatic;
        w.bloc->control().startAutomaticRecording();
        w.settle();
        EXPECT_EQ(w.requests.count(Kind::Start), automatic ? 1 : 0);
        if (automatic) {
            EXPECT_EQ(w.status(), Status::RECORDING);
        }
    }
}

TEST(CallRecording, ASecondAutomaticStartForTheSameCallIsDroppedUnlessTheFirstFailed) {
    RecordingWorld w;
    w.requests.answers[Kind::Start] = CallRecordingDetails{false, ""};
    w.bloc->add(CallRecordingStartEvent{});
    w.bloc->add(CallRecordingStartEvent{});  // in flight: a duplicate
    w.settle();
    EXPECT_EQ(w.requests.count(Kind::Start), 1);
    EXPECT_EQ(w.failure(), RecordingFailure::Start);

    w.requests.answers[Kind::Start] = CallRecordingDetails{true, ""};
    w.bloc->add(CallRecordingStartEvent{});
    w.settle();
    EXPECT_EQ(w.requests.count(Kind::Start), 2);
    EXPECT_EQ(w.status(), Status::RECORDING);
    w.bloc->add(CallRecordingStartEvent{});
    w.settle();
    EXPECT_EQ(w.requests.count(Kind::Start), 2);
}

TEST(CallRecording, ADenialWhileAConsentStartIsInFlightUndoesTheStart) {
    struct Case {
        const char* name;
        std::optional<bool> consent;
        Status end;
    };
    const Case cases[] = {{"consent pending", std::nullopt, Status::NONE},
                          {"consent declined", false, Status::DENIED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.user.consent = true;
        w.calls.call->recordingConsent = c.consent;
        w.bloc->add(StartRecordingOnConsentEvent{"sip-1"});
        w.bloc->markRecordingConsentDenied("test");
        w.settle();
        EXPECT_EQ(w.status(), c.end);
        EXPECT_TRUE(w.calls.started.empty());
        EXPECT_EQ(w.requests.count(Kind::Stop), 1);
    }
}

// A stop after a denial that the service refuses keeps the denial, is asked again, and shows
// its failure when it keeps failing (the recording may still run); a retry that works clears it.
TEST(CallRecording, AFailedStopAfterADenialStaysDeniedIsRetriedAndShown) {
    struct Case {
        const char* name;
        std::vector<bool> answers;  // the stop's answers in turn
        int asked;
        RecordingFailure failure;
    };
    const Case cases[] = {
        {"refused once, then stopped", {false, true}, 2, RecordingFailure::None},
        {"refused every time", {false, false, false}, 3, RecordingFailure::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.user.consent = true;
        w.bloc->add(ChangeRecordingStateEvent{Status::RECORDING});
        w.calls.call->recordingConsent = false;
        w.requests.answers[Kind::Stop] = CallRecordingDetails{c.answers[0], ""};
        w.bloc->add(StopRecordingOnConsentDeniedEvent{"sip-1"});
        for (std::size_t i = 1; i < c.answers.size(); ++i) {
            w.clock.advance(50ms);
            EXPECT_EQ(w.status(), Status::DENIED) << "denied while the stop is asked";
            w.requests.answers[Kind::Stop] = CallRecordingDetails{c.answers[i], ""};
            w.clock.advance(60ms);  // the answer comes; the next stop goes out
        }
        w.settle();
        EXPECT_EQ(w.requests.count(Kind::Stop), c.asked);
        EXPECT_EQ(w.status(), Status::DENIED);
        EXPECT_EQ(w.failure(), c.failure);
        // No post-call assistant work for a call whose party declined.
        EXPECT_EQ(w.deniedCalls, std::vector<std::string>{"cdr-1"});
    }
}

// "Yes" then "no" at once: the start lands after the denial was asked and is stopped; the
// declined answer is saved before that stop's answer comes, which must not take the denial back.
TEST(CallRecording, ADenialSavedWhileTheUndoneStartIsStoppedStaysDenied) {
    RecordingWorld w;
    w.user.consent = true;
    w.bloc->add(StartRecordingOnConsentEvent{"sip-1"});
    w.clock.advance(50ms);
    w.bloc->add(SaveCallConsentEvent{"sip-1", false});
    w.clock.advance(60ms);  // the start lands, superseded: its stop is on its way
    EXPECT_EQ(w.requests.count(Kind::Stop), 1);
    w.clock.advance(50ms);  // the declined answer is saved
    EXPECT_EQ(w.status(), Status::DENIED);
    w.settle();  // the stop's answer
    EXPECT_EQ(w.status(), Status::DENIED);
    EXPECT_EQ(w.consent.saved, std::vector<bool>{false});
    EXPECT_TRUE(w.calls.started.empty());
}

TEST(CallRecording, AGrantSavedAfterADenialIsSavedAgainAsDeclined) {
    RecordingWorld w;
    w.user.consent = true;
    w.bloc->add(SaveCallConsentEvent{"sip-1", true});
    w.calls.call->recordingConsent = false;
    w.bloc->markRecordingConsentDenied("test");
    w.settle();
    EXPECT_EQ(w.consent.saved, (std::vector<bool>{true, false}));
    EXPECT_EQ(w.status(), Status::DENIED);
    EXPECT_TRUE(w.calls.started.empty());
}

TEST(CallRecording, AConsentSaveThatFailsIsShownAndLeavesNothingApplied) {
    RecordingWorld w;
    w.user.consent = true;
    w.consent.answer = std::nullopt;
    w.bloc->add(ChangeRecordingStateEvent{Status::CONSENT_REQUIRED});
    w.bloc->add(SaveCallConsentEvent{"sip-1", true});
    EXPECT_EQ(w.status(), Status::DISABLED);
    w.settle();
    EXPECT_EQ(w.status(), Status::CONSENT_REQUIRED);
    EXPECT_EQ(w.failure(), RecordingFailure::ConsentSave);
    EXPECT_TRUE(w.calls.started.empty());
}

TEST(CallRecording, AManualStartAfterADeclinedConsentIsRefused) {
    RecordingWorld w;
    w.user.consent = true;
    w.bloc->add(SaveCallConsentEvent{"sip-1", false});
    w.settle();
    EXPECT_EQ(w.status(), Status::DENIED);
    w.bloc->add(CallRecordingManualStartEvent{});
    w.settle();
    EXPECT_EQ(w.status(), Status::DENIED);
    EXPECT_EQ(w.requests.count(Kind::Start), 0);
}

TEST(CallRecording, StaleTransitionsAreDropped) {
    RecordingWorld w;
    w.bloc->add(ChangeRecordingStateEvent{Status::RECORDING});
    w.bloc->add(ChangeRecordingStateEvent{Status::RECORDING_NOT_STARTED});
    EXPECT_EQ(w.status(), Status::RECORDING);

    w.bloc->add(ResetEvent{});
    w.bloc->add(CallRecordingManualStartEvent{});
    EXPECT_EQ(w.status(), Status::DISABLED);
    w.bloc->add(UpdateRecordingConsentEvent{true});  // ignored while a start is in flight
    EXPECT_EQ(w.status(), Status::DISABLED);
    w.settle();
    EXPECT_EQ(w.status(), Status::RECORDING);
}

// The call state holder sets and reads the status through its port, under its own names; the
// statuses it has no name for read as NONE.
TEST(CallRecording, ThePortSetsAndReadsTheStatusUnderItsNames) {
    using Port = callbloc::RecordingControl::State;
    RecordingWorld w;
    auto& control = w.bloc->control();
    const std::pair<Port, Status> named[] = {
        {Port::RECORDING_NOT_STARTED, Status::RECORDING_NOT_STARTED},
        {Port::CONSENT_REQUIRED, Status::CONSENT_REQUIRED},
        {Port::RECORDING, Status::RECORDING},
        {Port::PAUSE, Status::PAUSE},
        {Port::NONE, Status::NONE},
    };
    for (const auto& [port, status] : named) {
        control.changeRecordingState(port);
        EXPECT_EQ(w.status(), status);
        EXPECT_EQ(control.state(), port);
    }
    for (Status unnamed : {Status::DISABLED, Status::DENIED}) {
        w.bloc->add(ChangeRecordingStateEvent{unnamed});
        EXPECT_EQ(w.status(), unnamed);
        EXPECT_EQ(control.state(), Port::NONE);
    }
}

TEST(CallRecording, TheBannerAnswersOnlyItsNewestQuestionAndTheCallHolderDrivesItsEffects) {
    RecordingWorld w;
    w.user.consent = true;
    std::vector<std::string> answered;
    auto& control = w.bloc->control();
    control.showConsentBanner("first", [&](Answer) { answered.push_back("first"); });
    control.showConsentBanner("second", [&](Answer a) {
        answered.push_back("second");
        if (a == Answer::YES) {
            control.saveCallConsent("sip-1", true);
            control.startRecordingOnConsent("sip-1");
        }
    });
    ASSERT_TRUE(w.bloc->consentRequest());
    EXPECT_EQ(w.bloc->consentRequest()->message, "second");
    w.bloc->answerConsent(Answer::YES);
    EXPECT_FALSE(w.bloc->consentRequest());
    w.bloc->answerConsent(Answer::NO);  // nothing shown: nothing answered
    EXPECT_EQ(answered, (std::vector<std::string>{"second"}));
    w.settle();
    EXPECT_EQ(w.consent.saved, (std::vector<bool>{true}));
    EXPECT_EQ(w.requests.count(Kind::Start), 1);
    EXPECT_EQ(w.status(), Status::RECORDING);
    EXPECT_EQ(control.state(), callbloc::RecordingControl::State::RECORDING);
}

// The service's transfer and merge records for this user carry the new leg's consent answer:
// it becomes the shown status, is saved for the current call and recording follows it (started
// on yes, stopped on no). A blind transfer's record is followed once the call settled; records
// of another user, of other kinds or without the consent rule change nothing.
TEST(CallRecording, TheServicesTransferAndMergeRecordsCarryTheNewLegsConsent) {
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::string> userId;
        std::optional<bool> consent;
        bool companyConsent;
        std::vector<bool> saved;
        int starts, stops;
        Status end;
    };
    const Case cases[] = {
        {"merge, granted", "conference", "user-1", true, true, {true}, 1, 0, Status::RECORDING},
        {"merge, declined", "conference", "user-1", false, true, {false}, 0, 1, Status::DENIED},
        {"merge, not asked",
         "conference",
         "user-1",
         std::nullopt,
         true,
         {},
         0,
         0,
         Status::CONSENT_REQUIRED},
        {"attended, granted", "attended", "user-1", true, true, {true}, 1, 0, Status::RECORDING},
        {"blind, declined", "blind", "user-1", false, true, {false}, 0, 1, Status::DENIED},
        {"another user's", "conference", "user-2", true, true, {}, 0, 0, Status::NONE},
        {"no user", "conference", std::nullopt, true, true, {}, 0, 0, Status::NONE},
        {"an extension's signal", "extension", "user-1", true, true, {}, 0, 0, Status::NONE},
        {"no consent rule", "conference", "user-1", true, false, {}, 0, 0, Status::NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.user.consent = c.companyConsent;
        w.bloc = std::make_unique<CallRecordingBloc>(CallRecordingBloc::Ports{
            &w.calls, &w.user, &w.requests, &w.consent, nullptr,
            [] { return std::optional<std::string>("user-1"); }, &w.clock});
        CallParticipantCreatedEvent e{"lumora-1", "cdr-1", "", c.userId, c.type, c.consent};
        w.bloc->add(e);
        if (std::string(c.type) == "blind") {
            w.clock.advance(700ms);
            EXPECT_TRUE(w.consent.saved.empty()) << "not before the transfer settled";
            EXPECT_EQ(w.status(), Status::NONE);
        }
        w.settle();
        EXPECT_EQ(w.consent.saved, c.saved);
        EXPECT_EQ(w.requests.count(Kind::Start), c.starts);
        EXPECT_EQ(w.requests.count(Kind::Stop), c.stops);
        EXPECT_EQ(w.status(), c.end);
        EXPECT_FALSE(w.bloc->consentRequest());
    }
}

// An attended transfer whose new leg was never asked puts the question to the user; the answer
// is saved and followed as the consent banner's is, and a dismissal leaves consent required.
TEST(CallRecording, AnUnaskedAttendedTransferAsksTheUser) {
    struct Case {
        Answer answer;
        std::vector<bool> saved;
        int starts;
        Status end;
    };
    const Case cases[] = {{Answer::YES, {true}, 1, Status::RECORDING},
                          {Answer::NO, {false}, 0, Status::DENIED},
                          {Answer::DISMISS, {}, 0, Status::CONSENT_REQUIRED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        RecordingWorld w;
        w.user.consent = true;
        w.bloc = std::make_unique<CallRecordingBloc>(CallRecordingBloc::Ports{
            &w.calls, &w.user, &w.requests, &w.consent, nullptr,
            [] { return std::optional<std::string>("user-1"); }, &w.clock});
        w.bloc->add(CallParticipantCreatedEvent{"lumora-1", "cdr-1", "", "user-1", "attended",
                                                std::nullopt});
        ASSERT_TRUE(w.bloc->consentRequest());
        EXPECT_EQ(w.bloc->consentRequest()->message, "We record.");
        EXPECT_TRUE(w.consent.saved.empty()) << "nothing saved before the answer";
        w.bloc->answerConsent(c.answer);
        w.settle();
        EXPECT_EQ(w.consent.saved, c.saved);
        EXPECT_EQ(w.requests.count(Kind::Start), c.starts);
        EXPECT_EQ(w.status(), c.end);
    }
}

// The one answer of the RECORD tile's and an attended transfer's question shows at once, before
// the service has the answer (YES disables the control, NO shows the call denied, DISMISS
// leaves consent required), then follows the save. A holder closed meanwhile does nothing.
TEST(CallRecording, AConsentAnswerShowsAtOnceThenFollowsTheSave) {
    struct Case {
        const char* name;
        Answer answer;
        Status atOnce;
        std::vector<bool> saved;
        int starts;
        Status end;
    };
    const Case cases[] = {
        {"yes", Answer::YES, Status::DISABLED, {true}, 1, Status::RECORDING},
        {"no", Answer::NO, Status::DENIED, {false}, 0, Status::DENIED},
        {"dismissed", Answer::DISMISS, Status::CONSENT_REQUIRED, {}, 0, Status::CONSENT_REQUIRED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWorld w;
        w.user.consent = true;
        w.bloc->add(ChangeRecordingStateEvent{Status::CONSENT_REQUIRED});
        w.bloc->applyConsentAnswer("sip-1", c.answer);
        EXPECT_EQ(w.status(), c.atOnce);
        w.settle();
        EXPECT_EQ(w.consent.saved, c.saved);
        EXPECT_EQ(w.requests.count(Kind::Start), c.starts);
        EXPECT_EQ(w.status(), c.end);
        EXPECT_EQ(w.calls.call->recordingConsent,
                  c.answer == Answer::DISMISS ? std::nullopt
                                              : std::optional<bool>(c.answer == Answer::YES));
    }
    {
        SCOPED_TRACE("closed");
        RecordingWorld w;
        w.user.consent = true;
        w.bloc->close();
        w.bloc->applyConsentAnswer("sip-1", Answer::YES);
        w.settle();
        EXPECT_TRUE(w.consent.saved.empty());
        EXPECT_TRUE(w.requests.sent.empty());
    }
}

// One rule of the user's recording rights gates the control: a start needs both the user's and
// the company's permission, whatever the company's consent setting; a consent answer is saved
// only when, besides, the company asks consent.
TEST(CallRecording, TheRecordingRightsGateStartsAndConsentSaves) {
    struct Row {
        bool user, company, consent;
        bool mayRecord, consentApplies;
    };
    const Row rows[] = {
        {false, false, false, false, false}, {false, false, true, false, false},
        {true, false, false, false, false},  {true, false, true, false, false},
        {false, true, false, false, false},  {false, true, true, false, false},
        {true, true, false, true, false},    {true, true, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("user ") + (row.user ? "may" : "may not") + ", company " +
                     (row.company ? "may" : "may not") + ", consent " +
                     (row.consent ? "asked" : "not asked"));
        RecordingWorld w;
        w.user.user = row.user;
        w.user.company = row.company;
        w.user.consent = row.consent;
        EXPECT_EQ(w.bloc->mayRecord(), row.mayRecord);
        EXPECT_EQ(w.bloc->consentApplies(), row.consentApplies);
        w.bloc->add(CallRecordingManualStartEvent{});
        w.settle();
        EXPECT_EQ(w.requests.count(Kind::Start), row.mayRecord ? 1 : 0);
        w.bloc->add(SaveCallConsentEvent{"sip-1", true});
        w.settle();
        EXPECT_EQ(w.consent.saved.size(), row.consentApplies ? 1u : 0u);
    }
}

// The feed's record read into the control's event.
TEST(CallRecording, TheFeedsRecordKeepsItsIdsTypeAndAnswer) {
    graphql::CallParticipantResult r;
    r.callId = "lumora-9";
    r.userCallDataId = "cdr-9";
    r.interactionId = "int-9";
    r.userId = "user-1";
    r.eventType = "blind";
    r.consentGranted = false;
    const auto e = participantCreatedEventOf(r);
    EXPECT_EQ(e.callId, "lumora-9");
    EXPECT_EQ(e.userCallDataId, "cdr-9");
    EXPECT_EQ(e.interactionId, "int-9");
    EXPECT_EQ(e.userId, "user-1");
    EXPECT_EQ(e.eventType, "blind");
    EXPECT_EQ(e.consentGranted, false);
    const auto empty = participantCreatedEventOf({});
    EXPECT_EQ(empty.callId, "");
    EXPECT_FALSE(empty.userId);
    EXPECT_FALSE(empty.consentGranted);
}

// The consent record names the call's first party: a contact by its record, an anonymous party
// (a dialled number that matched no contact, with the call layer's own id) by no record.
TEST(CallRecording, TheConsentRecordNamesTheFirstPartysContactRecordOnly) {
    struct Case {
        const char* name;
        callbloc::Json party;  // null: the call has no party
        std::optional<std::string> contactId;
        std::string contactName, contactNumber;
    };
    const Case cases[] = {
        {"contact",
         {{"id", "contact-9"},
          {"participantType", "Contact"},
          {"firstName", "Ada"},
          {"lastName", "Lovelace"},
          {"formattedPhoneNumber", "+49 151 12345678"}},
         "contact-9",
         "Ada Lovelace",
         "+49 151 12345678"},
        {"anonymous dialled number",
         {{"id", "0b7c5a7e-3f2d-4b8e-9a61-2c1d4e5f6a7b"},
          {"participantType", "Anonymous"},
          {"formattedPhoneNumber", "+1 555-010-0200"}},
         std::nullopt,
         "Unknown",
         "+1 555-010-0200"},
        {"no party", nullptr, std::nullopt, "Unknown", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callbloc::CallInfo call;
        call.lumoraCallId = "lumora-1";
        call.cdrCallId = "cdr-1";
        if (!c.party.is_null())
            call.participants = {c.party};
        const auto consent = consentRecordOf(call, true);
        EXPECT_EQ(std::tie(consent.contactId, consent.contactName, consent.contactNumber),
                  std::tie(c.contactId, c.contactName, c.contactNumber));
        // The call's own ids whatever its party; not a queue call.
        EXPECT_EQ(consent.callId + " " + consent.userCallDataId + " " + consent.interactionId,
                  "lumora-1 cdr-1 ");
        EXPECT_TRUE(consent.consentGranted);
    }
}

// The answer on the user's desk-phone call (known from the live feed alone): saved with the
// call's ids, told once the service has it (a failed save tells nothing), and a yes starts that
// call's recording by its platform id; no live softphone call or status is touched.
TEST(CallRecording, ADeskPhoneCallsAnswerIsSavedAndAYesRecordsThatCall) {
    struct Case {
        const char* name;
        bool granted;
        bool rights;
        std::optional<bool> saved;  // the service's answer to the save
        std::vector<std::string> toasts;
        bool started;
    };
    const Case cases[] = {
        {"yes", true, true, true, {"Consent received"}, true},
        {"no", false, true, true, {"Consent declined"}, false},
        {"yes, not saved", true, true, std::nullopt, {}, true},
        {"no recording rights", true, false, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        FakeCalls calls;
        FakeUser user;
        user.company = c.rights;
        FakeRequests requests{clock};
        FakeConsent consent{clock};
        std::vector<StartDeskphoneCallRecordingEvent> saves;
        std::vector<std::string> toasts;
        CallRecordingBloc::Ports ports{&calls, &user, &requests, &consent};
        ports.saveDeskPhoneConsent =
            [&](StartDeskphoneCallRecordingEvent e) -> QCoro::Task<std::optional<bool>> {
            saves.push_back(e);
            co_await delay(clock, 300ms);
            co_return c.saved;
        };
        ports.toast = [&](const std::string& text) { toasts.push_back(text); };
        CallRecordingBloc bloc(std::move(ports));
        bloc.add(StartDeskphoneCallRecordingEvent{"desk-1", "cdr-desk-1", std::nullopt, "k-9",
                                                  "+15550101", "Alice Archer", c.granted});
        clock.advance(1s);
        if (c.rights) {
            ASSERT_EQ(saves.size(), 1u);
            EXPECT_EQ(saves[0].callId, "desk-1");
            EXPECT_EQ(saves[0].cdrCallId, "cdr-desk-1");
            EXPECT_EQ(saves[0].contactName, "Alice Archer");
            EXPECT_EQ(saves[0].consentGranted, c.granted);
        } else {
            EXPECT_TRUE(saves.empty());
        }
        EXPECT_EQ(toasts, c.toasts);
        if (c.started)
            EXPECT_EQ(requests.sent, (std::vector<Sent>{{Kind::Start, "desk-1", ""}}));
        else
            EXPECT_TRUE(requests.sent.empty());
        EXPECT_TRUE(consent.saved.empty()) << "the softphone call's consent is not this one";
        EXPECT_TRUE(calls.started.empty());
        EXPECT_EQ(bloc.state().status, Status::NONE);
        bloc.close();
        clock.runOutTimers();
    }
}

}  // namespace
}  // namespace vennari::dial::recording_test
