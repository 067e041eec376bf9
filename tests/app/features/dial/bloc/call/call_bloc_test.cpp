// The call state holder over a call layer in memory: the state sequences of whole calls, the
// end of a call (once, also when both sides hang up together), several calls, placement
// guards, click-to-call, recording consent and the recording signal, and CRM links.
#include <gtest/gtest.h>

#include "app/utils/date_time_text.h"
#include "app/utils/phone_number_formatter.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using callbloc::CallState;
using sip::CallDirectionEnum;
using Kinds = std::vector<std::string>;

const auto OUT = CallDirectionEnum::OUTBOUND;
const auto IN = CallDirectionEnum::INBOUND;

// The parameters come in another order than the value they fill: the braces take code, text,
// reason, while a caller passes code, reason and then an optional text. cause(486, "Busy Here")
// therefore sets the reason and leaves the text empty. Keep the order in mind when adding rows,
// since both are strings and a swap still compiles.
sip::ErrorCause cause(int code, std::string reason, std::string text = "") {
    return {code, std::move(text), std::move(reason)};
}

// One step of a call and the states it must emit.
struct Step {
    // Becomes the trace label of the step, so a failing comparison inside a long row names the
    // step it belongs to.
    std::string what;
    // Takes the world as an argument because the tables are built before any world exists.
    // Whatever else a step needs must be captured by value, as the helpers below do.
    std::function<void(CallBlocWorld&)> act;
    // Compared with the full list of states the step emitted. An empty list is a check as well:
    // the step must emit nothing.
    Kinds expect;
};
// The rows fill this as an aggregate, so a list left out at the end of a row is empty. The three
// lists are compared after the last step whatever the row wrote, which means a row that leaves out
// the analytics events states that none may be tracked.
struct Sequence {
    std::string name;
    // Run in order in one world, so a step relies on what the earlier ones left behind: a
    // confirmation in a row needs the new session before it.
    std::vector<Step> steps;
    std::vector<std::string> actions;   // what the call layer was asked, in order
    std::vector<std::string> failures;  // the failed-call toasts
    std::vector<std::string> tracked;   // the analytics events
};

Step newCall(CallDirectionEnum d, Kinds expect) {
    // The call id and the party's number are fixed, which makes each table row the story of one
    // call, c1. The later helpers use the same id, so they work only after this step. The
    // direction is captured by value because the step outlives this function's parameters.
    return {"new session", [d](CallBlocWorld& w) { w.layer.newCall("c1", d, "+15551230001"); },
            std::move(expect)};
}
Step event(CallStateEnum type, Kinds expect) {
    // Reports a state for c1 and lets the call stay in the call layer's table; the tests that end
    // a call with such a report remove it in a line of their own. The label comes from the state
    // type, so the trace reads like the report.
    return {sip::toString(type), [type](CallBlocWorld& w) { w.layer.step("c1", type); },
            std::move(expect)};
}
Step end(CallStateEnum type, Kinds expect, std::optional<sip::ErrorCause> c = std::nullopt) {
    // Ends c1 with either type: ENDED for a call that ran its course, FAILED for one that did not,
    // the latter usually with a cause. Without a cause the optional stays empty, which is a case
    // of its own and not the same as a cause with code 0.
    return {"end " + sip::toString(type),
            [type, c](CallBlocWorld& w) { w.layer.end("c1", type, c); }, std::move(expect)};
}
template <class E>
Step user(std::string what, E e, Kinds expect) {
    // A template, since the events have no common type here that a step could store. The event is
    // copied into the step and added from that copy, so a step does not depend on the expression
    // that built it.
    return {std::move(what), [e](CallBlocWorld& w) { w.bloc->add(e); }, std::move(expect)};
}
Step later(std::chrono::microseconds d) {
    // Lets timers run and expects no state from them. The held-and-resumed row puts one second
    // between holding and resuming, the same span in which the placement guards test sees a hold
    // dropped.
    return {"time passes", [d](CallBlocWorld& w) { w.clock.advance(d); }, {}};
}

// The lists with one entry demand exactly one state per step. A state emitted twice for one report
// fails the comparison just as a state of another kind does.
const Kinds connecting = {"CallConnectingState"};
const Kinds accepted = {"CallAcceptedState"};
const Kinds confirmed = {"CallConfirmedState"};
const Kinds connected = {"CallConnectedState"};
// Both states come from the one step that ends the call, with no time passing between them. This
// differs from a placement that the call layer refuses, where the initial state follows 100 ms
// after the failed one.
const Kinds resetThenInitial = {"CallResetState", "CallInitialState"};
// A failed end differs from a normal one in its first state only; both leave the screen in the
// initial state, ready for the next call.
const Kinds failedThenInitial = {"CallFailedState", "CallInitialState"};

