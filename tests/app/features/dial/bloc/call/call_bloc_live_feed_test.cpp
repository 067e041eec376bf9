// The call state holder and the live-call feed, over the call layer in memory: a supervisor's
// monitor/whisper/barge records (kept until the supervisor's call comes, applied to the call's
// supervisors and to the monitored agent shown on screen), the campaign of the user's call, the
// diagnostic for a party that left a merged conference, and the user's own latest record.
#include <gtest/gtest.h>

#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using sip::CallDirectionEnum;
using sip::MonitorWhisperBargeAction;
using sip::MonitorWhisperBargeMode;
using sip::MwbParticipant;

// Default target of mwbRecord and of supervisorCallUp, so that a record and a call made without
// arguments belong together.
constexpr const char* kAgentCall = "agent-call-1";
// Differs from the agent's extension 301 and from the default caller id in mwbRecord, so an
// expected number tells which source it was taken from.
constexpr const char* kSupervisorFrom = "+15557654321";

// A record of the supervisor's session on the agent's call.
Json mwbRecord(const std::string& action, const std::string& mode,
               const std::string& managerId = "user-1",
               const std::string& destCallId = kAgentCall) {
    // The name holds doubled spaces and a tab on purpose, to show how it is split. There is no
    // queue or campaign here; tests add those with the two helpers below.
    return {{"eventType", "monitor_whisper_barge"},
            {"action", action},
            {"managerId", managerId},
            {"destCallId", destCallId},
            {"mode", mode},
            {"agent",
             {{"extension", "301"},
              {"first_last_name", "Sam  Agent \t  Smith"},
              {"default_outbound_caller_id", "+15550100999"},
              {"vennari_user_id", "agent-9"},
              {"role", "AGENT"}}}};
}

// The record is taken by value, so a shared record can be extended for one table row without
// changing the others.
Json withQueue(Json record, const std::string& name) {
    record["queue"] = {{"id", "q-1"}, {"name", name}};
    return record;
}
// Writes a key of its own, so the two helpers can be nested to give a record both a queue and a
// campaign.
Json withCampaign(Json record, const std::string& name) {
    record["campaign"] = {{"id", "cmp-1"}, {"name", name}};
    return record;
}

std::string dataOf(const Json& party, const char* key) {
    // A party without data, or without the key, gives a marker that differs from an empty string,
    // so a test can tell a value left out from a blank one.
    if (!party.contains("data") || !party["data"].is_object() || !party["data"].contains(key))
        return "<absent>";
    return party["data"][key].get<std::string>();
}

// A value that is neither WHISPER nor BARGE is printed as MONITOR.
std::string modeName(MonitorWhisperBargeMode m) {
    return m == MonitorWhisperBargeMode::WHISPER ? "WHISPER"
           : m == MonitorWhisperBargeMode::BARGE ? "BARGE"
                                                 : "MONITOR";
}
std::string actionName(MonitorWhisperBargeAction a) {
    return a == MonitorWhisperBargeAction::HANGUP   ? "HANGUP"
           : a == MonitorWhisperBargeAction::MODIFY ? "MODIFY"
                                                    : "INIT";
}
// The call's supervisors, each as "<manager> <mode> <action> <target>".
std::vector<std::string> supervisors(const CallInfo& call) {
    // The list keeps the call's order, so comparing it also checks that a second supervisor is
    // added after the first.
    std::vector<std::string> out;
    for (const auto& p : call.mwbParticipants)
        out.push_back(p.managerId + " " + modeName(p.mode) + " " + actionName(p.action) + " " +
                      p.destCallId);
    return out;
}

using Lines = std::vector<std::string>;

// The log fixture is set up before the world and torn down after it, so what the holder logs while
// it closes still falls within the fixture's life.
class CallBlocLiveFeed : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        w = std::make_unique<CallBlocWorld>();
        w->start();
    }
    void TearDown() override {
        w.reset();
        LogFixture::TearDown();
    }
    // The supervisor's call for the agent's call, answered.
    void supervisorCallUp(const std::string& id = "s1", const std::string& dest = kAgentCall) {
        // Leaves one supervisor, "user-1 MONITOR INIT", and empties the list of emitted kinds, so
        // the next take() shows only what the test's own record caused.
        w->layer.newMwbCall(id, dest, "MWB-M", kSupervisorFrom);
        w->layer.step(id, CallStateEnum::CONFIRMED);
        w->take();
    }
    // Counts lines and not occurrences, over everything logged so far in the test. An unchanged
    // count after another record therefore means that the record logged nothing new.
    int loggedCount(const std::string& text) {
        drain();
        int n = 0;
        for (const auto& line : consoleLines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    const callbloc::CallState& shown() const { return w->bloc->state(); }
    std::unique_ptr<CallBlocWorld> w;
};

// ---- supervisor records ---------------------------------------------------------------------

TEST_F(CallBlocLiveFeed, ARecordBeforeTheSupervisorsCallIsAppliedWhenTheCallComes) {
    // Two records before the call: the newer replaces the older; an ending one is not kept.
    w->feed(withCampaign(mwbRecord("INIT", "MWB-M"), "Spring"));
    // The mode is in lower case and is still read as WHISPER below.
    w->feed(withQueue(mwbRecord("MODIFY", "mwb-w"), "Sales"));
    // An ending record from another manager for the same agent call must neither replace the
    // waiting record nor discard it.
    w->feed(mwbRecord("HANGUP", "MWB-W", "someone-else"));
    EXPECT_TRUE(w->take().empty());

    // The session itself says barge, so finding WHISPER afterwards proves that the waiting record
    // was applied over the session's own mode.
    w->layer.newMwbCall("s1", kAgentCall, "MWB-B", kSupervisorFrom);
    // Seeded from the INVITE's headers as the signed-in user, then replaced by the record.
    EXPECT_EQ(w->layer.mwbSeeds, (Lines{"s1 user-1"}));
    EXPECT_EQ(supervisors(w->layer.get("s1")), (Lines{"user-1 WHISPER MODIFY agent-call-1"}));
    // Both states are of the connecting kind because the call has not been confirmed yet when the
    // record is applied.
    EXPECT_EQ(w->take(), (Lines{"CallConnectingState", "CallConnectingState"}));
    ASSERT_EQ(shown().participants.size(), 1u);
    const Json& agent = shown().participants.front();
    EXPECT_EQ(agent["firstName"], "Sam");
    // The first word becomes the first name, and the remaining words are joined by single spaces:
    // "Agent \t  Smith" gives "Agent Smith".
    EXPECT_EQ(agent["lastName"], "Agent Smith");
    EXPECT_EQ(agent["number"], "301");
    EXPECT_EQ(agent["participantType"], "Anonymous");
    // The older record's campaign is gone: the newer record replaced it as a whole and was not
    // merged with it.
    EXPECT_EQ(dataOf(agent, "mwbContextName"), "Sales");
    EXPECT_EQ(dataOf(agent, "mwbContextKind"), "queue");
    EXPECT_EQ(shown().participantJson, agent);
    EXPECT_EQ(loggedCount("CallBloc: replaying buffered monitor_whisper_barge for agent-call-1"),
              1);

    // The record was used up: the next supervisor call keeps what its session shows.
    w->layer.newMwbCall("s2", kAgentCall, "MWB-M", kSupervisorFrom);
    // MONITOR and INIT come from the second session's own MWB-M. A record still waiting would have
    // made this WHISPER MODIFY.
    EXPECT_EQ(supervisors(w->layer.get("s2")), (Lines{"user-1 MONITOR INIT agent-call-1"}));
    EXPECT_EQ(loggedCount("CallBloc: replaying buffered"), 1);
}

TEST_F(CallBlocLiveFeed, ModeAndActionOfARecordSetTheCallsSupervisors) {
    struct Row {
        std::string action, mode, manager;
        Lines expect;
    };
    // Case and surrounding blanks do not matter, and BARGE works without its prefix. An unknown
    // action such as "rejoin" counts as INIT and an unknown mode such as "listen" as MONITOR. A
    // hangup from sup-2, who is not on the call, leaves user-1 in place.
    const std::vector<Row> table = {
        {"INIT", " mwb-w ", "user-1", {"user-1 WHISPER INIT agent-call-1"}},
        {"modify", "BARGE", "user-1", {"user-1 BARGE MODIFY agent-call-1"}},
        {"rejoin", "listen", "user-1", {"user-1 MONITOR INIT agent-call-1"}},
        {" hangup ", "MWB-W", "user-1", {}},
        {"INIT",
         "MWB-B",
         "sup-2",
         {"user-1 MONITOR INIT agent-call-1", "sup-2 BARGE INIT agent-call-1"}},
        {"HANGUP", "", "sup-2", {"user-1 MONITOR INIT agent-call-1"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.action + "/" + row.mode + "/" + row.manager);
        // Each row starts from a new world, so supervisors added by one row cannot show up in the
        // next. The new world is built before the old one is destroyed.
        w = std::make_unique<CallBlocWorld>();
        w->start();
        supervisorCallUp();
        w->feed(mwbRecord(row.action, row.mode, row.manager));
        // The table is checked first in the call layer and then in the call carried by the emitted
        // state, since a change to the layer alone would leave the screen behind.
        EXPECT_EQ(supervisors(w->layer.get("s1")), row.expect);
        // The screen follows the confirmed call.
        EXPECT_EQ(w->take(), (Lines{"CallConnectedState"}));
        ASSERT_TRUE(shown().call);
        EXPECT_EQ(supervisors(*shown().call), row.expect);
    }
}

TEST_F(CallBlocLiveFeed, AHangupRemovesTheSupervisorAndKeepsTheAgentOnScreen) {
    supervisorCallUp();
    w->feed(withQueue(mwbRecord("INIT", "MWB-W"), "Sales"));
    // A copy taken before the hangup, so the later comparisons are with what was really on screen
    // then.
    const auto agentShown = shown().participants;
    ASSERT_EQ(agentShown.size(), 1u);
    ASSERT_EQ(dataOf(agentShown.front(), "mwbContextName"), "Sales");
    w->take();

    // This record has no queue, yet the agent must keep "Sales": a hangup takes the supervisor off
    // the call and does not rebuild the agent's party.
    w->feed(mwbRecord("HANGUP", "MWB-W"));
    EXPECT_TRUE(w->layer.get("s1").mwbParticipants.empty());
    EXPECT_EQ(w->take(), (Lines{"CallConnectedState"}));
    EXPECT_EQ(shown().participants, agentShown);
    EXPECT_EQ(shown().participantJson, agentShown.front());

    // Session events of the supervisor's call keep the agent too.
    w->layer.step("s1", CallStateEnum::HOLD);
    // Hold and unhold each publish a session event, and neither may put the call's remote number
    // back in place of the agent.
    w->layer.step("s1", CallStateEnum::UNHOLD);
    EXPECT_EQ(shown().participants, agentShown);
}

// With a supervisor's call on screen, a record that does not fit it is dropped. The next test
// shows the opposite case, where an ordinary call is on screen and the record is kept.
TEST_F(CallBlocLiveFeed, RecordsThatDoNotConcernTheSupervisorsCallAreDroppedNotKept) {
    struct Row {
        std::string name;
        Json record;
    };
    // Apart from its event type, this record would fit the later call s2, so the type alone must
    // be what rules it out.
    Json otherType = mwbRecord("INIT", "MWB-W", "user-1", "agent-call-2");
    otherType["eventType"] = "call_resolved";
    const std::vector<Row> table = {
        {"another agent's call", mwbRecord("INIT", "MWB-W", "user-1", "agent-call-2")},
        {"no manager", mwbRecord("INIT", "MWB-W", "", "agent-call-2")},
        {"no target call", mwbRecord("INIT", "MWB-W", "user-1", "")},
        {"another event type", otherType},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        w = std::make_unique<CallBlocWorld>();
        w->start();
        supervisorCallUp();
        const auto before = shown();
        w->feed(row.record);
        EXPECT_TRUE(w->take().empty());
        EXPECT_EQ(supervisors(w->layer.get("s1")), (Lines{"user-1 MONITOR INIT agent-call-1"}));
        // Nothing was kept for a later call, not even one the record names.
        w->layer.newMwbCall("s2", "agent-call-2", "MWB-M", kSupervisorFrom);
        // Had a WHISPER record been kept for agent-call-2, it would have been applied here;
        // MONITOR shows that the session's own mode stood.
        EXPECT_EQ(supervisors(w->layer.get("s2")), (Lines{"user-1 MONITOR INIT agent-call-2"}));
        EXPECT_EQ(dataOf(shown().participantJson, "mwbContextKind"), "<absent>");
    }
}

TEST_F(CallBlocLiveFeed, ARecordForAnOrdinaryCallIsKeptForTheSupervisorsCall) {
    // The screen shows the user's own call: the record waits for the supervisor's call.
    w->layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    w->layer.step("c1", CallStateEnum::CONFIRMED);
    w->take();
    // The record must wait without touching c1: no state is emitted, and the party on screen stays
    // the one the user called.
    w->feed(withQueue(mwbRecord("INIT", "MWB-B"), "Support"));
    EXPECT_TRUE(w->take().empty());
    EXPECT_EQ(shown().participants.front()["number"], "+15551230001");

    w->layer.newMwbCall("s1", kAgentCall, "MWB-M", kSupervisorFrom);
    // The session started as a monitor, so BARGE and the context "Support" both come from the
    // record that waited.
    EXPECT_EQ(supervisors(w->layer.get("s1")), (Lines{"user-1 BARGE INIT agent-call-1"}));
    EXPECT_EQ(dataOf(shown().participantJson, "mwbContextName"), "Support");
}

// The party shown for the monitored agent, from the record and what an earlier one showed.
TEST_F(CallBlocLiveFeed, TheAgentPartyTakesItsContextFromTheRecordOrFromWhatWasShown) {
    // The last five fields are the expected values, where "<absent>" stands for a key that is not
    // in the party's data at all.
    struct Row {
        std::string name;
        std::string from;           // the supervisor's INVITE came from
        std::optional<Json> prior;  // a record applied before
        Json record;
        std::string number, kind, context, contextNumber, role;
    };
    // A blank extension and a blank role count as not given. The number then falls back to the
    // INVITE's from number, and the role to the AGENT shown by the earlier record.
    Json noExtension = mwbRecord("MODIFY", "MWB-W");
    noExtension["agent"]["extension"] = "";
    noExtension["agent"]["role"] = " ";
    // Has neither extension nor role, and its default caller id is a full phone number. With an
    // empty from number, what remains is the colleague stored under agent-9.
    Json bare = mwbRecord("INIT", "MWB-M");
    bare["agent"] = {{"first_last_name", "Sam Smith"},
                     {"default_outbound_caller_id", "+15550100999"},
                     {"vennari_user_id", "agent-9"}};
    // Without its blanks "2 0 4" is 204, short enough to be taken as the agent's number, and it
    // wins over the stored colleague's 455. The full number +15550100999 in the record above is
    // passed over.
    Json shortCallerId = bare;
    shortCallerId["agent"]["default_outbound_caller_id"] = "2 0 4";
    // The from number plays two parts. With a queue or campaign it is the context's number and the
    // agent goes by extension 301; with no context it is the agent's own number, even though 301
    // is known. A short one such as 2001 is not taken as the context's number.
    const std::vector<Row> table = {
        {"a queue wins over a campaign; the agent by extension; a DDI from number as the context",
         kSupervisorFrom, std::nullopt,
         withCampaign(withQueue(mwbRecord("INIT", "MWB-M"), " Sales "), "Spring"), "301", "queue",
         "Sales", kSupervisorFrom, "AGENT"},
        {"a campaign alone", kSupervisorFrom, std::nullopt,
         withCampaign(mwbRecord("INIT", "MWB-M"), "Spring"), "301", "campaign", "Spring",
         kSupervisorFrom, "AGENT"},
        {"neither: the context, kind and role shown before", kSupervisorFrom,
         withQueue(mwbRecord("INIT", "MWB-M"), "Sales"), noExtension, kSupervisorFrom, "queue",
         "Sales", kSupervisorFrom, "AGENT"},
        {"no context at all: the agent at the from number, no context number", kSupervisorFrom,
         std::nullopt, mwbRecord("INIT", "MWB-M"), kSupervisorFrom, "<absent>", "<absent>",
         "<absent>", "AGENT"},
        {"an extension as the from number is never the context number", "2001", std::nullopt,
         withQueue(mwbRecord("INIT", "MWB-M"), "Sales"), "301", "queue", "Sales", "<absent>",
         "AGENT"},
        {"no number: the stored colleague's extension", "", std::nullopt, bare, "455", "<absent>",
         "<absent>", "<absent>", "<absent>"},
        {"no number: a short default caller id", "", std::nullopt, shortCallerId, "204", "<absent>",
         "<absent>", "<absent>", "<absent>"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        w = std::make_unique<CallBlocWorld>();
        // The colleague is stored in every row, so rows that expect 301 or the from number also
        // show that the stored extension is used only when those are lacking.
        teammates::Teammate colleague;
        colleague.id = "agent-9";
        colleague.extension = "455";
        w->contacts.teammatesById["agent-9"] = colleague;
        w->start();
        w->layer.newMwbCall("s1", kAgentCall, "MWB-M", row.from);
        w->layer.step("s1", CallStateEnum::CONFIRMED);
        if (row.prior)
            w->feed(*row.prior);
        w->feed(row.record);
        ASSERT_EQ(shown().participants.size(), 1u);
        const Json& agent = shown().participants.front();
        EXPECT_EQ(agent["number"], row.number);
        // The number is held both in the party and in its data, and the two must agree.
        EXPECT_EQ(dataOf(agent, "number"), row.number);
        EXPECT_EQ(dataOf(agent, "mwbContextKind"), row.kind);
        EXPECT_EQ(dataOf(agent, "mwbContextName"), row.context);
        EXPECT_EQ(dataOf(agent, "mwbContextNumber"), row.contextNumber);
        EXPECT_EQ(dataOf(agent, "mwbAgentRole"), row.role);
    }
}

// ---- campaign data --------------------------------------------------------------------------

TEST_F(CallBlocLiveFeed, TheFeedKeepsTheCampaignOfTheUsersCallAndRedrawsIt) {
    w->layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    w->layer.step("c1", CallStateEnum::CONFIRMED);
    w->take();
    // The campaign id is a JSON number here, and the call keeps it as the text "42".
    const Json campaign = {{"eventType", "call_resolved"},
                           {"userId", "user-1"},
                           {"callId", "lumora-c1"},
                           {"callData", {{"campaignId", 42}, {"campaignName", "Spring"}}}};
    // The user's own record with call data but no campaign clears the campaign, unlike the two
    // records below, which are ignored.
    Json plain = campaign;
    plain["callData"] = {{"numberTo", "+15551230001"}};
    Json otherUser = campaign;
    otherUser["userId"] = "user-2";
    otherUser["callData"]["campaignName"] = "Autumn";
    // Keeps the name "Autumn" but goes back to user-1, so only the event type can be the reason it
    // is ignored.
    Json ended = otherUser;
    ended["userId"] = "user-1";
    ended["eventType"] = "call_ended";

    struct Step {
        std::string name;
        Json record;
        Lines kinds;
        std::optional<std::string> id, name_;
    };
    // The steps share one world and their order matters: "the same again" and "still none" emit
    // nothing because the step before them, or an earlier one, already left the call in that
    // condition.
    const std::vector<Step> steps = {
        {"a new campaign", campaign, {"CallConfirmedState"}, "42", "Spring"},
        {"the same again", campaign, {}, "42", "Spring"},
        {"another user's record", otherUser, {}, "42", "Spring"},
        {"an ended call's record", ended, {}, "42", "Spring"},
        {"no campaign any more", plain, {"CallConfirmedState"}, std::nullopt, std::nullopt},
        {"still none", plain, {}, std::nullopt, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w->feed(step.record);
        EXPECT_EQ(w->take(), step.kinds);
        EXPECT_EQ(w->layer.get("c1").campaignId, step.id);
        EXPECT_EQ(w->layer.get("c1").campaignName, step.name_);
        ASSERT_TRUE(shown().call);
        EXPECT_EQ(shown().call->campaignName, step.name_);
    }
    // Six records led to two writes, so a repeated or ignored record does not reach the call layer
    // either.
    EXPECT_EQ(w->layer.campaignsSet, (Lines{"c1 42 Spring", "c1 none none"}));
}

TEST_F(CallBlocLiveFeed, TheUsersOnlyCallTakesARecordThatNamesNoKnownId) {
    w->layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    // Emptied before the call is confirmed, so the record cannot be matched by id and must be
    // accepted because this is the only call.
    w->layer.get("c1").lumoraCallId = "";
    w->layer.step("c1", CallStateEnum::CONFIRMED);
    const Json record = {{"eventType", "call_resolved"},
                         {"userId", "user-1"},
                         {"callId", " feed-9 "},
                         {"callData", {{"campaignName", "Spring"}}}};
    w->feed(record);
    // The record's id is trimmed and becomes the call's own, so from here on c1 is known as
    // feed-9.
    EXPECT_EQ(w->layer.get("c1").lumoraCallId, "feed-9");
    EXPECT_EQ(w->layer.get("c1").campaignName, "Spring");

    // With two calls up the record names neither.
    w->layer.newCall("c2", CallDirectionEnum::OUTBOUND, "+15551230002");
    // The id feed-10 belongs to neither call. With two candidates the holder must not choose, so
    // "Autumn" is given to neither.
    Json other = record;
    other["callId"] = "feed-10";
    other["callData"]["campaignName"] = "Autumn";
    w->feed(other);
    EXPECT_EQ(w->layer.get("c1").campaignName, "Spring");
    EXPECT_EQ(w->layer.get("c2").campaignName, std::nullopt);
}

// ---- a party that left a merged conference -------------------------------------------------

class ConferenceContactLeft : public CallBlocLiveFeed {
protected:
    void SetUp() override {
        CallBlocLiveFeed::SetUp();
        w->layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001", "cdr-c1");
        w->layer.step("c1", CallStateEnum::CONFIRMED);
        w->layer.newCall("c2", CallDirectionEnum::OUTBOUND, "204", "cdr-c2");
        // Makes the second leg a teammate at 204, which leaves the contact on c1 as the outside
        // party that the records below are compared with.
        w->layer.get("c2").participants = {{{"number", "204"}, {"participantType", "Teammate"}}};
        w->layer.step("c2", CallStateEnum::CONFIRMED);
        w->layer.get("c1").isInConference = true;
        // The settling time runs from this event. The fake clock is not moved during setup, so a
        // test's first advance is the exact age of the merge.
        w->layer.step("c1", CallStateEnum::CALL_CONFERENCED);
    }
    // A leg that belongs to another user, with two ids made from one: "far-1" also gives
    // "far-cdr-far-1", and both appear in the report's feedKeys.
    static Json endedLeg(const std::string& callId, const std::string& remoteNumber) {
        return {{"eventType", "call_ended"},
                {"userId", "user-2"},
                {"callId", callId},
                {"userCallDataId", "far-cdr-" + callId},
                {"callData", {{"remoteCallerIdNumber", remoteNumber}}}};
    }
    // The start of the report alone. The line for a skipped check is worded differently and so is
    // not counted with it.
    static constexpr const char* kLine = "[CallBloc] conference contact left early";
};

TEST_F(ConferenceContactLeft, IsReportedOnceAfterTheMergeHasSettled) {
    // Five seconds is inside the ten-second grace, so the matching record is logged as skipped and
    // not reported.
    w->clock.advance(5s);
    w->feed(endedLeg("far-1", "(555) 123-0001"));
    EXPECT_EQ(loggedCount(kLine), 0);
    EXPECT_EQ(loggedCount("[CallBloc] contact-left check skipped — within merge-fold grace (5000ms "
                          "< 10000ms, cdrCallId=cdr-c1)"),
              1);

    // 5 s and 7 s make 12 s, past the grace. The same record is sent again and now reported, so
    // skipping it earlier did not mark it as handled.
    w->clock.advance(7s);
    w->feed(endedLeg("far-1", "(555) 123-0001"));
    EXPECT_EQ(loggedCount("[CallBloc] conference contact left early contactId=contact-c1 "
                          "contactName=Ada Lovelace conferenceCdrCallId=cdr-c1 "
                          "feedKeys=far-1,far-cdr-far-1"),
              1);
    // A second leg with the same number, written differently, must not add a report for a party
    // already reported.
    w->feed(endedLeg("far-2", "+15551230001"));
    EXPECT_EQ(loggedCount(kLine), 1);
    // A diagnostic only: the screens and the calls are as they were.
    EXPECT_TRUE(w->layer.get("c1").isInConference);
}

TEST_F(ConferenceContactLeft, IsNotReportedForOtherRecords) {
    // Past the ten-second grace, so a row that expects no report is refused for its own reason and
    // not because the merge is recent.
    w->clock.advance(12s);
    // The number is empty, so the contact id is the only thing that can match the party.
    Json byContact = endedLeg("far-3", "");
    byContact["contact"] = {{"data", {{"contacts", {{{"contactId", "contact-c1"}}}}}}};
    Json otherContact = endedLeg("far-4", "");
    otherContact["contact"] = {{"data", {{"contacts", {{{"contactId", "contact-9"}}}}}}};
    // Its number matches the party, which leaves the event type as the only reason for silence.
    Json resolved = endedLeg("far-5", "+15551230001");
    resolved["eventType"] = "call_resolved";
    struct Row {
        std::string name;
        Json record;
        int reported;
    };
    // The reported row must stay last: the log count adds up over the table, so every row after it
    // would read 1. The first row has a matching number but the id of the user's own leg, and
    // "230001" is the end of the party's number but too short to count as a match.
    const std::vector<Row> table = {
        {"one of the user's own legs", endedLeg("lumora-c2", "+15551230001"), 0},
        {"a number too short to compare", endedLeg("far-6", "230001"), 0},
        {"another number", endedLeg("far-7", "+15559990000"), 0},
        {"another contact", otherContact, 0},
        {"not an end", resolved, 0},
        {"the party's contact id", byContact, 1},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        w->feed(row.record);
        EXPECT_EQ(loggedCount(kLine), row.reported);
    }
}

// ---- the user's own record ------------------------------------------------------------------

TEST_F(CallBlocLiveFeed, TheUsersOwnRecordIsKeptForTheEndOfTheCall) {
    w->layer.newCall("c1", CallDirectionEnum::INBOUND, "+15551230001", "cdr-c1");
    w->layer.step("c1", CallStateEnum::CONFIRMED);
    const Json own = {{"eventType", "call_resolved"},
                      {"userId", "user-1"},
                      {"callId", "lumora-c1"},
                      {"callData", {{"callId", "lumora-c1"}, {"interactionId", "int-7"}}}};
    // Another user's record and then a desk-phone record follow the user's own, each with a
    // different interaction id, so a wrong replacement would show as int-8 or int-9.
    Json other = own;
    other["userId"] = "user-2";
    other["callData"]["interactionId"] = "int-8";
    // The user's own desk-phone call is not the softphone's: its contact and times are not the
    // ended call's.
    Json deskPhone = own;
    // Both ids are changed together, so the record names the desk-phone call in its call data as
    // well as at the top.
    deskPhone["callId"] = deskPhone["callData"]["callId"] = "desk-1";
    deskPhone["callData"]["interactionId"] = "int-9";
    deskPhone["device"] = {{"type", "deskphone"}, {"phoneType", "Yealink"}};

    w->feed(own);
    ASSERT_TRUE(w->bloc->currentLiveFeed());
    EXPECT_EQ(w->bloc->currentLiveFeed()->interactionId, "int-7");
    w->feed(other);
    EXPECT_EQ(w->bloc->currentLiveFeed()->interactionId, "int-7");
    w->feed(deskPhone);
    EXPECT_EQ(w->bloc->currentLiveFeed()->interactionId, "int-7");

    // The assistant's saver learns the queue interaction from the record.
    w->layer.end("c1");
    // The interaction id was given only in the feed record, so finding int-7 here shows that the
    // holder passed it on when the call ended.
    ASSERT_EQ(w->saver.saved.size(), 1u);
    EXPECT_EQ(w->saver.saved.front().interactionId, "int-7");
    EXPECT_EQ(loggedCount("CallManager CallBloc Current ended call: {"), 1);
    // Nothing clears it.
    EXPECT_EQ(w->bloc->currentLiveFeed()->interactionId, "int-7");
}

TEST_F(CallBlocLiveFeed, TheFeedIsHeardFromEachStartOfTheCallLayerUntilTheHolderCloses) {
    // A world of its own is needed because the fixture's has already been started in SetUp.
    CallBlocWorld fresh;
    fresh.layer.newMwbCall("s1", kAgentCall, "MWB-M", kSupervisorFrom);
    fresh.layer.step("s1", CallStateEnum::CONFIRMED);
    fresh.take();
    fresh.feed(mwbRecord("INIT", "MWB-W"));  // the call layer is not started: not listening
    EXPECT_TRUE(fresh.take().empty());
    // A record sent before the start is lost, not kept: the call still shows the MONITOR of its
    // own session.
    EXPECT_EQ(supervisors(fresh.layer.get("s1")), (Lines{"user-1 MONITOR INIT agent-call-1"}));

    // Started, stopped at sign-out and started again: each record is heard once.
    fresh.start();
    // Starting again must not leave two subscriptions. With two, the single record below would be
    // handled twice and the list of kinds could hold a second entry.
    fresh.bloc->setStarted(false);
    fresh.start();
    fresh.feed(mwbRecord("INIT", "MWB-W"));
    EXPECT_EQ(fresh.take(), (Lines{"CallConnectedState"}));
    EXPECT_EQ(supervisors(fresh.layer.get("s1")), (Lines{"user-1 WHISPER INIT agent-call-1"}));

    // Closing must release the feed itself. The stream belongs to this world, so a listener still
    // found on it would be one the holder left behind.
    fresh.bloc->close();
    EXPECT_FALSE(fresh.liveCalls.hasListeners());
}

}  // namespace
}  // namespace vennari::test