TEST(CallBlocSequences, EachCallGoesThroughTheExpectedStates) {
    // Several user steps expect no state at all: dialling, accepting, hanging up and muting only
    // ask the call layer, and the screen moves when its report comes back. Holding, resuming and
    // declining do emit at once. A mute before the call is answered stays a connecting state,
    // while the same report on a confirmed call gives a connected one.
    const std::vector<Sequence> table = {
        {"outgoing, answered, ended by the far end",
         {user("dial", callbloc::OnMakeCallEvent{{{"number", "+15551230001"}}}, {}),
          newCall(OUT, connecting), event(CallStateEnum::PROGRESS, connecting),
          event(CallStateEnum::ACCEPTED, accepted), event(CallStateEnum::CONFIRMED, confirmed),
          end(CallStateEnum::ENDED, resetThenInitial)},
         {},
         {}},
        {"incoming, answered and ended by the user",
         {newCall(IN, connecting), user("accept", callbloc::OnAcceptCallEvent{"c1"}, {}),
          event(CallStateEnum::ACCEPTED, accepted), event(CallStateEnum::CONFIRMED, confirmed),
          user("hang up", callbloc::OnHangupCallEvent{"c1", "dial.inCallEndButton"}, {}),
          end(CallStateEnum::ENDED, resetThenInitial)},
         {"answer c1", "hangup c1"},
         {},
         {"track Click Hangup"}},
        {"held and resumed",
         {newCall(IN, connecting), event(CallStateEnum::ACCEPTED, accepted),
          event(CallStateEnum::CONFIRMED, confirmed),
          // The screen redraws at once, then follows the session.
          user("hold", callbloc::OnHoldCallEvent{"c1"}, confirmed),
          event(CallStateEnum::HOLD, connected), later(1s),
          user("resume", callbloc::OnUnholdCallEvent{"c1"}, connected),
          event(CallStateEnum::UNHOLD, connected), end(CallStateEnum::ENDED, resetThenInitial)},
         {"hold c1", "unhold c1"},
         {}},
        {"muted and unmuted",
         {newCall(OUT, connecting), event(CallStateEnum::CONFIRMED, confirmed),
          user("mute", callbloc::OnMuteCallEvent{"c1"}, {}), event(CallStateEnum::MUTED, connected),
          user("unmute", callbloc::OnUnmuteCallEvent{"c1"}, {}),
          event(CallStateEnum::UNMUTED, connected)},
         {"mute c1", "unmute c1"},
         {}},
        {"muted while still ringing out keeps the connecting screen",
         {newCall(OUT, connecting), event(CallStateEnum::MUTED, connecting)},
         {},
         {}},
        {"refused by the far end",
         {newCall(OUT, connecting), event(CallStateEnum::PROGRESS, connecting),
          end(CallStateEnum::FAILED, failedThenInitial, cause(486, "Busy Here"))},
         {},
         {"Call Failed: SIP: 486 Busy Here"}},
        {"no microphone for an outgoing call",
         {newCall(OUT, connecting),
          end(CallStateEnum::FAILED, failedThenInitial,
              cause(500, "User Denied Media Access", "User Denied Media Access"))},
         {},
         {std::string("Call Failed: ") + callbloc::CallBloc::kNoMicrophone}},
        {"no microphone as an incoming call is answered: the user is told too",
         {newCall(IN, connecting), user("accept", callbloc::OnAcceptCallEvent{"c1"}, {}),
          end(CallStateEnum::FAILED, failedThenInitial,
              cause(480, "User Denied Media Access", "User Denied Media Access"))},
         {"answer c1"},
         {std::string("Call Failed: ") + callbloc::CallBloc::kNoMicrophone}},
        {"declined by the user while ringing",
         {newCall(IN, connecting),
          user("decline", callbloc::OnDeclineCallEvent{"c1"}, {"CallInitialState"}),
          end(CallStateEnum::FAILED, failedThenInitial, cause(487, "Request Terminated"))},
         {"hangup c1 603"},
         {}},
        {"ended by the user while ringing out",
         {newCall(OUT, connecting),
          user("hang up", callbloc::OnHangupCallEvent{"c1", "dial.connectingEndButton"}, {}),
          end(CallStateEnum::FAILED, failedThenInitial, cause(487, "Request Terminated"))},
         {"hangup c1"},
         {},
         {"track Click Hangup"}},
        {"a repeated progress report changes nothing",
         {newCall(OUT, connecting), event(CallStateEnum::PROGRESS, connecting),
          event(CallStateEnum::PROGRESS, {})},
         {},
         {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A new world per row keeps calls, recorded requests and the clock of one row out of the
        // next.
        CallBlocWorld w;
        for (const auto& step : row.steps) {
            SCOPED_TRACE(step.what);
            step.act(w);
            // take() hands over the states since the last take and empties the list. Comparing
            // after each step pins a state to the step that caused it: one that comes a step early
            // or late fails, even if the whole sequence would still read the same.
            EXPECT_EQ(w.take(), step.expect);
        }
        // These lists gather over the whole row and are compared in full and in order. A request
        // sent twice to the call layer or a toast too many fails the row although the states were
        // right. In the two rows where the user declines or hangs up while ringing, the end has
        // the cause 487 and still no toast is expected.
        EXPECT_EQ(w.layer.actions, row.actions);
        EXPECT_EQ(w.app.failures, row.failures);
        EXPECT_EQ(w.tracked, row.tracked);
    }
}

TEST(CallBlocSequences, InCallStatesShowTheCallAndItsParty) {
    CallBlocWorld w;
    w.layer.newCall("c1", IN, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    // A reference to the holder's current state, taken after both steps, so it shows the confirmed
    // call.
    const auto& s = w.bloc->state();
    // The kind is coarser than the call layer's report, which the state holds separately: hold,
    // unhold and mute on a confirmed call share the kind Connected. Both are checked here, because
    // a screen that needs to tell them apart has to read the report.
    ASSERT_EQ(s.kind, CallState::Kind::Confirmed);
    // Stops the test here when no call is present, since the next lines read through it.
    ASSERT_TRUE(s.call);
    EXPECT_EQ(s.call->id, "c1");
    EXPECT_TRUE(s.call->isConfirmed);
    EXPECT_EQ(s.callState, CallStateEnum::CONFIRMED);
    EXPECT_EQ(s.participantJson.value("number", ""), "+15551230001");
    ASSERT_EQ(s.calls.size(), 1u);
}

TEST(CallBlocStates, EqualityFollowsTheTimestampExceptForNameSearches) {
    CallInfo call;
    call.id = "c1";
    const WallTime t(std::chrono::seconds(100));
    // The values below are equal in content: same kind, call, list of calls and report. Only the
    // last argument, the timestamp, differs between them.
    auto a = CallState::inCall(CallState::Kind::Connected, Json::object(), {}, call, {call},
                               CallStateEnum::CONFIRMED, t);
    // One microsecond later than the first, the smallest step written here. It must be enough to
    // make the two states unequal, since nothing else in them differs.
    auto b = CallState::inCall(CallState::Kind::Connected, Json::object(), {}, call, {call},
                               CallStateEnum::CONFIRMED, t + 1us);
    EXPECT_NE(a, b);
    EXPECT_NE(a, a.copyWith(t + 1us));
    // A name search compares by its name: two states built by separate calls with the same name
    // are equal, and another name makes them differ. No timestamp is passed in, unlike for the
    // in-call states above.
    EXPECT_EQ(CallState::contactNameSearched("Ada"), CallState::contactNameSearched("Ada"));
    EXPECT_NE(CallState::contactNameSearched("Ada"), CallState::contactNameSearched("Bob"));

    // Re-emissions are new values even while the clock stands still.
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    // Drops the states of the setup, so the comparison below sees the two redraws alone.
    w.take();
    w.bloc->add(callbloc::CallUpdateCampaignInfoEvent{});
    w.bloc->add(callbloc::CallUpdateCampaignInfoEvent{});
    EXPECT_EQ(w.take(), Kinds({"CallConfirmedState", "CallConfirmedState"}));
}

// ---- the end of a call ----------------------------------------------------------------------

TEST(CallBlocEnd, BothSidesHangingUpAtOnceEndTheCallOnce) {
    struct Row {
        std::string name;
        std::vector<CallStateEnum> reports;  // what the call layer publishes for the one end
    };
    const std::vector<Row> table = {
        {"ended twice", {CallStateEnum::ENDED, CallStateEnum::ENDED}},
        {"ended, then failed", {CallStateEnum::ENDED, CallStateEnum::FAILED}},
        {"failed, then ended", {CallStateEnum::FAILED, CallStateEnum::ENDED}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // The fourth argument is the record id. The post-call work depends on it, as the test of a
        // call without one shows, so a call made without it here would save nothing and the count
        // of one would fail for another reason.
        w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        // The local hang-up comes before the reports and its own states are dropped by the take
        // that follows. What is compared later is the effect of the two end reports alone.
        w.bloc->add(callbloc::OnHangupCallEvent{"c1", "dial.inCallEndButton"});
        w.take();
        // The local hang-up and the far end's BYE cross: both are reported before the call
        // leaves the table.
        for (auto type : row.reports)
            w.layer.step("c1", type);
        // Removal comes after both reports. A holder that relied on the call being gone to spot
        // the second report would still find the call in the table at that moment and end it
        // twice.
        w.layer.removeCall("c1");
        // Longer than the 400 ms after which the after-call prompt appears, so a second prompt
        // started by the second report would have shown up by the time the ratings are counted.
        w.clock.advance(1s);

        // The first report decides how the call ended and the second is dropped. With ENDED first
        // the screen resets and the post-call work runs; with FAILED first the screen shows a
        // failed call and no details page, prompt or saved insights follow, even though an ENDED
        // comes after it.
        const bool endedFirst = row.reports.front() == CallStateEnum::ENDED;
        EXPECT_EQ(w.take(), endedFirst ? resetThenInitial : failedThenInitial);
        // The details page and the prompt come once for the one end.
        EXPECT_EQ(w.screens.detailsOpened.size(), endedFirst ? 1u : 0u);
        // Exactly one and not at least one: the count would be two if the second report started
        // the prompt again.
        EXPECT_EQ(w.screens.ratings.size(), endedFirst ? 1u : 0u);
        if (endedFirst) {
            ASSERT_EQ(w.saver.saved.size(), 1u);
            EXPECT_EQ(w.saver.saved[0].cdrCallId, "cdr-1");
            // The call was not recorded, so its record id is marked as unrecorded. The two signals
            // are the one sent while the call was shown and the one for an end without a
            // recording.
            EXPECT_EQ(w.registry.marks, std::vector<std::string>({"unrecorded cdr-1"}));
            EXPECT_EQ(w.signalLog.words(),
                      std::vector<std::string>({"recording_not_started", "ended_not_recorded"}));
        } else {
            EXPECT_TRUE(w.saver.saved.empty());
        }
        // No toast in any of the three orders, the two with a FAILED report included. That report
        // has no cause here and follows a hang-up by the user.
        EXPECT_TRUE(w.app.failures.empty());
    }
}

TEST(CallBlocEnd, PostCallWorkRecordsWhetherTheCallWasRecorded) {
    struct Row {
        std::string name;
        bool isRecorded;
        // Three values matter: empty means no answer to a consent question, and only an explicit
        // false turns a recorded call into an unrecorded one. The first row has the recorded flag
        // and no answer and still counts as recorded.
        std::optional<bool> consent;
        bool recorded;
        std::string mark;
        std::string lastSignal;
    };
    const std::vector<Row> table = {
        {"recorded", true, std::nullopt, true, "started cdr-1", "recording_started"},
        {"not recorded", false, std::nullopt, false, "unrecorded cdr-1", "ended_not_recorded"},
        {"recorded, but the far end refused consent", true, false, false, "unrecorded cdr-1",
         "ended_not_recorded"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        // Written straight into the call layer's entry, without a recording event. It has to stand
        // before the end, because the end's work reads the flag and the consent from the call.
        w.layer.get("c1").isRecorded = row.isRecorded;
        w.layer.get("c1").recordingConsent = row.consent;
        w.layer.end("c1");
        ASSERT_EQ(w.saver.saved.size(), 1u);
        const auto& saved = w.saver.saved[0];
        EXPECT_EQ(saved.recorded, row.recorded);
        EXPECT_EQ(saved.userId, "user-1");
        EXPECT_EQ(saved.contactId, "contact-c1");
        EXPECT_EQ(saved.phoneNumber, "+15551230001");
        EXPECT_EQ(w.registry.marks, std::vector<std::string>({row.mark}));
        // Stops before back() is called on an empty list.
        ASSERT_FALSE(w.signalLog.sent.empty());
        // Only the last signal is compared: an earlier one may have been sent when the confirmed
        // call was shown. In the recorded row no start event was added, so the end itself must
        // send the start signal that was still owed.
        EXPECT_EQ(w.signalLog.sent.back().word, row.lastSignal);
        EXPECT_EQ(w.signalLog.sent.back().callId, "lumora-c1");
        EXPECT_EQ(w.signalLog.sent.back().cdrCallId, "cdr-1");
    }
}

TEST(CallBlocEnd, ACallWithoutRecordIdOnlyResetsTheScreen) {
    CallBlocWorld w;
    w.layer.newCall("c1", IN, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.take();
    // With no record id there is nothing to file the insights or the recording mark under. Both
    // are skipped, yet the screen must still go through reset and initial, or it would stay on a
    // call that is gone.
    w.layer.end("c1");
    EXPECT_EQ(w.take(), resetThenInitial);
    EXPECT_TRUE(w.saver.saved.empty());
    EXPECT_TRUE(w.registry.marks.empty());
}

// The user's own record of the live-call feed for call c1, with the call-data fields given.
Json ownFeedRecord(const Json& callData, const Json& extra = Json::object()) {
    // The user id and the call id are what tie the record to the signed-in user and to c1. The
    // call id uses the platform's form, "lumora-" followed by the session id, and not the bare
    // session id.
    Json record = {{"eventType", "call_resolved"}, {"userId", "user-1"}, {"callId", "lumora-c1"}};
    record["callData"] = callData;
    // Set after the given fields are copied in, so a call id among them would be replaced. The id
    // thus agrees inside and outside the call data.
    record["callData"]["callId"] = "lumora-c1";
    // The extra fields go to the top level and are written last, so they can add a field such as
    // the manager's id and also replace one of the fields set above.
    for (const auto& [key, value] : extra.items())
        record[key] = value;
    return record;
}

// An answered outgoing call c1 with record id cdr-1 whose session ran `length` (none: no end).
void answeredCall(CallBlocWorld& w, std::optional<std::chrono::seconds> length = 65s) {
    w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    auto& c = w.layer.get("c1");
    const auto now = w.clock.now();
    // Five seconds before the session start at the default length, 70 s against 65 s back. The two
    // moments differ, so a test can tell whether a time in the result came from the start of the
    // connection or from the answer.
    c.connectingAt = now - 70s;
    // With a length both ends of the session are set and the duration is exact, 65 s by default.
    // With none, neither is written here, and the tests expect null for the durations.
    if (length) {
        c.sessionStart = now - *length;
        c.sessionEnd = now;
    }
}

std::string iso(WallTime t) {
    return toIso8601String(t);
}

// A recording started during the call (by the RECORD control or automatically) reports itself
// only through its event; the call, the record the details page gets and the post-call work must
// then all hold the call as recorded.
TEST(CallBlocEnd, ARecordingStartedDuringTheCallMakesItARecordedCall) {
    // The recording duration is the length of the whole session, 65.0 s, although the recording
    // was started by an event some way into the call. An unrecorded call has 0.0, not null; null
    // is for a session without an end.
    struct Row {
        std::string name;
        bool started;
        bool recorded;
        double recordingSeconds;
        std::vector<std::string> marks;  // marked when the recording starts, and after the call
    };
    const std::vector<Row> table = {
        {"recording started from the call screen",
         true,
         true,
         65.0,
         {"started cdr-1", "started cdr-1"}},
        {"never recorded", false, false, 0.0, {"unrecorded cdr-1"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        answeredCall(w);
        // Makes sure the event below is what sets the flag. If the call began as recorded, the
        // first row would pass without the event doing anything.
        EXPECT_FALSE(w.layer.get("c1").isRecorded);
        if (row.started)
            w.bloc->add(callbloc::CallRecordingStartedEvent{"c1"});
        // Checked before the call ends: the event must write the flag into the call layer's entry
        // at once, since the details page, the saved insights and the mark are all built from it
        // later.
        EXPECT_EQ(w.layer.get("c1").isRecorded, row.recorded);
        w.layer.end("c1");
        ASSERT_EQ(w.screens.detailsOpened.size(), 1u);
        const Json& d = w.screens.detailsOpened[0]["call_data"];
        EXPECT_EQ(d["isRecorded"], row.recorded);
        EXPECT_EQ(d["recordingDuration"], row.recordingSeconds);
        ASSERT_EQ(w.saver.saved.size(), 1u);
        EXPECT_EQ(w.saver.saved[0].recorded, row.recorded);
        // A started recording is marked twice under the same record id, at the start and again by
        // the post-call work. The mark must therefore bear being set again.
        EXPECT_EQ(w.registry.marks, row.marks);
    }
}

TEST(CallBlocEnd, TheHistoryRecordOfTheCallDetailsComesFromTheFeedRecordElseTheCall) {
    struct Row {
        std::string name;
        // Empty for a call the live feed said nothing about. It is pushed before the end, because
        // the end builds the details from whatever feed record is known by then.
        std::optional<Json> feed;  // the user's own live-feed record before the end
        bool sessionEnded;
        // The lambda gets the feed record as the holder parsed it, or null when there was none,
        // and the call as it was before the end. Times are compared with these parsed values and
        // not with the texts pushed in, so the row does not depend on how a time is written.
        std::function<void(const Json& data, const LiveFeed* feed, const CallInfo& call)> check;
    };
    const std::vector<Row> table = {
        {"no feed record", std::nullopt, true,
         [](const Json& d, const LiveFeed*, const CallInfo& call) {
             // Without a feed record the call itself supplies the times: creation is the moment it
             // began connecting, 70 s back, and the answer is the start of the session, 65 s back.
             EXPECT_EQ(d["createdAt"], iso(*call.connectingAt));
             EXPECT_EQ(d["typeName"], "internal");
             EXPECT_EQ(d["recordingDuration"], 65.0);
             EXPECT_EQ(d["duration"], 65);
             EXPECT_EQ(d["answeredAt"], iso(*call.sessionStart));
             // The party is a contact: an external call goes out with the caller id.
             EXPECT_EQ(d["callerPhoneNumber"], "+15550009999");
             EXPECT_EQ(d["queueName"], "Support");
             // A call without an interaction gets an empty text, while the device fields are null
             // when unknown. A reader of the details has to handle both forms of absence.
             EXPECT_EQ(d["interactionId"], "");
             EXPECT_EQ(d["queueNumber"], "+15551230001");
             EXPECT_TRUE(d["deviceType"].is_null());
             EXPECT_TRUE(d["phoneType"].is_null());
         }},
        {"a feed record, the session without an end",
         ownFeedRecord({{"callScope", "external"},
                        {"createdOn", "2026-12-17T06:00:00Z"},
                        {"answeredOn", "2026-12-17T06:00:05Z"},
                        {"interactionId", "int-7"},
                        {"queueName", "Sales"},
                        {"interactionRoutingPhoneNumber", "+15557654321"}},
                       {{"device", {{"type", "DESK_PHONE"}, {"phoneType", "Yealink"}}}}),
         false,
         [](const Json& d, const LiveFeed* feed, const CallInfo&) {
             // With a feed record its values win over those of the call: the queue is the feed's
             // although the call names another, and the scope is the feed's too.
             EXPECT_EQ(d["createdAt"], iso(feed->createdAt));
             EXPECT_EQ(d["typeName"], "external");
             // The session has no end, so no length can be worked out and both durations are null.
             // This holds even though the call is marked as recorded.
             EXPECT_TRUE(d["recordingDuration"].is_null());
             EXPECT_TRUE(d["duration"].is_null());
             EXPECT_EQ(d["answeredAt"], iso(feed->answeredAt));
             EXPECT_EQ(d["callerPhoneNumber"], "+15550009999");
             EXPECT_EQ(d["queueName"], "Sales");
             EXPECT_EQ(d["interactionId"], "int-7");
             // Read through right below, so an empty queue number must stop the check first. The
             // number is compared in the form the parser gave it.
             ASSERT_TRUE(feed->queueNumber);
             EXPECT_EQ(d["queueNumber"], *feed->queueNumber);
             EXPECT_EQ(d["deviceType"], "DESK_PHONE");
             EXPECT_EQ(d["phoneType"], "Yealink");
         }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // The three tests that push feed records start the holder first. A record pushed into a
        // world that was not started is not covered here.
        w.start();
        // std::optional(65s) makes both branches the same type. The empty one also replaces the
        // helper's default of 65 s, which leaving out the argument would not do.
        answeredCall(w, row.sessionEnded ? std::optional(65s) : std::nullopt);
        auto& c = w.layer.get("c1");
        c.isRecorded = true;
        c.recordingConsent = true;
        c.queueName = "Support";
        if (row.feed)
            w.feed(*row.feed);
        // A copy, because c refers to the call layer's entry and the next line ends the call and
        // takes that entry away. Reading c in the checks below would read an object that no longer
        // exists.
        const auto call = c;
        w.layer.end("c1");

        ASSERT_EQ(w.screens.detailsOpened.size(), 1u);
        const auto& args = w.screens.detailsOpened[0];
        const Json& d = args["call_data"];
        EXPECT_EQ(d["callId"], "lumora-c1");
        EXPECT_EQ(d["id"], "cdr-1");
        EXPECT_EQ(d["direction"], "OUTBOUND");
        EXPECT_EQ(d["isRecorded"], true);
        EXPECT_EQ(d["status"], "COMPLETED");
        EXPECT_EQ(d["callerName"], "Grace Hopper");
        EXPECT_EQ(d["calleeName"], "Ada Lovelace");
        EXPECT_EQ(d["calleePhoneNumber"], "+15551230001");
        EXPECT_EQ(d["contactId"], "contact-c1");
        EXPECT_EQ(d["contactName"], "Ada Lovelace");
        EXPECT_EQ(d["contactMapping"],
                  Json({{"contactId", "contact-c1"}, {"contactName", "Ada Lovelace"}}));
        EXPECT_EQ(d["userId"], "user-1");
        EXPECT_EQ(d["consentGranted"], true);
        const auto& feed = w.bloc->currentLiveFeed();
        // The feed record is still there after the end, since it is read here for the comparison.
        // The pointer is null when no record was pushed, which the first row's check never reads.
        row.check(d, feed ? &*feed : nullptr, call);
        // The INVITE named a queue; the interaction id names the page only when the feed record
        // has one.
        EXPECT_EQ(args["isQueueCall"], true);
        // The key itself must be absent without a feed record. An empty id would be a different
        // result, as the page arguments would then name an interaction that is not there.
        EXPECT_EQ(args.contains("id"), row.feed.has_value());
        if (row.feed) {
            EXPECT_EQ(args["id"], "int-7");
        }
    }
}

TEST(CallBlocEnd, TheCallerNumberFollowsWhetherTheCallWasExternal) {
    struct Row {
        std::string name;
        // The feed's scope decides when there is one, and the party's type only when there is
        // none. The second row shows the order: the party is a contact, the feed says internal,
        // and the result is the extension 204.
        std::optional<std::string> feedScope;  // none: no feed record
        std::string participantType;
        CallDirectionEnum direction;
        // The caller id is used when the call was both external and outgoing; the three other
        // cases give the user's own extension. An incoming call gives the extension even when the
        // feed calls it external.
        std::string callerNumber;
    };
    const std::vector<Row> table = {
        {"feed says external", "external", "Teammate", OUT, "+15550009999"},
        {"feed says internal, the party a contact", "internal", "Contact", OUT, "204"},
        {"no feed, the party a contact", std::nullopt, "Contact", OUT, "+15550009999"},
        {"no feed, the party a teammate", std::nullopt, "Teammate", OUT, "204"},
        {"external, but incoming", "external", "Contact", IN, "204"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.start();
        w.layer.newCall("c1", row.direction, "+15551230001", "cdr-1");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        // Changed after the confirmation, directly on the call layer's entry. It takes effect
        // because the details are built from the party as it is when the call ends.
        w.layer.get("c1").participants[0]["participantType"] = row.participantType;
        if (row.feedScope)
            w.feed(ownFeedRecord({{"callScope", *row.feedScope}}));
        w.layer.end("c1");
        ASSERT_EQ(w.screens.detailsOpened.size(), 1u);
        EXPECT_EQ(w.screens.detailsOpened[0]["call_data"]["callerPhoneNumber"], row.callerNumber);
        // No queue name was set on these calls, in contrast to the test of the history record, so
        // the page must not open as that of a queue call.
        EXPECT_EQ(w.screens.detailsOpened[0]["isQueueCall"], false);
    }
}

TEST(CallBlocEnd, TheContactNameAndIdPreferTheMatchedContact) {
    CallBlocWorld w;
    answeredCall(w);
    Contact contact;
    contact.id = "crm-9";
    contact.firstName = "Augusta";
    // The last name is left empty on purpose of the comparison below: the shown name must be the
    // first name alone, with no space after it.
    contact.entity = "Lead";
    // The party of the call already has the id contact-c1. Both the details page and the saved
    // insights must prefer the matched contact's id over it, or the two would file one call under
    // different contacts.
    w.layer.get("c1").contact = contact;
    w.layer.end("c1");
    ASSERT_EQ(w.screens.detailsOpened.size(), 1u);
    const Json& d = w.screens.detailsOpened[0]["call_data"];
    // The participant's own id is no data id: the matched contact's id comes first.
    EXPECT_EQ(d["contactId"], "crm-9");
    EXPECT_EQ(d["contactName"], "Augusta");
    ASSERT_EQ(w.saver.saved.size(), 1u);
    EXPECT_EQ(w.saver.saved[0].contactId, "crm-9");
}

TEST(CallBlocEnd, TheSidePanelKeepsTheSummaryAndTheCallDetailsAreNotOpened) {
    struct Row {
        std::string name;
        bool panelVisible;
        bool recorded;
        size_t opened;
        // The permission to edit the details is granted by record id, and only in the row where a
        // recorded call opens its details page. Neither an unrecorded call nor one summed up in
        // the side panel gets it.
        std::vector<std::string> grants;
    };
    const std::vector<Row> table = {
        {"panel hidden, recorded", false, true, 1, {"cdr-1"}},
        {"panel hidden, not recorded", false, false, 1, {}},
        {"panel visible, recorded", true, true, 0, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // Read when the call ends, so it has to be set before that; its value while the call runs
        // plays no part in these rows.
        w.screens.panelVisible = row.panelVisible;
        answeredCall(w);
        w.layer.get("c1").isRecorded = row.recorded;
        w.layer.end("c1");
        EXPECT_EQ(w.screens.detailsOpened.size(), row.opened);
        EXPECT_EQ(w.registry.detailsEditGrants, row.grants);
        // The prompt follows either way.
        w.clock.advance(400ms);
        EXPECT_EQ(w.screens.ratings.size(), 1u);
    }
}

TEST(CallBlocEnd, TheAfterCallPromptIsTheNotesPanelOrTheRatingOrNothing) {
    struct Row {
        std::string name;
        // The notes panel appears when CRM contacts are restricted, whatever the other two
        // settings say, or else when notes are kept in the softphone and notes with categories are
        // switched on. The location is compared without regard to case: "SoftPhone" and
        // "softphone" both count.
        bool crmRestricted;
        std::string notesLocation;
        bool notesAndCategories;
        // Three cases: no feed record, a record with an empty manager id, which counts as a call
        // without a manager, and a record with an id, which suppresses both the notes panel and
        // the rating.
        std::optional<std::string> managerId;  // of the feed record; none: no record
        std::string outcome;                   // "notes", "rating" or "none"
    };
    const std::vector<Row> table = {
        {"notes in the softphone", false, "SoftPhone", true, std::nullopt, "notes"},
        {"CRM contacts restricted", true, "crm", false, std::nullopt, "notes"},
        {"notes location elsewhere", false, "crm", true, std::nullopt, "rating"},
        {"notes and categories off", false, "softphone", false, std::nullopt, "rating"},
        {"feed record without a manager", false, "softphone", true, "", "notes"},
        {"a supervised call", false, "softphone", true, "manager-3", "none"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.start();
        w.user.crmRestricted = row.crmRestricted;
        w.user.notesLocation = row.notesLocation;
        w.user.notesAndCategories = row.notesAndCategories;
        answeredCall(w);
        w.layer.get("c1").isRecorded = true;
        if (row.managerId)
            w.feed(ownFeedRecord({{"callScope", "external"}}, {{"managerId", *row.managerId}}));
        w.layer.end("c1");
        // One millisecond short of the delay. Nothing may have appeared yet, and the single
        // millisecond added further down must bring the prompt, which pins the delay to exactly
        // 400 ms.
        w.clock.advance(399ms);
        EXPECT_TRUE(w.screens.notes.empty());
        EXPECT_TRUE(w.screens.ratings.empty());
        // A new call meanwhile does not cancel the prompt of the one that ended.
        w.layer.newCall("c2", IN, "+15551230002");
        w.clock.advance(1ms);
        // Compared by count for both prompts, so a row also proves that the other one stayed away.
        // For the supervised call both counts must be zero.
        EXPECT_EQ(w.screens.notes.size(), row.outcome == "notes" ? 1u : 0u);
        EXPECT_EQ(w.screens.ratings.size(), row.outcome == "rating" ? 1u : 0u);
        if (row.outcome == "notes") {
            // The panel gets both ids of the call that ended, c1, although c2 is the current call
            // by now. Prompt data read from the current call at this late moment would belong to
            // the wrong one.
            const auto& n = w.screens.notes[0];
            EXPECT_EQ(n.lumoraCallId, "lumora-c1");
            EXPECT_EQ(n.cdrCallId, "cdr-1");
            EXPECT_EQ(n.contactId, "contact-c1");
            EXPECT_EQ(n.phoneNumber, "+15551230001");
            EXPECT_TRUE(n.isRecording);
        }
        if (row.outcome == "rating") {
            const auto& r = w.screens.ratings[0];
            EXPECT_EQ(r.callId, "lumora-c1");
            EXPECT_EQ(r.callDurationSec, 65);
            ASSERT_TRUE(r.rating);
            // The rating is handed over as JSON text, so it is parsed before its fields are looked
            // at. Its duration of 65 s is the session length that answeredCall wrote.
            const auto rating = Json::parse(*r.rating);
            EXPECT_EQ(rating["callId"], "lumora-c1");
            EXPECT_EQ(rating["userDataCallId"], "cdr-1");
            EXPECT_EQ(rating["userId"], "user-1");
            EXPECT_EQ(rating["platform"], "Windows");
            EXPECT_EQ(rating["appVersion"], "4.2.0 (17)");
            EXPECT_EQ(rating["callDurationSec"], 65);
        }
    }
}

TEST(CallBlocEnd, ARatingRecordIsOneRecordUnderBothIds) {
    CallBlocWorld w;
    // The ids are trimmed before use: " A " is found under "A" below.
    w.bloc->initializeCallRating(" A ", "B");
    // Starting a rating again with one id known and the other empty must keep the first record.
    // Its second id, B, may not be wiped by the empty text.
    w.bloc->initializeCallRating("A", "");
    // Without either id there is nothing to file a record under, so none may be made; the look-up
    // of the empty id below confirms that.
    w.bloc->initializeCallRating("", "");
    const auto a = w.bloc->getCallRatingByCallId("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->callId, "A");
    EXPECT_EQ(a->userDataCallId, "B");
    // Both ids lead to an equal record. A second record under the other id would split a call's
    // rating in two, one with the duration and one without.
    EXPECT_EQ(w.bloc->getCallRatingByCallId("B"), a);
    EXPECT_FALSE(w.bloc->getCallRatingByCallId(""));

    // Found under the CDR id alone, it gains the platform id; without seconds the duration
    // stays unset.
    w.bloc->finalizeCallRating("", std::nullopt, "B");
    EXPECT_FALSE(w.bloc->getCallRatingByCallId("A")->callDurationSec);
    // The record is found under B, and its platform id changes from A to C. It gains the duration
    // of 12 s at the same time, and it must be readable under the new id right away.
    w.bloc->finalizeCallRating("C", 12, "B");
    ASSERT_TRUE(w.bloc->getCallRatingByCallId("C"));
    EXPECT_EQ(w.bloc->getCallRatingByCallId("C")->callDurationSec, 12);
    EXPECT_EQ(w.bloc->getCallRatingByCallId("B")->callId, "C");
    // An unchanged creation time shows that the record was updated and not replaced by a new one.
    EXPECT_EQ(w.bloc->getCallRatingByCallId("B")->createdAt, a->createdAt);
}

TEST(CallBlocEnd, TheCampaignAndTheOngoingFeedCallAreForgottenAtTheEnd) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.layer.newCall("c2", IN, "+15551230002", "cdr-2");
    w.layer.step("c2", CallStateEnum::CONFIRMED);
    // Set on the second call only, after its confirmation. The end has to clear both the id and
    // the name.
    w.layer.get("c2").campaignId = "42";
    w.layer.get("c2").campaignName = "Spring";
    // Forgets the campaign changes of the setup, so the list below holds nothing but what the end
    // does.
    w.layer.campaignsSet.clear();

    // One of two ends: only its own ongoing feed call is forgotten.
    w.layer.step("c2", CallStateEnum::ENDED);
    EXPECT_EQ(w.layer.campaignsSet, std::vector<std::string>({"c2 none none"}));
    EXPECT_FALSE(w.layer.get("c2").campaignId);
    w.layer.removeCall("c2");
    // The reset names the platform id of the ended call, because c1 is still up and its feed call
    // has to survive. The last end uses a reset that names no call.
    EXPECT_EQ(w.liveFeedResets, std::vector<std::string>({"lumora-c2"}));
    // The details page waits for the last call. c2 has a record id and would have opened its page
    // if it had been alone.
    EXPECT_TRUE(w.screens.detailsOpened.empty());

    // The last one: any ongoing feed call is.
    w.layer.end("c1");
    EXPECT_EQ(w.liveFeedResets, std::vector<std::string>({"lumora-c2", "force"}));
    EXPECT_EQ(w.screens.detailsOpened.size(), 1u);
}

TEST(CallBlocEnd, TheServicesIdsAreResolvedAfterAFewTriesAndUsedAtTheEnd) {
    struct Row {
        int unknownFor;
        // The third row gives up: the ids are unknown for ten questions, but five are asked at
        // most. In the second row two unknown answers are followed by a good one, which makes
        // three questions.
        int asked;
        bool resolved;
    };
    for (const auto& row : {Row{0, 1, true}, Row{2, 3, true}, Row{10, 5, false}}) {
        SCOPED_TRACE("unknown for " + std::to_string(row.unknownFor) + " questions");
        CallBlocWorld w;
        w.callIds.unknownFor = row.unknownFor;
        // Made without a record id, unlike in most tests of the end, so the holder has to ask the
        // service for it.
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.step("c1", CallStateEnum::PROGRESS);
        w.clock.advance(2s);  // every retry, 200 ms apart
        EXPECT_EQ(w.callIds.asked, row.asked);
        // Starts at the second question, since each gap is measured back to the one before. Five
        // questions have four gaps, 800 ms in total, well inside the two seconds advanced above.
        for (std::size_t i = 1; i < w.callIds.askedAt.size(); ++i)
            EXPECT_EQ(w.callIds.askedAt[i] - w.callIds.askedAt[i - 1], MonotonicTime(200ms));
        // When the tries run out the record id stays an empty text and the call goes on; only its
        // end is poorer, as nothing is saved.
        EXPECT_EQ(w.layer.get("c1").cdrCallId, row.resolved ? "cdr-c1" : "");
        // The confirmation may start another round of questions, which is why the count was
        // checked before it.
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.clock.advance(2s);
        if (row.resolved) {
            EXPECT_EQ(w.bloc->state().cdrCallDirection, graphql::CallDirection::OUTBOUND);
        }
        w.layer.end("c1");
        EXPECT_EQ(w.saver.saved.size(), row.resolved ? 1u : 0u);
        if (row.resolved) {
            EXPECT_EQ(w.saver.saved[0].cdrCallId, "cdr-c1");
        }
    }
}

// Each resolution of the ids asks (an outgoing call resolves at its start and again once
// confirmed); the recording holder starts a call once.
TEST(CallBlocEnd, ResolvedIdsStartAutomaticRecording) {
    for (bool resolved : {true, false}) {
        SCOPED_TRACE(resolved ? "ids resolved" : "ids never resolved");
        // The argument true goes with reading w.recording: the tests that look at the recording
        // holder's steps build their world this way.
        CallBlocWorld w(true);
        // Ten unknown answers cover two full rounds of five tries, one at the start of the call
        // and one at its confirmation, so in the second case the ids stay unknown throughout.
        w.callIds.unknownFor = resolved ? 0 : 10;
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.clock.advance(2s);
        const auto& steps = w.recording.steps;
        // Tests for at least one request and not for an exact number, because the two resolutions
        // of one call may each ask.
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "automatic start") > 0, resolved);
        // The rating record starts with the ids, under both.
        const auto rating = w.bloc->getCallRatingByCallId("cdr-c1");
        EXPECT_EQ(bool(rating), resolved);
        if (rating) {
            // The record found under the CDR id names a platform id, and looking that one up must
            // give the same record back.
            EXPECT_EQ(w.bloc->getCallRatingByCallId(rating->callId), rating);
        }
    }
}

// Once its ids are known, an outgoing call to a contact files its record under the contact
// (each time they are resolved); an incoming call, or a party that is no contact, files nothing.
TEST(CallBlocEnd, AnOutgoingCallToAContactSavesItsContactMapping) {
    struct Row {
        const char* name;
        CallDirectionEnum direction;
        bool contact;
        bool mapped;
    };
    const std::vector<Row> table = {
        {"outgoing to a contact", OUT, true, true},
        {"incoming", CallDirectionEnum::INBOUND, true, false},
        {"outgoing to a colleague", OUT, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.callIds.unknownFor = 1;  // the party is set before the ids come
        w.layer.newCall("c1", row.direction, "+15551230001");
        if (!row.contact)
            w.layer.get("c1").participants.front()["participantType"] = "Teammate";
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.clock.advance(2s);
        // Only whether something was saved is compared. The number of entries follows how often
        // the ids were resolved, and the loop below checks that each entry is the same pair.
        EXPECT_EQ(!w.contacts.mappings.empty(), row.mapped);
        for (const auto& mapping : w.contacts.mappings)
            EXPECT_EQ(mapping, "c1 cdr-c1");
    }
}

TEST(CallBlocEnd, ResolvedIdsRedrawTheShownCall) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.take();
    // The first confirmation already resolved the ids. Setting both counters back makes the
    // service answer the next question at once, so the redraw falls into the same step as the
    // repeated confirmation.
    w.callIds.unknownFor = 0;
    w.callIds.asked = 0;
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    // The confirmation itself, then the redraw once the ids are known.
    EXPECT_EQ(w.take(), Kinds({"CallConfirmedState", "CallConfirmedState"}));
    EXPECT_EQ(w.bloc->state().call->cdrCallId, "cdr-c1");
}

// ---- several calls --------------------------------------------------------------------------

TEST(CallBlocSeveralCalls, TheDisplayedCallStaysWhileTheOtherLegChanges) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    // The first leg is put on hold before the second exists, the order in which a second call is
    // set up. Without it both legs would be active and the displayed call would be less clearly
    // the second.
    w.layer.step("c1", CallStateEnum::HOLD);
    w.layer.newCall("c2", OUT, "+15551230002", "cdr-2");
    w.layer.step("c2", CallStateEnum::CONFIRMED);
    w.take();
    ASSERT_EQ(w.bloc->state().call->id, "c2");

    // The held first leg is muted: the screen keeps the second call and its kind, but redraws.
    const auto before = w.bloc->state();
    w.layer.step("c1", CallStateEnum::MUTED);
    // The kind is that of the displayed call, confirmed, and not the connected kind a mute gives
    // when it concerns the shown call. One state still has to come, because the list of calls
    // inside it has changed.
    EXPECT_EQ(w.take(), confirmed);
    EXPECT_EQ(w.bloc->state().call->id, "c2");
    EXPECT_NE(w.bloc->state().timestamp, before.timestamp);

    // The second call ends: the screen moves to the survivor, whose work is not done yet;
    // the ended call's insights are saved.
    w.layer.end("c2");
    // One state only, and no reset: the screen goes straight to the remaining call. Passing
    // through the initial state would show the dial pad while a call is up.
    EXPECT_EQ(w.take(), connected);
    EXPECT_EQ(w.bloc->state().call->id, "c1");
    ASSERT_EQ(w.saver.saved.size(), 1u);
    EXPECT_EQ(w.saver.saved[0].cdrCallId, "cdr-2");

    w.layer.end("c1");
    EXPECT_EQ(w.take(), resetThenInitial);
    // Two in total, so the end of the second leg did not save the first one early, and the first
    // one's own end was not taken for a repetition.
    EXPECT_EQ(w.saver.saved.size(), 2u);
}

// The call left when the other ends is shown as what it is: one not answered yet (a call
// waiting behind it, a consultation call still ringing out) is connecting, so its screen offers
// what a call being set up offers (answering an incoming one) instead of in-call controls; a
// late look-up of its party keeps it so. An answered survivor is connected.
TEST(CallBlocSeveralCalls, TheCallLeftIsConnectingUntilItIsAnswered) {
    struct Row {
        const char* name;
        CallDirectionEnum second;
        bool secondAnswered;
        Kinds expect;
    };
    const Row rows[] = {
        {"a call waiting behind the ended one", IN, false, connecting},
        {"a consultation call still ringing out", OUT, false, connecting},
        {"an answered call", IN, true, connected},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.layer.newCall("c2", row.second, "+15551230002");
        if (row.secondAnswered)
            w.layer.step("c2", CallStateEnum::CONFIRMED);
        // Drops the states of the setup. The next comparison is about the moment the first call
        // ends.
        w.take();

        w.layer.end("c1");
        EXPECT_EQ(w.take(), row.expect);
        ASSERT_TRUE(w.bloc->state().call);
        EXPECT_EQ(w.bloc->state().call->id, "c2");
        // An answered call needs no further check, as the late look-up matters only to a call
        // still being set up.
        if (row.secondAnswered)
            continue;
        // The party's look-up answers after the screen moved to the call.
        w.layer.step("c2", CallStateEnum::PROGRESS);
        // More time than the look-ups in these tests take, so a late answer has arrived when the
        // kind is read.
        w.clock.advance(std::chrono::seconds(5));
        w.take();
        // The late answer redraws the state with the party it found. It must build it from the
        // call's own progress, or the waiting call would get in-call controls before it is
        // answered.
        EXPECT_EQ(callbloc::kindName(w.bloc->state().kind), "CallConnectingState");
    }
}

// ---- placing calls --------------------------------------------------------------------------

TEST(CallBlocPlacing, GuardsAndFailures) {
    {
        SCOPED_TRACE(
            "a second request within 2 s of a call still up is dropped, a hold within 1 s too");
        CallBlocWorld w;
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        w.layer.newCall("c1", CallDirectionEnum::OUTBOUND, "5551230001");
        // A copy of the requests so far. Comparing with it after each attempt shows that neither
        // the hold nor the second placement reached the call layer.
        const auto before = w.layer.actions;
        w.clock.advance(500ms);
        w.bloc->add(callbloc::OnHoldCallEvent{"c1"});
        EXPECT_EQ(w.layer.actions, before);
        // 1.5 s after the first placement, so still inside its window of two seconds.
        w.clock.advance(1000ms);
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        EXPECT_EQ(w.layer.placed.size(), 1u);
        EXPECT_EQ(w.layer.actions, before) << "a double tap adds no party";
    }
    {
        SCOPED_TRACE("once the last call has ended, a redial within 2 s goes out");
        CallBlocWorld w;
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        w.layer.newCall("c1", CallDirectionEnum::OUTBOUND, "5551230001");
        // The call fails 0.5 s after its placement and the redial comes at 1.0 s. Inside the
        // window it would be dropped, but with no call left there is nothing a double tap could
        // add a party to.
        w.clock.advance(500ms);
        w.layer.end("c1", CallStateEnum::FAILED);
        w.clock.advance(500ms);
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        EXPECT_EQ(w.layer.placed.size(), 2u);
        // That placement is the one a double tap is measured from.
        w.layer.newCall("c2", CallDirectionEnum::OUTBOUND, "5551230001");
        // 1.5 s after the redial and 2.5 s after the very first placement. Measured from the
        // first, the request would go out; measured from the redial it is dropped, which is what
        // the unchanged count of two shows.
        w.clock.advance(1500ms);
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        EXPECT_EQ(w.layer.placed.size(), 2u);
    }
    {
        SCOPED_TRACE("an empty number");
        CallBlocWorld w;
        // The party has no number field at all. It is treated like an empty number: the user gets
        // a message and the call layer is not asked.
        w.bloc->add(callbloc::OnMakeCallEvent{Json::object()});
        EXPECT_TRUE(w.layer.placed.empty());
        EXPECT_EQ(w.app.failures, std::vector<std::string>({"Please enter at least 3 digits."}));
    }
    {
        SCOPED_TRACE("one's own extension dials voicemail's star form");
        CallBlocWorld w;
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "204"}}});
        ASSERT_EQ(w.layer.placed.size(), 1u);
        // The extension 204 is the signed-in user's own. Dialled as it is, the call would go to
        // the caller, so a star is put in front.
        EXPECT_EQ(w.layer.placed[0]["number"], "*204");
    }
    {
        SCOPED_TRACE("the call layer refuses: failed, then initial 100 ms later");
        CallBlocWorld w;
        w.layer.placeResult = false;
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        // The failed state comes at once and alone. The initial state waits for a timer, hence the
        // second take after 100 ms.
        EXPECT_EQ(w.take(), Kinds({"CallFailedState"}));
        EXPECT_EQ(w.app.failures,
                  std::vector<std::string>({"Unable to initiate call. Please try again."}));
        w.clock.advance(100ms);
        EXPECT_EQ(w.take(), Kinds({"CallInitialState"}));
    }
    {
        SCOPED_TRACE("unregistered and the retry fails: nothing placed, the user told why");
        CallBlocWorld w;
        w.layer.registered = false;
        w.layer.registerRetryResult = false;
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        // The pending calls are cleared before the registration is tried again, and no placement
        // follows. The order is part of the check.
        EXPECT_EQ(w.layer.actions,
                  std::vector<std::string>({"clearPendingCalls", "retryRegister"}));
        EXPECT_TRUE(w.layer.placed.empty());
        EXPECT_EQ(w.app.failures,
                  std::vector<std::string>(
                      {"toast Reconnecting to the calling service. Your call will be placed as "
                       "soon as it is back.",
                       "The call could not be placed: the calling service cannot be reached. "
                       "Check your connection and try again."}));
        // A failed retry ends the same way as a refusal by the call layer, failed and then
        // initial, so the screen does not stay in a half-placed state.
        EXPECT_EQ(w.take(), Kinds({"CallFailedState"}));
        w.clock.advance(100ms);
        EXPECT_EQ(w.take(), Kinds({"CallInitialState"}));
        // Not left "in progress": the next request (after the double-click window) runs.
        w.layer.registered = true;
        // Passes the two-second window, which would drop the next request for a reason that has
        // nothing to do with the failed registration.
        w.clock.advance(2s);
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        EXPECT_EQ(w.layer.placed.size(), 1u);
    }
    {
        SCOPED_TRACE("unregistered and the registration comes back: the call is placed");
        CallBlocWorld w;
        w.layer.registered = false;
        w.layer.registerRetryResult = true;
        w.bloc->add(callbloc::OnMakeCallEvent{{{"number", "5551230001"}}});
        ASSERT_EQ(w.layer.placed.size(), 1u);
        EXPECT_EQ(w.app.failures.size(), 1u);  // the toast only
    }
}

TEST(CallBlocPlacing, TransfersAndVoicemailReferToTheTarget) {
    struct Row {
        // The dialable field wins over the plain number and is trimmed. For voicemail a star is
        // put in front unless there is one already, so "*205" does not become "**205". A party
        // without a number leads to no request in either case.
        Json party;
        bool voicemail;
        std::vector<std::string> actions;
    };
    const std::vector<Row> table = {
        {{{"number", "205"}}, false, {"refer c1 205"}},
        {{{"e164phoneOrExtension", " +15551230009 "}, {"number", "205"}},
         false,
         {"refer c1 +15551230009"}},
        {{{"number", "205"}}, true, {"refer c1 *205"}},
        {{{"number", "*205"}}, true, {"refer c1 *205"}},
        {Json::object(), true, {}},
        {Json::object(), false, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.party.dump() + (row.voicemail ? " to voicemail" : ""));
        // No session is created in this world; the call id goes to the call layer as the event
        // gives it.
        CallBlocWorld w;
        if (row.voicemail)
            w.bloc->add(callbloc::OnRouteCallToVoicemailEvent{"c1", row.party});
        else
            w.bloc->add(callbloc::OnBlindCallTransferCallEvent{"c1", row.party});
        EXPECT_EQ(w.layer.actions, row.actions);
    }
}

// Adding a party and starting an attended transfer place a consultation call through the call
// layer with the number made dialable; a refusal is shown while the call in progress stays on
// screen.
TEST(CallBlocPlacing, ConsultationCallsForAddingAndTransferring) {
    struct Row {
        const char* name;
        bool transfer;
        Json party;
        // What the call layer answers. It does not matter in the row where the user adds their own
        // extension, because that one is turned down before the call layer is asked.
        bool layerAccepts;
        std::vector<std::string> actions;
        std::vector<std::string> failures;
    };
    const std::vector<Row> table = {
        {"add a number as shown",
         false,
         {{"number", "(555) 123-0009"}},
         true,
         {"add2Call +15551230009"},
         {}},
        {"add an extension", false, {{"number", "205"}}, true, {"add2Call 205"}, {}},
        {"add oneself",
         false,
         {{"number", "204"}},
         true,
         {},
         {"Call Failed: You can not call yourself."}},
        {"transfer to a number",
         true,
         {{"number", "+1 555 123 0009"}},
         true,
         {"transferCall +15551230009"},
         {}},
        {"add refused",
         false,
         {{"number", "205"}},
         false,
         {"add2Call 205"},
         {"Call Failed: Please Try again"}},
        {"transfer refused",
         true,
         {{"number", "205"}},
         false,
         {"transferCall 205"},
         {"Call Failed: Please Try again"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.take();
        // Set after the setup and before the event, so it governs the consultation call alone.
        w.layer.consultResult = row.layerAccepts;
        if (row.transfer)
            w.bloc->add(callbloc::OnAttendedCallTransferCallEvent{"c1", row.party});
        else
            w.bloc->add(callbloc::OnAdd2CallEvent{row.party});
        EXPECT_EQ(w.layer.actions, row.actions);
        EXPECT_EQ(w.app.failures, row.failures);
        // Holds for the refused rows too: the toast is the only sign of the failure. A failed
        // state here would take the user away from a call that is still running.
        EXPECT_TRUE(w.take().empty()) << "the call in progress stays on screen";
        if (!w.layer.consulted.empty()) {
            EXPECT_EQ(w.layer.consulted[0].value("firstName", "x"),
                      row.party.value("firstName", "x"))
                << "the rest of the party goes along";
        }
    }
    {
        SCOPED_TRACE("an attended transfer without any call does nothing");
        CallBlocWorld w;
        w.bloc->add(callbloc::OnAttendedCallTransferCallEvent{"c1", {{"number", "205"}}});
        EXPECT_TRUE(w.layer.actions.empty());
    }
    {
        SCOPED_TRACE("the panels open for the call asked, never for a call that is gone");
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.newCall("c2", IN, "+15551230002");
        w.bloc->add(callbloc::OnOpenTransferCallEvent{"c1"});
        w.bloc->add(callbloc::OnOpenAdd2CallEvent{"c1"});
        w.bloc->add(callbloc::OnOpenTransferCallEvent{"gone"});
        // Each panel opens for the call named in the event and not for the newest one: c2 is on
        // top, yet both entries say c1. The request for the unknown id adds nothing.
        EXPECT_EQ(w.app.panels, std::vector<std::string>({"transfer c1", "add2Call c1"}));
    }
    {
        SCOPED_TRACE("the notes, assistant, keypad and participants panels of a live call");
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001");
        // Shows up as the last word of this call's notes entry, which tells the panel that the
        // call is being recorded.
        w.layer.get("c1").isRecorded = true;
        w.layer.newCall("c2", IN, "+15551230002");
        // An anonymous caller has no contact to take notes on.
        w.layer.get("c2").participants = {
            {{"number", "+15551230002"}, {"participantType", "Anonymous"}, {"id", "x"}}};
        w.bloc->add(callbloc::OnOpenNotePanelCallEvent{"c1"});
        w.bloc->add(callbloc::OnOpenNotePanelCallEvent{"c2"});
        w.bloc->add(callbloc::OnOpenAiAssistCallEvent{"c1"});
        w.bloc->add(callbloc::OnOpenKeypadCallEvent{"c1"});
        w.bloc->add(callbloc::OnOpenParticipantsCallEvent{"c2"});
        w.bloc->add(callbloc::OnOpenNotePanelCallEvent{"gone"});
        w.bloc->add(callbloc::OnOpenAiAssistCallEvent{"gone"});
        w.bloc->add(callbloc::OnOpenKeypadCallEvent{"gone"});
        w.bloc->add(callbloc::OnOpenParticipantsCallEvent{"gone"});
        // Five entries for nine events, in order: the four requests for an unknown call leave no
        // trace. The dash stands where a contact id would be, so the anonymous party's own id must
        // not be passed on as a contact.
        EXPECT_EQ(w.app.panels, std::vector<std::string>(
                                    {"notes lumora-c1 contact-c1 +15551230001 recording",
                                     "notes lumora-c2 - +15551230002", "aiAssist - +15551230001",
                                     "keypad c1", "participants c2"}));
    }
}

// A failed call is reported to the service, which keeps it in the history, unless it was busy,
// cancelled or declined (or has no SIP status at all).
TEST(CallBlocSequences, FailedCallsAreReportedToTheService) {
    struct Row {
        const char* name;
        // The code decides, together with whether there is a cause at all: 500 and 404 are
        // reported, while 486, 487, 603, a code of 0 and an empty cause are not. Reporting a
        // cancelled call would leave a failed entry in the history for something the user chose.
        std::optional<sip::ErrorCause> cause;
        bool reported;
    };
    const Row rows[] = {
        {"no microphone", cause(500, "User Denied Media Access", "User Denied Media Access"), true},
        {"not found", cause(404, "Not Found"), true},
        {"busy", cause(486, "Busy Here"), false},
        {"cancelled", cause(487, "Request Terminated"), false},
        {"declined", cause(603, "Decline"), false},
        {"no status", cause(0, "", "Canceled"), false},
        {"no cause", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001", "cdr-9");
        w.layer.end("c1", CallStateEnum::FAILED, row.cause);
        // An assertion, because the report is read right after it. The exact count also rules out
        // that one failure is reported twice.
        ASSERT_EQ(w.callIds.reports.size(), row.reported ? 1u : 0u);
        if (!row.reported)
            continue;
        const auto& report = w.callIds.reports.front();
        // The report has both ids of the call: the platform's and that of the record. The contact
        // and the number come from the call's party.
        EXPECT_EQ(report.callId, "lumora-c1");
        EXPECT_EQ(report.userCallDataId, "cdr-9");
        EXPECT_EQ(report.contactId, "contact-c1");
        EXPECT_EQ(report.number, "+15551230001");
    }
}

TEST(CallBlocPlacing, FailedCallTexts) {
    struct Row {
        // The order of choice can be read from the rows. A text="..." part inside the reason is
        // taken out and used. A text is preferred to a reason that starts with SIP. A 503 stands
        // without its number, and without a text it is called a lost connection. A code of 0 is
        // left out, giving "SIP: Canceled".
        std::optional<sip::ErrorCause> cause;
        std::string text;
    };
    const std::vector<Row> table = {
        {std::nullopt, "Unknown SIP Error"},
        {cause(486, "Busy Here;text=\"User is busy\""), "SIP: 486 User is busy"},
        {cause(503, ""), "Connection lost during call setup"},
        {cause(503, "", "Service down"), "Service down"},
        {cause(480, "SIP 480 whatever", "Unavailable"), "SIP: 480 Unavailable"},
        {cause(0, "", "Canceled"), "SIP: Canceled"},
        {cause(0, "", ""), "Unknown SIP Error"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(callbloc::CallBloc::buildSipErrorMessage(row.cause), row.text);
        // Both functions agree on these causes. They part ways only for a microphone that cannot
        // be captured, which the loop below covers.
        EXPECT_EQ(callbloc::CallBloc::failedCallMessage(row.cause), row.text);
    }
    // A microphone that cannot be captured is named as such, whatever status the session used.
    for (int code : {480, 500})
        EXPECT_EQ(callbloc::CallBloc::failedCallMessage(
                      cause(code, "User Denied Media Access", "User Denied Media Access")),
                  callbloc::CallBloc::kNoMicrophone);
}

// The server's BYE for a dialled extension it does not know carries "cause=1"; only that one,
// and only for an extension, says so.
TEST(CallBlocEnd, AnUnknownExtensionIsToldByTheEndsReason) {
    struct Row {
        // The number after "cause=" must be read whole. 16 and 17 both begin with a 1, so a plain
        // search for "cause=1" in the text would wrongly match them. The last row has the right
        // cause but a full number, which is no extension.
        std::string remote, reason;
        bool told;
    };
    const std::vector<Row> table = {
        {"2099", "Q.850;cause=1;text=\"Unallocated number\"", true},
        {"2099", "Q.850;cause=16", false},
        {"2099", "Q.850;cause=17", false},
        {"2099", "", false},
        {"+15551230001", "Q.850;cause=1", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.remote + " " + row.reason);
        CallBlocWorld w;
        w.layer.newCall("c1", CallDirectionEnum::OUTBOUND, row.remote);
        // The end is published by hand here, as the world's own helper is not given a reason for a
        // normal end. The flag, the event and the removal together do what that helper does in the
        // other tests.
        w.layer.get("c1").isEnded = true;
        sip::CallManagerEvent e;
        e.type = CallStateEnum::ENDED;
        e.id = "c1";
        // The only field of the event that differs between the first four rows, so the message can
        // depend on nothing else there.
        e.endReason = row.reason;
        w.layer.stream.add(e);
        w.layer.removeCall("c1");
        EXPECT_EQ(w.app.failures, row.told
                                      ? std::vector<std::string>{"toast Extension does not exist"}
                                      : std::vector<std::string>{});
    }
}

// A merge or transfer that failed leaves the calls as they were and says which of the two
// failed; the shown call stays on screen.
TEST(CallBlocEnd, AFailedMergeOrTransferIsToldAndKeepsTheCalls) {
    struct Row {
        // Names the operation that failed. Both operations share one event type, so this is the
        // only thing that tells a merge from a transfer.
        const char* move;
        std::string told;
    };
    const Row table[] = {
        {sip::kMoveMerge, callbloc::CallBloc::kMergeFailed},
        {sip::kMoveTransfer, callbloc::CallBloc::kTransferFailed},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.move);
        CallBlocWorld w;
        w.layer.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.layer.newCall("c2", CallDirectionEnum::OUTBOUND, "2001");
        w.layer.step("c2", CallStateEnum::CONFIRMED);
        // A copy of the id, taken before the failure, as the state behind it may be replaced.
        const auto shown = w.bloc->state().call->id;
        sip::CallManagerEvent e;
        e.type = CallStateEnum::CALL_CONFERENCED_FAIL;
        // The failure names c1, while the shown call was noted beforehand. The check below fails
        // if the screen jumps to the call the event names.
        e.id = "c1";
        e.move = row.move;
        w.layer.stream.add(e);
        EXPECT_EQ(w.app.failures, std::vector<std::string>{"toast " + row.told});
        ASSERT_TRUE(w.bloc->state().call);
        EXPECT_EQ(w.bloc->state().call->id, shown);
        // The state must still be one with a call, so the failure may not go through the failed
        // and initial states of a call that ended.
        EXPECT_TRUE(w.bloc->state().isInCall());
    }
}

// Declining a call that waits behind the call in progress refuses it (603) and leaves the
// screen on the calls: it does not fall back to the dial pad while a call is still up, and the
// call layer's end of the declined call makes the other current.
TEST(CallBlocSeveralCalls, DecliningAWaitingCallKeepsTheCallInProgress) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.layer.newCall("c2", IN, "+15551230002");
    w.take();
    w.bloc->add(callbloc::OnDeclineCallEvent{"c2"});
    EXPECT_TRUE(w.take().empty()) << "the screen left the calls";
    // A reference to the list of requests. The search accepts other requests next to the refusal;
    // what counts is that c2 was hung up with 603.
    const auto& asked = w.layer.actions;
    EXPECT_NE(std::find(asked.begin(), asked.end(), "hangup c2 603"), asked.end());
    // The call layer makes c1 current before it reports the end of the declined call. Both reports
    // together must give a single state, the connected one, checked below.
    w.layer.step("c1", CallStateEnum::CALL_SWAP);
    w.layer.end("c2", CallStateEnum::FAILED, cause(603, "Decline"));
    EXPECT_EQ(w.take(), connected);
    ASSERT_TRUE(w.bloc->state().call);
    EXPECT_EQ(w.bloc->state().call->id, "c1");
}

// The call layer's word that a transfer's REFER was taken is no merge: the screen stays on the
// calls (their end, or the retrieved leg, follows from the SIP side), no merge time is kept and
// no call plan is saved again as a merged conference's. A confirmed merge does all three.
TEST(CallBlocSeveralCalls, ATakenTransferIsNoConference) {
    struct Row {
        const char* move;
        bool conference;
    };
    // The event type is the same in both rows and only the move differs, so the holder has to read
    // the move before it treats the report as a conference.
    const Row rows[] = {{sip::kMoveTransfer, false}, {sip::kMoveMerge, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.move);
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        w.layer.step("c1", CallStateEnum::HOLD);
        w.layer.newCall("c2", OUT, "+15551230002");
        w.layer.step("c2", CallStateEnum::CONFIRMED);
        w.take();
        sip::CallManagerEvent e;
        e.type = CallStateEnum::CALL_CONFERENCED;
        e.id = "c1";
        e.move = row.move;
        w.layer.stream.add(e);
        const auto kinds = w.take();
        if (row.conference) {
            // Exactly one state, and with it the merge time for the call the event names and one
            // saving of its call plan.
            EXPECT_EQ(kinds, Kinds{"CallConferenceState"});
            EXPECT_EQ(w.layer.mergeConfirmed.count("c1"), 1u);
            EXPECT_EQ(w.saver.resaved.size(), 1u);
            continue;
        }
        EXPECT_TRUE(kinds.empty());
        // The transfer row keeps the newer leg on screen although the event names c1.
        EXPECT_EQ(w.bloc->state().call->id, "c2");
        EXPECT_TRUE(w.layer.mergeConfirmed.empty());
        EXPECT_TRUE(w.saver.resaved.empty());
    }
}

// ---- click-to-call --------------------------------------------------------------------------

namespace {

callbloc::C2CSoftPhoneCallEvent dialLink(std::string number, std::string contactId) {
    callbloc::C2CSoftPhoneCallEvent e;
    e.number = std::move(number);
    // An empty id leaves the optional unset, which is not the same as a link with an empty contact
    // id. The tests pass "" to mean a link that names no contact.
    if (!contactId.empty())
        e.contactId = std::move(contactId);
    return e;
}

}  // namespace

TEST(CallBlocClickToCall, PlacesACallOnlyForASignedInUser) {
    {
        SCOPED_TRACE("signed in, softphone by default: the call is placed");
        CallBlocWorld w;
        w.bloc->placeClickToCall(dialLink("5551230001", ""));
        ASSERT_EQ(w.layer.placed.size(), 1u);
        // A link's party counts as a contact even when no contact was found for it.
        EXPECT_EQ(w.layer.placed[0]["participantType"], "Contact");
    }
    {
        SCOPED_TRACE("signed out: nothing");
        CallBlocWorld w;
        w.signedIn = false;
        w.bloc->placeClickToCall(dialLink("5551230001", ""));
        EXPECT_TRUE(w.layer.placed.empty());
        EXPECT_TRUE(w.take().empty());
    }
    {
        SCOPED_TRACE("signed out while the contact was looked up: nothing");
        CallBlocWorld w;
        Contact ada;
        ada.id = "k1";
        ada.firstName = "Ada";
        ada.phoneNumbers = {"+15551230001"};
        w.contacts.contacts["k1"] = ada;
        w.bloc->placeClickToCall(dialLink("5551230001", "k1"));
        // The look-up was started while the user was signed in and is still waiting for its
        // answer. The check of the sign-in has to be made again when the answer comes, or a call
        // would go out for a user who has left.
        w.signedIn = false;
        w.clock.advance(1s);
        EXPECT_TRUE(w.layer.placed.empty());
    }
    {
        SCOPED_TRACE("the contact found by id is the party");
        CallBlocWorld w;
        Contact ada;
        ada.id = "k1";
        ada.firstName = "Ada";
        ada.phoneNumbers = {"+15551230001"};
        w.contacts.contacts["k1"] = ada;
        w.bloc->placeClickToCall(dialLink("+15551230001", "k1"));
        // The link's look-up, then the placement's own by the party's id: a second each.
        w.clock.advance(2s);
        // Exactly one: the two look-ups belong to one placement. After one second only the first
        // has answered, so a shorter wait would find nothing placed.
        ASSERT_EQ(w.layer.placed.size(), 1u);
        EXPECT_EQ(w.layer.placed[0]["id"], "k1");
        EXPECT_EQ(w.layer.placed[0]["firstName"], "Ada");
    }
    {
        SCOPED_TRACE("desk phone by default: its state, no call");
        CallBlocWorld w;
        // Both flags are changed, the softphone's off and the desk phone's on, so the choice
        // between the two is clear.
        w.user.softphoneDefault = false;
        w.user.deskphoneDefault = true;
        w.bloc->placeClickToCall(dialLink("5551230001", ""));
        EXPECT_TRUE(w.layer.placed.empty());
        // The request to the desk phone is a state and not a call of the call layer, so whoever
        // listens to the states has to carry it on.
        EXPECT_EQ(w.take(), Kinds({"C2CDeskPhoneCallInitiatedState"}));
    }
}

// Without a contact found, the link's own names, ids and CRM id make the party; a contact found
// by number in the extension's own mode wins over them.
TEST(CallBlocClickToCall, TheLinksFieldsNameThePartyWhenNoContactIsFound) {
    struct Row {
        std::string name;
        callbloc::C2CSoftPhoneCallEvent link;
        // The values expected in the placed party, with an empty text for a field that may be
        // null. A full name alone goes into the first name undivided, while separate names win
        // over the full one.
        std::string firstName, lastName, id, externalContactId;
    };
    // Every row starts from a link that has only its number and fills in what it is about. A field
    // that a row does not mention is therefore unset.
    auto link = [](auto fill) {
        auto e = dialLink("+15551230001", "");
        fill(e);
        return e;
    };
    const std::vector<Row> table = {
        {"first and last names, an unknown contact id and a CRM id", link([](auto& e) {
             e.contactId = "k9";
             e.contactFullName = "Ann Marie Lee";
             e.contactFirstName = "Ann";
             e.contactLastName = "Lee";
             e.crmContactId = "crm-7";
             e.contactDeepLinkUrl = "https://crm.example.com/c/7";
         }),
         "Ann", "Lee", "k9", "crm-7"},
        {"only a full name", link([](auto& e) { e.contactFullName = "Ann Marie Lee"; }),
         "Ann Marie Lee", "", "", ""},
        {"a plan id without a contact id is the party's id", link([](auto& e) {
             e.callPlanId = " plan-1 ";
             e.contactFirstName = "Ann";
         }),
         "Ann", "", "plan-1", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.bloc->placeClickToCall(row.link);
        w.clock.advance(2s);
        // The row with the contact id k9 still places its call: no such contact is stored here,
        // and an unknown id must not stop the call.
        ASSERT_EQ(w.layer.placed.size(), 1u);
        const auto& party = w.layer.placed[0];
        EXPECT_EQ(party["participantType"], "Contact");
        EXPECT_EQ(party["number"], "+15551230001");
        EXPECT_EQ(party["firstName"], row.firstName);
        EXPECT_EQ(party["lastName"], row.lastName);
        // The id can be null when the link names neither a contact nor a plan. Reading it as a
        // string then would throw, so null is turned into an empty text first.
        EXPECT_EQ(party["id"].is_null() ? "" : party["id"].get<std::string>(), row.id);
        EXPECT_EQ(party["externalContactId"].is_null()
                      ? ""
                      : party["externalContactId"].get<std::string>(),
                  row.externalContactId);
    }
}

// In the extension's own mode a link without a contact id looks the contact up by its number,
// with the CRM's id and only among stored contacts when CRM contacts are restricted.
TEST(CallBlocClickToCall, TheExtensionsModeLooksTheContactUpByNumber) {
    struct Row {
        std::string name;
        std::string number, mode;
        bool restricted;
        // The recorded look-ups include whether only stored contacts were searched. An empty list
        // means that the number was not looked up, as with an unset or different mode and with a
        // short extension, for which the plus in front makes no difference.
        std::vector<std::string> lookups;
        std::string firstName;
    };
    const std::vector<Row> table = {
        {"C2C mode", "+15551230001", "C2C", false, {"+15551230001 local=false"}, "Bea"},
        {"C2C mode, CRM contacts restricted",
         "+15551230001",
         "C2C",
         true,
         {"+15551230001 local=true"},
         "Bea"},
        {"another mode: the link's names", "+15551230001", "EXT", false, {}, "Ann"},
        {"no mode: the link's names", "+15551230001", "", false, {}, "Ann"},
        {"an extension is never looked up", "+204", "C2C", false, {}, "Ann"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // The desk phone's request carries the party as the link made it: the softphone's own
        // placement would look the number up again.
        w.user.softphoneDefault = false;
        w.user.deskphoneDefault = true;
        w.user.crmRestricted = row.restricted;
        Contact bea;
        bea.id = "k2";
        bea.firstName = "Bea";
        bea.phoneNumbers = {"+15551230001"};
        // Stored for all rows. The rows that expect the link's own first name thus show that no
        // look-up happened, and not that one found nobody.
        w.contacts.byDialledNumber["+15551230001"] = bea;
        auto e = dialLink(row.number, "");
        if (!row.mode.empty())
            e.extensionC2cMode = row.mode;
        // Sent in all rows, but it reaches the contact service only along with a look-up by
        // number, where it is checked.
        e.crmContactId = "crm-7";
        e.contactFirstName = "Ann";
        w.bloc->placeClickToCall(e);
        w.clock.advance(2s);
        EXPECT_EQ(w.contacts.dialledLookups, row.lookups);
        if (!row.lookups.empty()) {
            EXPECT_EQ(w.contacts.externalIds, std::vector<std::string>({"crm-7"}));
        }
        // One state from the desk phone path; its party is where the result of the look-up can be
        // seen.
        ASSERT_EQ(w.states.size(), 1u);
        EXPECT_EQ(w.states[0].participantJson["firstName"], row.firstName);
    }
}

// A link that runs the contact's plan hands it to the post-call work of the next call with that
// contact, once recording started; without the assistant, the flag or a recording, no plan runs.
TEST(CallBlocClickToCall, ALinksPlanRunsAfterTheRecordingStart) {
    struct Row {
        std::string name;
        // Either id can name the contact whose plan should run. The one given as a plan id is
        // trimmed, so " contact-c1 " matches the party of the call.
        std::optional<std::string> contactId, callPlanId;
        bool executeCallPlan, assistant, recordingStarted;
        // The contact whose plan the post-call work is told to run. It stays empty as soon as one
        // condition fails: the flag of the link, the assistant, a started recording, or a call
        // with the same contact.
        std::optional<std::string> plan;
        bool recorded;  // a started recording, or an armed plan, counts the call as recorded
    };
    const std::vector<Row> table = {
        {"by contact id", "contact-c1", std::nullopt, true, true, true, "contact-c1", true},
        {"by plan id alone", std::nullopt, " contact-c1 ", true, true, true, "contact-c1", true},
        {"a plan id without the flag", "contact-c1", "plan-1", false, true, true, std::nullopt,
         true},
        {"assistant off", "contact-c1", std::nullopt, true, false, true, std::nullopt, true},
        {"recording never started", "contact-c1", std::nullopt, true, true, false, std::nullopt,
         false},
        {"another contact's plan", "contact-c9", std::nullopt, true, true, true, std::nullopt,
         true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // Set before the link is handled, so the setting is in place both when the plan is noted
        // and when the call ends.
        w.user.kestraCall = row.assistant;
        auto e = dialLink("+15551230001", "");
        e.contactId = row.contactId;
        e.callPlanId = row.callPlanId;
        e.executeCallPlan = row.executeCallPlan;
        w.bloc->placeClickToCall(e);
        // Gives the link's look-ups time to finish, so the plan is noted before the call it
        // belongs to appears.
        w.clock.advance(2s);
        // The party of this call has the id contact-c1. That is what the link's id is compared
        // with, and why contact-c9 in the last row matches nothing.
        w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        if (row.recordingStarted)
            w.bloc->add(callbloc::CallRecordingStartedEvent{"c1"});
        w.layer.end("c1");
        ASSERT_EQ(w.saver.saved.size(), 1u);
        EXPECT_EQ(w.saver.saved[0].executePlanContactId, row.plan);
        EXPECT_EQ(w.saver.saved[0].recorded, row.recorded);
    }
}

// ---- starting the call layer ----------------------------------------------------------------

TEST(CallBlocStart, StartsOnceWithTheUsersOrTheBackupAccount) {
    auto account = [](std::string user, std::string password) {
        user::Credentials c;
        c.username = std::move(user);
        c.password = std::move(password);
        return c;
    };
    {
        CallBlocWorld w;
        w.bloc->userFetched(account("1001", "secret"));
        w.bloc->userFetched(account("1001", "secret"));
        // The second record is the same as the first and must not start the layer again; a second
        // start would show as a second entry here.
        ASSERT_EQ(w.layer.started.size(), 1u);
        EXPECT_EQ(w.layer.started[0].authUser, "1001");
        EXPECT_EQ(w.layer.started[0].transportSchema, "wss");
        EXPECT_EQ(w.layer.started[0].endpoint, "wss://sip.example.invalid:19306/ws");
        EXPECT_TRUE(w.bloc->hasStarted());
    }
    {
        SCOPED_TRACE("no password and no backup: not started, the next record tries again");
        CallBlocWorld w;
        w.bloc->userFetched(account("1001", ""));
        EXPECT_TRUE(w.layer.started.empty());
        // A record without a password leaves the holder unstarted and does not block it. The
        // complete record that follows starts the layer after all.
        EXPECT_FALSE(w.bloc->hasStarted());
        w.bloc->userFetched(account("1001", "secret"));
        EXPECT_EQ(w.layer.started.size(), 1u);
    }
}

// ---- recording consent and the recording signal ---------------------------------------------

TEST(CallBlocRecording, ConsentIsAskedAsTheCompanyRequires) {
    using Consent = callbloc::RecordingControl::ConsentType;
    struct Row {
        std::string name;
        std::string remote;
        bool consentRequired;
        // Empty where no question may be asked, as for the internal call and when the company does
        // not ask consent. For these rows no answer is given and the steps hold no banner.
        std::optional<Consent> answer;
        // Recording starts only after a yes, which is written to the call before the start. A no
        // is written as well and leaves the control with nothing to offer. A dismissed banner
        // writes no answer and leaves the question open, so the state is that consent is required.
        std::vector<std::string> steps;
    };
    const std::vector<Row> table = {
        {"external call, yes",
         "+15551230001",
         true,
         Consent::YES,
         {"banner This call may be recorded", "consent c1 true", "start c1"}},
        {"external call, no",
         "+15551230001",
         true,
         Consent::NO,
         {"banner This call may be recorded", "consent c1 false", "state NONE"}},
        {"external call, dismissed",
         "+15551230001",
         true,
         Consent::DISMISS,
         {"banner This call may be recorded", "state CONSENT_REQUIRED"}},
        {"internal call", "2040", true, std::nullopt, {"state CONSENT_REQUIRED"}},
        {"no consent required",
         "+15551230001",
         false,
         std::nullopt,
         {"state RECORDING_NOT_STARTED"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w(true);
        w.user.recordUser = w.user.recordCompany = true;
        w.user.consentCompany = row.consentRequired;
        w.layer.newCall("c1", IN, row.remote);
        // The answer is the moment at which consent is dealt with; the new session alone does not
        // do it.
        w.layer.step("c1", CallStateEnum::ACCEPTED);
        if (row.answer) {
            // The callback that the banner was given. It has to be there before it is called
            // below, and its absence means that no question was asked.
            ASSERT_TRUE(w.recording.pendingAnswer);
            w.recording.pendingAnswer(*row.answer);
        }
        EXPECT_EQ(w.recording.steps, row.steps);
    }
    {
        SCOPED_TRACE("the user may not record");
        // None of the recording settings is touched, so the world's defaults apply, and with them
        // the control offers nothing.
        CallBlocWorld w(true);
        w.layer.newCall("c1", IN, "+15551230001");
        w.layer.step("c1", CallStateEnum::ACCEPTED);
        EXPECT_EQ(w.recording.steps, std::vector<std::string>({"state NONE"}));
    }
}

// One rule of the user's recording rights decides every consent step: without both the user's
// and the company's permission nothing may be recorded, whatever the company's consent setting,
// and the consent steps of an answered call, a merge and an attended transfer run only when both
// allow recording and the company asks consent.
TEST(CallBlocRecording, TheRecordingRightsDecideEveryConsentStep) {
    struct Row {
        bool user, company, consent;
        std::string asked;  // the recording holder's step for an answered external call
        bool consentSteps;  // a merge and a transfer with an agreed external leg ask for consent
    };
    const std::string none = "state NONE";
    // The eight combinations of three settings, each once. Without both permissions the result is
    // the same six times over; consent makes a difference only in the last two rows.
    const Row rows[] = {
        {false, false, false, none, false},
        {false, false, true, none, false},
        {true, false, false, none, false},
        {true, false, true, none, false},
        {false, true, false, none, false},
        {false, true, true, none, false},
        {true, true, false, "state RECORDING_NOT_STARTED", false},
        {true, true, true, "banner This call may be recorded", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("user ") + (row.user ? "may" : "may not") + ", company " +
                     (row.company ? "may" : "may not") + ", consent " +
                     (row.consent ? "asked" : "not asked"));
        CallBlocWorld w(true);
        w.user.recordUser = row.user;
        w.user.recordCompany = row.company;
        w.user.consentCompany = row.consent;
        w.layer.newCall("c1", IN, "+15551230001");
        w.layer.step("c1", CallStateEnum::ACCEPTED);
        EXPECT_EQ(w.recording.steps, std::vector<std::string>({row.asked}));

        w.layer.newCall("c2", OUT, "2040");
        // The external leg has agreed, so a merge or transfer has a consent to apply. The answer
        // is set directly, without going through the banner.
        w.layer.get("c1").recordingConsent = true;
        // The list is emptied before each of the two operations, so what is left after it belongs
        // to that one alone.
        w.recording.steps.clear();
        w.bloc->add(callbloc::OnMergeCallEvent{"c2"});
        EXPECT_EQ(!w.recording.steps.empty(), row.consentSteps) << "merge";
        w.recording.steps.clear();
        // Marks the leg as being transferred. It is set after the merge check, so it has no part
        // in that one.
        w.layer.get("c2").isAttemptingTransfer = true;
        w.bloc->add(callbloc::OnCompleteCallAttendedTransferCallEvent{"c2"});
        EXPECT_EQ(!w.recording.steps.empty(), row.consentSteps) << "attended transfer";
    }
}

TEST(CallBlocRecording, TheConsentQuestionGoesWhenTheLastCallEnds) {
    struct Row {
        std::string name;
        bool answerFirst;
        // The other call is started first and stays up. The question then remains on screen after
        // the asked call ended, because the rule looks at the last call and not at the one the
        // question was about.
        bool secondCall;  // another call stays up when the asked one ends
        bool dismissed;
    };
    const std::vector<Row> table = {
        {"the only call ends unanswered", false, false, true},
        {"answered before the end", true, false, false},
        {"another call stays up", false, true, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w(true);
        w.user.recordUser = w.user.recordCompany = w.user.consentCompany = true;
        if (row.secondCall) {
            w.layer.newCall("c0", OUT, "+15551230009");
            w.layer.step("c0", CallStateEnum::CONFIRMED);
        }
        w.layer.newCall("c1", IN, "+15551230001");
        w.layer.step("c1", CallStateEnum::ACCEPTED);
        ASSERT_TRUE(w.recording.bannerUp);
        if (row.answerFirst)
            w.recording.pendingAnswer(callbloc::RecordingControl::ConsentType::YES);
        w.layer.end("c1");
        const auto& steps = w.recording.steps;
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "banner dismissed"),
                  row.dismissed ? 1 : 0);
        // The banner is still up in the third row alone. In the first it was dismissed by the end,
        // and in the second the answer had closed it already, so no dismissal is counted there.
        EXPECT_EQ(w.recording.bannerUp, row.secondCall && !row.answerFirst);
    }
}

TEST(CallBlocRecording, EachSignalIsSentOncePerCall) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
    w.layer.step("c1", CallStateEnum::PROGRESS);
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.bloc->add(callbloc::CallRecordingStartedEvent{"c1"});
    // The repeated event must not lead to a second start signal. Holding and resuming a recording,
    // or two reports for one start, would otherwise count the call twice.
    w.bloc->add(callbloc::CallRecordingStartedEvent{"c1"});
    w.layer.get("c1").isRecorded = true;
    w.layer.end("c1");
    // One "not started" when the call was first shown, one start, and no end-without-recording.
    EXPECT_EQ(w.signalLog.words(),
              std::vector<std::string>({"recording_not_started", "recording_started"}));
    EXPECT_EQ(w.signalLog.sent[0].contactId, "contact-c1");
    EXPECT_TRUE(w.signalLog.sent[1].recorded);
}

// ---- CRM links ------------------------------------------------------------------------------

TEST(CallBlocCrmLinks, OnlyWebAddressesReachTheBrowser) {
    struct Row {
        std::string link;
        bool browser;
        bool extension;
    };
    const std::vector<Row> table = {
        {"https://crm.example.com/contact/17", true, false},
        {"HTTP://crm.example.com/contact/17", true, false},
        {"https://cls5.bullhornstaffing.com/BullhornSTAFFING/OpenWindow.cfm?id=1", false, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"ftp://crm.example.com/contact", false, false},
        {"crm.example.com/contact/17", false, false},
        {"https://", false, false},
        {"", false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.link);
        CallBlocWorld w;
        Contact contact;
        contact.id = "k1";
        contact.entity = "Candidate";
        contact.deeplinkUrl = row.link;
        w.bloc->openCrmDeeplink(contact, false);
        // Both targets are counted for every link. A refused link must reach neither, and an
        // accepted one must not open twice.
        EXPECT_EQ(w.crm.browser.size(), row.browser ? 1u : 0u);
        EXPECT_EQ(w.crm.extension.size(), row.extension ? 1u : 0u);
    }
}

TEST(CallBlocCrmLinks, AConfirmedOutgoingCallToACrmContactOpensItsPage) {
    struct Row {
        bool openOutbound;
        std::size_t opened;
    };
    for (const auto& row : {Row{true, 1}, Row{false, 0}}) {
        SCOPED_TRACE(row.openOutbound ? "links open for outgoing calls" : "links disabled");
        CallBlocWorld w;
        w.user.openOutboundLinks = row.openOutbound;
        w.layer.newCall("c1", OUT, "+15551230001");
        auto& party = w.layer.get("c1").participants[0];
        // The contact's data has to be on the party before the confirmation, since that is the
        // report that opens the page.
        party["data"] = {
            {"id", "k1"}, {"entity", "Lead"}, {"deeplinkUrl", "https://crm.example.com/lead/k1"}};
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        EXPECT_EQ(w.crm.browser.size(), row.opened);
    }
}

// A merge applies the external party's consent to every leg before the conference: recording
// starts on all when it agreed, stops on all when it declined (each denial recorded), and is
// refused for all while it has not answered. Without the company's consent rule nothing changes.
TEST(CallBlocRecording, AMergeAppliesTheExternalPartysConsentToEveryLeg) {
    struct Row {
        std::string name;
        bool consentRequired;
        std::optional<bool> externalConsent;
        std::vector<std::string> steps;
        std::vector<std::string> marks;
        // Empty after a merge whose external party has not answered: the refusal is for now and is
        // not stored as a no.
        std::optional<bool> consentAfter;  // of both legs
        bool recordedAfter;                // the internal leg, recorded before
        // Has a default, so the rows that expect no conference event can leave it out. They are
        // checked against the empty list all the same.
        std::vector<std::string> participantEvents = {};
    };
    const std::vector<Row> rows = {
        {"agreed",
         true,
         true,
         {"consent c2 true", "start c2", "consent c1 true", "start c1"},
         {},
         true,
         true},
        {"declined",
         true,
         false,
         {"denied deny on merge — external leg declined", "consent c2 false", "stop c2",
          "consent c1 false"},
         {"denied cdr-2", "denied cdr-1"},
         false,
         true,
         {"conference lumora-c2 user=contact-c2 cdr=cdr-2 consent=false",
          "conference lumora-c1 user= cdr=cdr-1 consent=false"}},
        {"not answered yet",
         true,
         std::nullopt,
         {"denied merge — no external leg consent yet", "stop c2", "state NONE"},
         {},
         std::nullopt,
         false},
        {"no consent rule", false, true, {}, {}, std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w(true);
        w.user.recordUser = w.user.recordCompany = true;
        w.user.consentCompany = row.consentRequired;
        w.layer.newCall("c1", OUT, "+15551230001", "cdr-1");
        // The newer leg comes first in the steps and marks the table expects, c2 before c1, so the
        // order of creation matters here.
        w.layer.newCall("c2", OUT, "2040", "cdr-2");  // an extension, on top of the list
        w.layer.get("c1").recordingConsent = row.externalConsent;
        w.layer.get("c1").participants.clear();  // a leg without party sends an empty user id
        w.layer.get("c2").isRecorded = true;
        w.recording.steps.clear();
        // The setup may have left marks and steps of its own; both lists start empty for the
        // merge.
        w.registry.marks.clear();
        w.bloc->add(callbloc::OnMergeCallEvent{"c2"});
        EXPECT_EQ(w.recording.steps, row.steps);
        EXPECT_EQ(w.registry.marks, row.marks);
        EXPECT_EQ(w.signalLog.participantEvents, row.participantEvents);
        // The last request of all, so the consent is applied before the legs are joined. After the
        // merge the parties would already hear each other under the old recording state.
        EXPECT_EQ(w.layer.actions.back(), "merge c2") << "the merge follows in every case";
        if (row.consentRequired) {
            EXPECT_EQ(w.layer.get("c1").recordingConsent, row.consentAfter);
            EXPECT_EQ(w.layer.get("c2").recordingConsent, row.consentAfter);
        }
        // In the declined row the flag stays set although the recording is stopped. The stored
        // refusal is what makes such a call count as unrecorded later. While the answer is open
        // there is no refusal to rely on, and there the flag itself is cleared.
        EXPECT_EQ(w.layer.get("c2").isRecorded, row.recordedAfter);
    }
}

// Completing an attended transfer: the transferred (newest) leg starts recording when the
// external party agreed; when it declined, the recording holder takes the first call's consent;
// the transfer goes out with the leg's transfer mark either way.
TEST(CallBlocRecording, AnAttendedTransferCarriesTheConsentToTheNewestLeg) {
    struct Row {
        std::string name;
        std::optional<bool> externalConsent;
        std::vector<std::string> steps;
    };
    const std::vector<Row> rows = {
        {"agreed", true, {"consent c2 true", "start c2"}},
        {"declined", false, {"update false"}},
        {"not answered", std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w(true);
        w.user.recordUser = w.user.recordCompany = w.user.consentCompany = true;
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.newCall("c2", OUT, "2040");
        w.layer.get("c1").recordingConsent = row.externalConsent;
        // The mark that ends up as "marked" in the request to the call layer. It belongs to the
        // new leg, the one the transfer is asked for.
        w.layer.get("c2").isAttemptingTransfer = true;
        w.recording.steps.clear();
        w.bloc->add(callbloc::OnCompleteCallAttendedTransferCallEvent{"c2"});
        // Only c2 appears in the steps: the first call is about to leave, so unlike in a merge it
        // gets no step of its own. With no answer from the external party nothing is asked of the
        // recording holder and the transfer still goes out.
        EXPECT_EQ(w.recording.steps, row.steps);
        EXPECT_EQ(w.layer.actions.back(), "attendedTransfer c2 marked");

        // Completing a blind transfer of the same legs has no consent step.
        w.recording.steps.clear();
        w.bloc->add(callbloc::OnCompleteCallBlindTransferCallEvent{"c2"});
        EXPECT_TRUE(w.recording.steps.empty());
        EXPECT_EQ(w.layer.actions.back(), "attendedTransfer c2 marked");
    }
    {
        SCOPED_TRACE("a blind completion without the mark transfers unmarked");
        CallBlocWorld w(true);
        // The leg has no transfer mark here, and the request then lacks the word, so the mark
        // comes from the call and not from the kind of event.
        w.layer.newCall("c1", OUT, "+15551230001");
        w.bloc->add(callbloc::OnCompleteCallBlindTransferCallEvent{"c1"});
        EXPECT_EQ(w.layer.actions.back(), "attendedTransfer c1");
    }
}

// ---- the party of a ringing call --------------------------------------------------------------

Contact grace(const std::string& id) {
    Contact c;
    c.id = id;
    c.firstName = "Grace";
    c.lastName = "Hopper";
    // Another number than the one the calls in these tests use. If the contact's own number were
    // shown in place of the call's, the check of the shown party would notice it.
    c.phoneNumbers = {"+15551239999"};
    return c;
}

// At the first progress of a call the holder looks its party up (a campaign's contact first,
// else by number) and shows it connecting with that party; a call that ends meanwhile shows
// nothing more.
TEST(CallBlocProgress, TheRingingCallsPartyIsLookedUpBeforeItShowsConnecting) {
    struct Row {
        std::string name;
        // Decides between replacing and keeping the party. A party with an id stays as it came and
        // the contact found is only stored on the call; without an id the contact takes its place.
        // A campaign's contact replaces the party even when it has an id.
        bool counterpartHasId;
        bool campaign;
        bool byNumber;
        bool crmAccess;
        bool endsMeanwhile;
        std::vector<std::string> lookups;
        // An entry "none" records that the search finished without a result. A contact found by
        // number is stored twice with the same id, a campaign's contact once.
        std::vector<std::string> stored;  // the contacts stored on the call
        std::string firstShownId;         // the id of the first party shown ("" none, "-" no state)
        std::size_t shownParties;
    };
    const std::vector<Row> rows = {
        {"a party without id is replaced by the contact of its number",
         false,
         false,
         true,
         false,
         false,
         {"+15551230001 local=true"},
         {"c1 k-7", "c1 k-7"},
         "k-7",
         2},
        {"a party with an id keeps the parties, the contact is stored",
         true,
         false,
         true,
         true,
         false,
         {"+15551230001 local=false"},
         {"c1 k-7", "c1 k-7"},
         "contact-c1",
         1},
        {"nothing found: the party as it came, and nothing stored",
         false,
         false,
         false,
         false,
         false,
         {"+15551230001 local=true"},
         {"c1 none"},
         "",
         2},
        {"a campaign's contact goes first and no number is looked up",
         true,
         true,
         true,
         false,
         false,
         {},
         {"c1 camp-1"},
         "camp-1",
         2},
        {"the call ends during the look-up",
         false,
         false,
         true,
         false,
         true,
         {"+15551230001 local=true"},
         {"c1 k-7", "c1 k-7"},
         "-",
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.user.crmAccess = row.crmAccess;
        // Leaves one second between the progress report and the answer. In that gap the test can
        // see that nothing is shown yet, and can end the call.
        w.contacts.numberDelay = 1s;
        if (row.byNumber)
            w.contacts.byNumber["+15551230001"] = grace("k-7");
        if (row.campaign)
            w.contacts.byCampaignCall["lumora-c1"] = grace("camp-1");
        w.layer.newCall("c1", OUT, "+15551230001");
        if (!row.counterpartHasId)
            w.layer.get("c1").participants[0].erase("id");
        w.take();
        w.layer.step("c1", CallStateEnum::PROGRESS);
        // A campaign's contact needs no search by number, so its state may come at once. The
        // states are not taken in that row either, because taking them would remove the one that
        // is counted below.
        if (!row.campaign) {
            EXPECT_TRUE(w.take().empty()) << "shown before the look-up answered";
        }
        // The end is reported while the answer is on its way. The answer may still store its
        // contact, as the expected list shows, but it must not bring back a connecting screen.
        if (row.endsMeanwhile)
            w.layer.step("c1", CallStateEnum::ENDED);
        w.clock.advance(1s);
        EXPECT_EQ(w.contacts.numberLookups, row.lookups);
        EXPECT_EQ(w.layer.contactsSet, row.stored);
        const auto connectingStates = std::count_if(
            w.states.begin(), w.states.end(),
            [](const CallState& s) { return callbloc::kindName(s.kind) == "CallConnectingState"; });
        if (row.firstShownId == "-") {
            EXPECT_EQ(connectingStates, 0);
            continue;
        }
        // One connecting state and no more: showing the bare party first and the named one
        // afterwards would give two.
        ASSERT_EQ(connectingStates, 1);
        const CallState& shown = w.states.back();
        ASSERT_EQ(shown.participants.size(), row.shownParties);
        // An id that is absent and one that is null both read as an empty text, which is what the
        // row with nobody found expects.
        EXPECT_EQ(shown.participants[0].value("id", Json()).is_null()
                      ? std::string()
                      : shown.participants[0]["id"].get<std::string>(),
                  row.firstShownId);
        EXPECT_EQ(shown.participants[0]["number"], "+15551230001")
            << "the party is dialled at the call's number";
        ASSERT_TRUE(shown.call);
        // The stored contact follows from having found one and not from whether it was shown as
        // the party.
        EXPECT_EQ(shown.call->contact.has_value(), row.byNumber || row.campaign);
    }
}

// A new incoming session is offered the signed-in user as its supervisor (the call keeps it only
// when its INVITE names a monitored call); outgoing sessions and repeats are not.
TEST(CallBlocSupervisor, IncomingSessionsAreSeededWithTheSignedInUserOnce) {
    CallBlocWorld w;
    w.layer.newCall("c1", IN, "204");
    // The same report for the same call once more. A second offer would appear as a second entry
    // in the list below.
    w.layer.publish("c1", CallStateEnum::CALL_INITIATION);  // a repeated new-session report
    w.layer.newCall("c2", OUT, "205");
    EXPECT_EQ(w.layer.mwbSeeds, std::vector<std::string>({"c1 user-1"}));
}

// ---- the call timer -------------------------------------------------------------------------

TEST(CallBlocTimer, CountsTheShownCallAndContinuesAfterAPause) {
    CallBlocWorld w;
    std::vector<int> ticks;
    auto sub = w.bloc->callTimerSeconds().listen([&](int s) { ticks.push_back(s); });
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.clock.advance(3s);
    // The first tick is 1 and comes a full second after the confirmation; there is no tick for 0.
    EXPECT_EQ(ticks, std::vector<int>({1, 2, 3}));
    w.bloc->pauseTimer();
    // Ten seconds pass while the timer is paused, and they must neither tick nor be made up for
    // later.
    w.clock.advance(10s);
    EXPECT_EQ(ticks.size(), 3u);
    w.bloc->resumeTimer();
    w.clock.advance(1s);
    // The count goes on from 3 to 4. A timer worked out from the start time would say 14, and one
    // that starts over would say 1.
    EXPECT_EQ(ticks.back(), 4);
}

// ---- naming the party -----------------------------------------------------------------------

teammates::Teammate colleague(std::string id, std::string first, std::string last,
                              std::string extension) {
    teammates::Teammate t;
    t.id = std::move(id);
    t.firstName = std::move(first);
    t.lastName = std::move(last);
    t.extension = std::move(extension);
    return t;
}

Contact crmContact(std::string id, std::string first, std::string last, std::string number) {
    Contact c;
    c.id = std::move(id);
    c.firstName = std::move(first);
    c.lastName = std::move(last);
    // The second number is the same for every contact made here. It lets a test see whether a
    // contact keeps all its numbers or is cut down to the one the call reached it on.
    c.phoneNumbers = {std::move(number), "+15559990000"};
    return c;
}

// What the dial pad shows under a typed number: emergency numbers by their digits, 4 or 5
// characters a teammate, 7 or more a contact and then a teammate, 6 nothing; never while a call
// is up, and nothing when the teammate search fails.
TEST(CallBlocNameSearch, TheTypedNumberNamesItsPartyByItsLength) {
    // The expected number is worked out with the formatter itself, so the rows hold for whatever
    // form it gives the typed digits.
    const std::string dialled = PhoneNumberFormatter::processNumberForDestination("4155550123");
    // Drops a leading plus and nothing else: find gives 0 when the plus is the first character,
    // and the text is then cut from position 1. Teammates are searched with this form and contacts
    // with the full one.
    const std::string dialledDigits = dialled.substr(dialled.find('+') == 0 ? 1 : 0);
    struct Row {
        std::string name;
        std::string typed;
        std::function<void(CallBlocWorld&)> given;
        // An empty text and no value are different results. The empty text is a state that clears
        // the name on the dial pad, and no value means that no state came and the earlier name
        // stays.
        std::optional<std::string> shown;  // none: no state
        // Compared even where it is empty. The row of a contact found by its number thus shows
        // that teammates are searched only after the contact look-up found nobody.
        std::vector<std::string> teammateSearches;
        std::vector<std::string> contactLookups;
    };
    const std::vector<Row> rows = {
        {"an emergency number", "911", nullptr, "Emergency Call", {}, {}},
        {"two digits of one", "91", nullptr, "", {}, {}},
        {"an extension names its teammate",
         "2001",
         [](CallBlocWorld& w) {
             w.contacts.serviceTeammates["2001"] = colleague("t-1", "Robin", "Caller", "2001");
         },
         "Robin Caller",
         {"2001"},
         {}},
        {"a leading plus is not searched",
         "+2001",
         [](CallBlocWorld& w) {
             w.contacts.serviceTeammates["2001"] = colleague("t-1", "Robin", "Caller", "2001");
         },
         "Robin Caller",
         {"2001"},
         {}},
        {"a failed teammate search shows nothing new",
         "2001",
         [](CallBlocWorld& w) { w.contacts.searchFails = true; },
         std::nullopt,
         {"2001"},
         {}},
        {"six characters never search", "123456", nullptr, "", {}, {}},
        {"a long number names its contact",
         "4155550123",
         [&](CallBlocWorld& w) {
             w.contacts.byDialledNumber[dialled] = crmContact("k-1", "Ada", "Lovelace", dialled);
         },
         "Ada Lovelace",
         {},
         {dialled + " local=false"}},
        {"a long number without contact names a teammate",
         "4155550123",
         [&](CallBlocWorld& w) {
             w.contacts.serviceTeammates[dialledDigits] =
                 colleague("t-2", "Grace", "Hopper", "2002");
         },
         "Grace Hopper",
         {dialledDigits},
         {dialled + " local=false"}},
        {"nobody: an empty name",
         "4155550123",
         nullptr,
         "",
         {dialledDigits},
         {dialled + " local=false"}},
        {"while a call is up nothing is shown",
         "911",
         [](CallBlocWorld& w) { w.layer.newCall("c1", OUT, "+15551230001"); },
         std::nullopt,
         {},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // A row without preparation has a null function, and calling that would throw.
        if (row.given)
            row.given(w);
        // In the last row the preparation brings up a call and with it a state, which must not be
        // counted as the search's.
        w.take();
        w.bloc->add(callbloc::OnContactNameSearchEvent{row.typed});
        const auto kinds = w.take();
        if (row.shown) {
            EXPECT_EQ(kinds, Kinds{"ContactNameSearchedState"});
            EXPECT_EQ(w.bloc->state().contactName, *row.shown);
        } else {
            EXPECT_TRUE(kinds.empty()) << kinds.size();
        }
        EXPECT_EQ(w.contacts.teammateSearches, row.teammateSearches);
        EXPECT_EQ(w.contacts.dialledLookups, row.contactLookups);
    }
}

// Typing on while a search runs: the earlier number's late answer would name the wrong party.
TEST(CallBlocNameSearch, AnOlderSearchsLateAnswerIsDropped) {
    CallBlocWorld w;
    w.contacts.teammateDelay = 1s;
    w.contacts.serviceTeammates["2001"] = colleague("t-1", "Robin", "Caller", "2001");
    w.contacts.serviceTeammates["20012"] = colleague("t-3", "Alan", "Turing", "20012");
    w.take();
    // This search would answer at 1.0 s and the next one, started at 0.5 s, at 1.5 s. The clock
    // ends at 2.5 s, so both answers have come by then and the older one arrived first, while the
    // newer was still open.
    w.bloc->add(callbloc::OnContactNameSearchEvent{"2001"});
    w.clock.advance(500ms);
    w.bloc->add(callbloc::OnContactNameSearchEvent{"20012"});
    w.clock.advance(2s);
    // One state for two searches. The older result must be dropped when it arrives and not merely
    // overwritten by the newer one, or two states would be listed.
    EXPECT_EQ(w.take(), Kinds{"ContactNameSearchedState"});
    EXPECT_EQ(w.bloc->state().contactName, "Alan Turing");
}

// A confirmed call's party is named: an extension by its teammate (the store first, then the
// service), a number by its contact (named at the number it was reached on), else a teammate;
// a supervisor's monitoring leg by nobody.
TEST(CallBlocNaming, AConfirmedCallsPartyIsNamedByContactOrTeammate) {
    struct Row {
        std::string name;
        std::string remote;
        std::function<void(CallBlocWorld&)> given;
        // The order of the search can be read from these lists: the store is asked first, and the
        // service only when the store has nobody. An extension with a plus and stars in front is
        // searched by its digits, "+*101" as 101.
        std::vector<std::string> stored, searched, contactLookups;
        std::vector<std::string> teammatesSet, contactsSet;
        std::string shownId;  // the first party shown after the update ("" no update)
        // Defaults to no page opened, so only the row about the contact's page has to name it.
        std::size_t browser = 0;
    };
    const std::vector<Row> rows = {
        {"an extension with plus and stars, stored",
         "+*101",
         [](CallBlocWorld& w) {
             w.contacts.storedTeammates["101"] = colleague("t-101", "Robin", "Caller", "101");
         },
         {"101"},
         {},
         {},
         {"c1 t-101"},
         {},
         "t-101"},
        {"an extension fetched from the service",
         "102",
         [](CallBlocWorld& w) {
             w.contacts.serviceTeammates["102"] = colleague("t-102", "Grace", "Hopper", "102");
         },
         {"102"},
         {"102"},
         {},
         {"c1 t-102"},
         {},
         "t-102"},
        {"an extension nobody has keeps its party",
         "103",
         nullptr,
         {"103"},
         {"103"},
         {},
         {},
         {},
         ""},
        {"the service failing keeps the party",
         "104",
         [](CallBlocWorld& w) { w.contacts.searchFails = true; },
         {"104"},
         {"104"},
         {},
         {},
         {},
         ""},
        {"a number's contact, its page opened for inbound calls",
         "+15551230001",
         [](CallBlocWorld& w) {
             Contact c = crmContact("k-7", "Ada", "Lovelace", "+15551230001");
             c.deeplinkUrl = "https://crm.example.com/k-7";
             w.contacts.byNumber["+15551230001"] = c;
             w.user.openInboundLinks = true;
         },
         {},
         {},
         {"+15551230001 local=true"},
         {},
         {"c1 k-7", "c1 k-7"},
         "k-7",
         1},
        {"a number without contact: a teammate by its digits",
         "+15551230002",
         [](CallBlocWorld& w) {
             w.contacts.serviceTeammates["15551230002"] = colleague("t-5", "Alan", "Turing", "205");
         },
         {"15551230002"},
         {"15551230002"},
         {"+15551230002 local=true"},
         {"c1 t-5"},
         {"c1 none"},
         "t-5"},
        {"the desk phone's click-to-call contact names the call",
         "+15551230003",
         [](CallBlocWorld& w) {
             w.bloc->setC2CContactId("k-9");
             w.contacts.byNumber["+15551230003"] = crmContact("k-9", "Hedy", "Lamarr", "x");
         },
         {},
         {},
         {"+15551230003 k-9 local=true"},
         {},
         {"c1 k-9", "c1 k-9"},
         "k-9"},
        {"a supervisor's monitoring leg",
         "+15551230004",
         [](CallBlocWorld& w) { w.layer.get("c1").mwbDestCallId = "watched"; },
         {},
         {},
         {},
         {},
         {},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        // The session comes before the row's preparation, because the row of the monitoring leg
        // writes into the call's entry.
        w.layer.newCall("c1", IN, row.remote);
        if (row.given)
            row.given(w);
        w.layer.step("c1", CallStateEnum::ACCEPTED);
        w.take();
        // The earlier steps may have looked up the number already. These two lists are emptied so
        // that they hold what the confirmation does.
        w.contacts.numberLookups.clear();
        w.layer.contactsSet.clear();
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        EXPECT_EQ(w.contacts.storedLookups, row.stored);
        EXPECT_EQ(w.contacts.teammateSearches, row.searched);
        EXPECT_EQ(w.contacts.numberLookups, row.contactLookups);
        EXPECT_EQ(w.layer.teammatesSet, row.teammatesSet);
        // A contact found is stored twice, and when nobody has the number "none" is stored before
        // the teammates are searched. An extension does not touch the contact at all.
        EXPECT_EQ(w.layer.contactsSet, row.contactsSet);
        EXPECT_EQ(w.crm.browser.size(), row.browser);
        const auto& shown = w.bloc->state();
        // The named party has to appear in both places of the state, the list of parties and the
        // JSON of the party shown. Updating one of them would leave the screen with two different
        // names.
        if (!row.shownId.empty()) {
            ASSERT_FALSE(shown.participants.empty());
            EXPECT_EQ(shown.participants[0].value("id", ""), row.shownId);
            EXPECT_EQ(shown.participantJson.value("id", ""), row.shownId);
        } else {
            EXPECT_NE(shown.participantJson.value("id", ""), "t-101");
        }
        // The contact was made with two numbers. Only the one the call came from may be left, or
        // the party might be shown at a number it was not reached on.
        if (row.shownId == "k-7") {
            ASSERT_TRUE(w.layer.get("c1").contact);
            EXPECT_EQ(w.layer.get("c1").contact->phoneNumbers,
                      std::vector<std::string>{"+15551230001"})
                << "the contact is named at the number it was reached on";
        }
    }
}

// The party of an added or transferred-to call is named before it is called: an extension by
// its colleague (the local store first, then the service), a longer number by its contact; when
// nobody is found, or a look-up fails, the party goes out as typed, dialable.
TEST(CallBlocPlacing, TheFurtherPartyIsNamedByColleagueOrContactFirst) {
    const std::string dialled = PhoneNumberFormatter::processNumberForDestination("4155550123");
    struct Row {
        std::string name;
        bool transfer;
        std::string typed;
        std::function<void(CallBlocWorld&)> given;
        std::vector<std::string> stored, searched, contactLookups;
        // The number called is the typed one in its dialable form and does not come from the
        // person found. For "*205" the search drops the star and finds the colleague at 205, but
        // the call still goes to "*205".
        std::string id, firstName, number;  // of the party called
    };
    const std::vector<Row> rows = {
        {"a stored colleague",
         false,
         "205",
         [](CallBlocWorld& w) {
             w.contacts.storedTeammates["205"] = colleague("t-1", "Robin", "Caller", "205");
         },
         {"205"},
         {},
         {},
         "t-1",
         "Robin",
         "205"},
        {"a colleague the service knows, for a transfer",
         true,
         "*205",
         [](CallBlocWorld& w) {
             w.contacts.serviceTeammates["205"] = colleague("t-2", "Grace", "Hopper", "205");
         },
         {"205"},
         {"205"},
         {},
         "t-2",
         "Grace",
         "*205"},
        {"the colleague search fails",
         false,
         "205",
         [](CallBlocWorld& w) { w.contacts.searchFails = true; },
         {"205"},
         {"205"},
         {},
         "",
         "Typed",
         "205"},
        {"a contact by number",
         true,
         "4155550123",
         [&](CallBlocWorld& w) {
             w.contacts.byDialledNumber[dialled] = crmContact("k-1", "Ada", "Byron", dialled);
         },
         {},
         {},
         {dialled + " local=false"},
         "k-1",
         "Ada",
         dialled},
        {"nobody at that number",
         false,
         "4155550123",
         nullptr,
         {},
         {},
         {dialled + " local=false"},
         "",
         "Typed",
         dialled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        w.layer.newCall("c1", OUT, "+15551230001");
        w.layer.step("c1", CallStateEnum::CONFIRMED);
        if (row.given)
            row.given(w);
        // Confirming c1 has searched for its own party already. The three lists are emptied so
        // that they show the search for the further party alone.
        w.contacts.storedLookups.clear();
        w.contacts.teammateSearches.clear();
        w.contacts.dialledLookups.clear();
        // The typed first name is the sign of an unnamed party: it survives when nobody is found
        // or the search fails and gives way to the name of the person found.
        const Json typed = {{"number", row.typed}, {"firstName", "Typed"}};
        if (row.transfer)
            w.bloc->add(callbloc::OnAttendedCallTransferCallEvent{"c1", typed});
        else
            w.bloc->add(callbloc::OnAdd2CallEvent{typed});
        EXPECT_EQ(w.contacts.storedLookups, row.stored);
        EXPECT_EQ(w.contacts.teammateSearches, row.searched);
        EXPECT_EQ(w.contacts.dialledLookups, row.contactLookups);
        // One consultation call in every row, the failed search included: a search without result
        // must not keep the call from going out.
        ASSERT_EQ(w.layer.consulted.size(), 1u);
        const Json& party = w.layer.consulted[0];
        EXPECT_EQ(party.value("id", ""), row.id);
        EXPECT_EQ(party.value("firstName", ""), row.firstName);
        EXPECT_EQ(party.value("number", ""), row.number);
    }
}

// A look-up that answers after the holder closed calls nobody.
TEST(CallBlocPlacing, AFurtherPartyLookedUpAfterTheHolderClosedIsNotCalled) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.contacts.teammateDelay = 1s;
    w.contacts.serviceTeammates["205"] = colleague("t-1", "Robin", "Caller", "205");
    w.bloc->add(callbloc::OnAdd2CallEvent{{{"number", "205"}}});
    // Closed while the search for the colleague is under way. The answer would come one second
    // after the event, and the two seconds below make sure that it had its chance.
    w.bloc->close();
    w.clock.advance(2s);
    EXPECT_TRUE(w.layer.consulted.empty());
}

// Swapping goes to the call layer for the call asked.
TEST(CallBlocSeveralCalls, SwapMakesTheAskedCallCurrent) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.newCall("c2", IN, "+15551230002");
    w.bloc->add(callbloc::OnSwapCallEvent{"c1"});
    // c2 is the newer call, so the request must take its id from the event and not from the call
    // on screen. It is also the only request that may be sent.
    EXPECT_EQ(w.layer.actions, std::vector<std::string>({"swapCall c1"}));
}

// The RECORD tile follows the call that becomes current. A recorded call swapped back to (as the
// call layer does when an attended transfer's new leg fails, after the transfer reset the tile)
// shows its recording again; a tile left with nothing shows what the call offers; a call not
// answered yet is left to its own answer.
TEST(CallBlocSeveralCalls, TheRecordTileFollowsTheCallSwappedTo) {
    struct Row {
        const char* name;
        // The recorded flag comes first: a recorded call shows its recording even when the company
        // asks for consent. After that, an open consent question decides between required and not
        // started, and without permission or before the answer nothing is touched.
        bool recorded, consentAsked, mayRecord, answered;
        std::vector<std::string> steps;
    };
    const Row rows[] = {
        {"a recorded call", true, false, true, true, {"state RECORDING"}},
        {"a recorded call, consent asked", true, true, true, true, {"state RECORDING"}},
        {"a call not recorded", false, false, true, true, {"state RECORDING_NOT_STARTED"}},
        {"a call not recorded, consent not answered",
         false,
         true,
         true,
         true,
         {"state CONSENT_REQUIRED"}},
        {"the user may not record", false, false, false, true, {}},
        {"a call not answered yet", true, false, true, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w(true);
        w.user.recordUser = w.user.recordCompany = row.mayRecord;
        w.user.consentCompany = row.consentAsked;
        w.layer.newCall("c1", IN, "+15551230001");
        if (row.answered)
            w.layer.step("c1", CallStateEnum::CONFIRMED);
        // Set after the confirmation and before the second call, so c1 is already recorded when it
        // is left and swapped back to.
        w.layer.setRecorded("c1", row.recorded);
        w.layer.newCall("c2", OUT, "2040");
        // Both calls have had steps on the tile by now. Only those of the swap are compared.
        w.recording.steps.clear();
        w.layer.step("c1", CallStateEnum::CALL_SWAP);
        EXPECT_EQ(w.recording.steps, row.steps);
    }
}

// A confirmed merge stamps the call with the moment it was confirmed (the end-of-call checks of a
// conference read it); a call that was only held or swapped gets no such time.
TEST(CallBlocSeveralCalls, AConfirmedMergeRecordsWhenItWasConfirmed) {
    CallBlocWorld w;
    w.layer.newCall("c1", OUT, "+15551230001");
    w.layer.step("c1", CallStateEnum::CONFIRMED);
    w.layer.newCall("c2", OUT, "+15551230002");
    w.layer.step("c2", CallStateEnum::CONFIRMED);
    w.layer.step("c1", CallStateEnum::HOLD);
    EXPECT_TRUE(w.layer.mergeConfirmed.empty());
    // Moves the clock away from the moment of the earlier reports. A stamp taken from the start of
    // a call or from the hold would then be three seconds off.
    w.clock.advance(3s);
    const WallTime confirmedAt = w.clock.now();
    // Set by hand before the report, as the call layer's entry has to show the call in its
    // conference when the report is handled.
    w.layer.get("c2").isInConference = true;
    w.layer.step("c2", CallStateEnum::CALL_CONFERENCED);
    ASSERT_EQ(w.layer.mergeConfirmed.count("c2"), 1u);
    EXPECT_EQ(w.layer.mergeConfirmed["c2"], confirmedAt);
    // Only the call named by the report is stamped, not the other leg.
    EXPECT_EQ(w.layer.mergeConfirmed.count("c1"), 0u);
}

// A placed call's party is named before it is dialled: a contact by the party's own id unless
// it carries its CRM entity already, else by the number (stored contacts only for a user kept
// from the CRM's), a colleague for fewer than 7 characters; the number is dialled as given.
TEST(CallBlocPlacing, APlacedCallsPartyIsNamedBeforeItIsDialled) {
    // The same formatter as for the call itself gives the expected number, so the rows compare
    // what was dialled with what was searched.
    const std::string dialled = PhoneNumberFormatter::processNumberForDestination("5551230001");
    struct Row {
        std::string name;
        Json party;
        std::function<void(CallBlocWorld&)> given;
        // Looking a contact up by its id does not show in this list, so it is empty in the row
        // that finds the contact by id. There the changed first name is the proof that a search
        // took place.
        std::vector<std::string> contactLookups;
        // The number stays that of the request in every row, also when the person found has
        // others. Only the name and the other details of the party come from the search.
        std::string firstName, number;  // of the party dialled
    };
    const std::vector<Row> rows = {
        {"a contact by number",
         {{"number", "5551230001"}, {"firstName", "Typed"}},
         [&](CallBlocWorld& w) {
             w.contacts.byDialledNumber[dialled] = crmContact("k-1", "Ada", "Byron", dialled);
         },
         {dialled + " local=false"},
         "Ada",
         dialled},
        {"only stored contacts for a user kept from the CRM's",
         {{"number", "5551230001"}, {"firstName", "Typed"}},
         [](CallBlocWorld& w) { w.user.crmRestricted = true; },
         {dialled + " local=true"},
         "Typed",
         dialled},
        {"a contact by its id",
         {{"number", "5551230001"}, {"id", "k-2"}, {"firstName", "Typed"}},
         [](CallBlocWorld& w) {
             w.contacts.contacts["k-2"] = crmContact("k-2", "Grace", "Hopper", "+15551230001");
         },
         {},
         "Grace",
         dialled},
        {"a party that carries its entity is used as it is",
         {{"number", "5551230001"}, {"id", "k-2"}, {"entity", "Lead"}, {"firstName", "Typed"}},
         [](CallBlocWorld& w) {
             w.contacts.contacts["k-2"] = crmContact("k-2", "Grace", "Hopper", "+15551230001");
         },
         {},
         "Typed",
         dialled},
        {"an anonymous party is looked up by number",
         {{"number", "5551230001"},
          {"id", "a-1"},
          {"participantType", "ANONYMOUS"},
          {"firstName", "Typed"}},
         nullptr,
         {dialled + " local=false"},
         "Typed",
         dialled},
        {"a colleague by extension",
         {{"number", "205"}, {"firstName", "Typed"}},
         [](CallBlocWorld& w) {
             w.contacts.storedTeammates["205"] = colleague("t-1", "Robin", "Caller", "205");
         },
         {},
         "Robin",
         "205"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallBlocWorld w;
        if (row.given)
            row.given(w);
        w.bloc->add(callbloc::OnMakeCallEvent{row.party});
        w.clock.advance(2s);  // the contact service answers in a second
        EXPECT_EQ(w.contacts.dialledLookups, row.contactLookups);
        ASSERT_EQ(w.layer.placed.size(), 1u);
        // In the row whose party has an entity, a contact with the same id and another name is
        // stored. The typed name is therefore proof that no search replaced the party.
        EXPECT_EQ(w.layer.placed[0].value("firstName", ""), row.firstName);
        EXPECT_EQ(w.layer.placed[0].value("number", ""), row.number);
    }
}

}  // namespace
}  // namespace vennari::test
