// What a live call keeps of its parties: the matched contact, which becomes the session's one
// participant, a teammate in its place, and the supervisors' monitor/whisper/barge list seeded
// from the INVITE's headers and changed by manager id. Sessions on a fake socket and a virtual
// clock; the calls wrap them as the call manager does.
#include <gtest/gtest.h>

#include "app/features/contacts/domain/entities/teammate.h"
#include "app/models/participant.h"
#include "app/sip/call_layer/call.h"
#include "tests/app/sip/call_layer/call_layer_world.h"
#include "tests/app/sip/rtc_session/session_rig.h"

namespace vennari::sip::test {
namespace {

using Json = nlohmann::ordered_json;
using Mode = MonitorWhisperBargeMode;
using Action = MonitorWhisperBargeAction;

// The tests build Call objects directly instead of letting the manager make them. The session
// comes from the UA in `rig`, while the manager handed to the Call comes from `layer`; the two
// rigs share one virtual clock, so time moves only when a test advances it.
class CallParties : public ::testing::Test {
protected:
    // An outgoing call to `number`, wrapped as the manager wraps it.
    std::shared_ptr<Call> dialled(const std::string& number) {
        auto session = RTCSession::create(*rig.ua);
        CallOptions options;
        options.mediaConstraints =
            CallMediaConstraints::fromJson(Json{{"audio", true}, {"video", false}});
        // The result of connect() is held but not waited for: the clock moves on 10 ms and the
        // call is wrapped as it then stands, with no answer from a far end.
        auto task = session->connect(Json{{"number", number}}, std::move(options));
        rig.clock.advance(10ms);
        // An outgoing call has no INVITE from the far end, so the request is null here, where
        // ringing() passes the one it captured.
        return std::make_shared<Call>(*layer.manager, session, nullptr, true);
    }
    // An incoming call from bob with these extra INVITE headers.
    std::shared_ptr<Call> ringing(std::vector<std::string> headers) {
        std::shared_ptr<IncomingRequest> invite;
        rig.ua->on<EventNewRTCSession>([&](const EventNewRTCSession& e) { invite = e.request; });
        // The event has to fire inside deliver(): `invite` is checked straight afterwards, with no
        // clock step between.
        rig.deliver(bob.request("INVITE", fakeSdp("bob"), std::move(headers)));
        // Null means that the INVITE made no session or raised no event. Callers assert on the
        // result before they use it.
        if (rig.sessions.empty() || !invite)
            return nullptr;
        return std::make_shared<Call>(*layer.manager, rig.sessions.back(), invite, true);
    }

    // Declared before `layer`, which takes its clock by reference. Members are destroyed in
    // reverse order, so the manager and its connection go while the clock still exists.
    SessionRig rig;
    CallLayerRig layer{rig.clock};
    Peer bob;
};

TEST_F(CallParties, AContactBecomesTheOneParticipantAtTheRemoteNumber) {
    auto call = dialled("5550123");
    // Called before setContact() so that, whatever party it sets, the contact must still leave
    // exactly one.
    call->setInboundParticipant();
    vennari::Contact contact;
    contact.id = "c-1";
    contact.firstName = "Ada";
    contact.lastName = "Lovelace";
    contact.entity = "Contact";
    contact.deeplinkUrl = "https://acme.my.salesforce.com/c-1";
    contact.externalContactId = "ext-9";
    contact.phoneNumbers = {"+15550000000"};  // the call's own number wins
    call->setContact(contact);

    ASSERT_TRUE(call->contact());
    EXPECT_EQ(call->contact()->id, "c-1");
    const Json& parties = call->session->participants();
    ASSERT_EQ(parties.size(), 1u);
    const Json& p = parties[0];
    EXPECT_EQ(p["id"], "c-1");
    EXPECT_EQ(p["number"], "+5550123");
    EXPECT_EQ(p["firstName"], "Ada");
    EXPECT_EQ(p["lastName"], "Lovelace");
    EXPECT_EQ(p["participantType"], "Contact");
    EXPECT_EQ(p["externalContactId"], "ext-9");
    EXPECT_EQ(p["entity"], "Contact");
    // Wall-clock milliseconds since the epoch, written as a decimal string and not as a number.
    // The comparison can be exact because the clock does not move between setContact() and this
    // check.
    EXPECT_EQ(p["joinedAt"], std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                rig.clock.now().time_since_epoch())
                                                .count()));
    const Json& data = p["data"];
    // The list is rebuilt from the call's number: "5550123" was dialled and "+5550123" is listed,
    // while the contact's own "+15550000000" does not appear.
    EXPECT_EQ(data["phoneNumbers"], Json::array({"+5550123"}));
    // The contact was given no emails, and that reads as an empty array, not null.
    EXPECT_EQ(data["emails"], Json::array());
    EXPECT_EQ(data["contactId"], "c-1");
    EXPECT_EQ(data["deeplinkUrl"], "https://acme.my.salesforce.com/c-1");
    // A Salesforce contact's colour, alpha included.
    EXPECT_EQ(data["entityColor"], "ff9602c7");
    // Compares the two places that carry the formatted number without fixing its text, so a change
    // of format alone does not fail the test.
    EXPECT_EQ(p["formattedPhoneNumber"], data["formattedPhoneNumber"]);

    // Clearing the contact keeps the parties shown.
    call->setContact(std::nullopt);
    EXPECT_FALSE(call->contact());
    EXPECT_EQ(call->session->participants().size(), 1u);
    EXPECT_EQ(call->session->participants()[0]["id"], "c-1");
}

// Absent fields differ in kind: entity and external id become JSON null, while a missing first
// name is an empty string. Entity and link are both missing here, so the test does not tell which
// of them selects the colour.
TEST_F(CallParties, AContactWithoutEntityOrLinkTakesTheDefaultColour) {
    auto call = dialled("5550123");
    vennari::Contact contact;
    contact.id = "c-2";
    call->setContact(contact);
    const Json& p = call->session->participants()[0];
    EXPECT_TRUE(p["entity"].is_null());
    EXPECT_TRUE(p["externalContactId"].is_null());
    EXPECT_EQ(p["firstName"], "");
    EXPECT_EQ(p["data"]["entityColor"], "ff60627b");
}

TEST_F(CallParties, ATeammateReplacesEveryParticipant) {
    auto call = dialled("204");
    // Two placeholder parties, so that a replacement of just the first would leave two and fail
    // the size check.
    call->session->setParticipants(Json::array({Json{{"number", "1"}}, Json{{"number", "2"}}}));
    teammates::Teammate mate;
    mate.id = "t-1";
    mate.firstName = "Grace";
    mate.extension = "204";
    call->setTeammateAsParticipant(Participant::fromTeammateByNumber(mate));
    const Json& parties = call->session->participants();
    ASSERT_EQ(parties.size(), 1u);
    EXPECT_EQ(parties[0]["firstName"], "Grace");
    // The extension is kept as it is, "204", without the "+" that a contact's number gets.
    EXPECT_EQ(parties[0]["number"], "204");
}

TEST_F(CallParties, SupervisorsAreSeededFromTheHeadersAndChangedByManagerId) {
    auto call = ringing({"X-Mwb-Destcallid: agent-call-7", "X-Mwb-Mode: MWB-W"});
    ASSERT_TRUE(call);
    // The headers alone add nobody: the list stays empty and the mode unset until
    // seedMwbParticipant() gets a manager id.
    EXPECT_FALSE(call->isMWBParticipantAdded());
    EXPECT_FALSE(call->getMWBParticipantMode());

    call->seedMwbParticipant("");  // no signed-in user: nothing
    EXPECT_TRUE(call->mwbParticipants().empty());
    call->seedMwbParticipant("mgr-1");
    ASSERT_EQ(call->mwbParticipants().size(), 1u);
    // The manager id is the argument, the call id and mode come from the two headers (MWB-W gives
    // WHISPER), and the action starts as INIT.
    EXPECT_EQ(call->mwbParticipants()[0],
              (MwbParticipant{"mgr-1", "agent-call-7", Mode::WHISPER, Action::INIT}));
    EXPECT_TRUE(call->isMWBParticipantAdded());
    EXPECT_TRUE(call->isMWBWhisperMode());
    call->seedMwbParticipant("mgr-2");  // only the first seeds
    EXPECT_EQ(call->mwbParticipants().size(), 1u);

    // The same manager again replaces in place; another one is appended.
    EXPECT_FALSE(call->addMwbParticipant({"mgr-1", "agent-call-7", Mode::BARGE, Action::MODIFY}));
    // The result tells whether the list grew: false above, where mgr-1 was already listed, and
    // true here for mgr-2.
    EXPECT_TRUE(call->addMwbParticipant({"mgr-2", "agent-call-7", Mode::MONITOR, Action::INIT}));
    ASSERT_EQ(call->mwbParticipants().size(), 2u);
    EXPECT_EQ(call->mwbParticipants()[0].managerId, "mgr-1");
    EXPECT_TRUE(call->isMWBBargeMode()) << "the first listed decides the mode";

    EXPECT_TRUE(call->removeMwbParticipant("mgr-1"));
    // A second removal finds nobody and returns false, leaving mgr-2 in place. As the new first
    // entry, it turns the call's mode from BARGE to MONITOR.
    EXPECT_FALSE(call->removeMwbParticipant("mgr-1"));
    EXPECT_TRUE(call->isMWBMonitorMode());
    EXPECT_TRUE(call->removeMwbParticipant("mgr-2"));
    EXPECT_FALSE(call->isMWBParticipantAdded());
    EXPECT_FALSE(call->mwbParticipant());
}

// The caller's display name is split by the shared name parser, as every other name of a caller
// is: a space-separated last word alone is not enough (three words keep two for the first name),
// commas separate like blanks and each word is capitalised.
TEST_F(CallParties, TheCallersNamesComeFromTheSharedNameParser) {
    struct Case {
        const char* display;  // none: no display name
        const char* first;
        const char* last;
    };
    std::shared_ptr<IncomingRequest> request;
    rig.ua->on<EventNewRTCSession>([&](const EventNewRTCSession& e) { request = e.request; });
    int n = 0;
    // A lone word is a first name, a comma does not swap the order, and of four words the last two
    // are dropped: "Jean Luc de Picard" gives Jean and Luc.
    for (const auto& c : std::vector<Case>{{"Ada Lovelace", "Ada", "Lovelace"},
                                           {"mary ann   SMITH", "Mary Ann", "Smith"},
                                           {"Lovelace,Ada", "Lovelace", "Ada"},
                                           {"Cher", "Cher", ""},
                                           {"Jean Luc de Picard", "Jean", "Luc"},
                                           {nullptr, "", ""}}) {
        SCOPED_TRACE(c.display ? c.display : "(none)");
        Peer caller;
        // A new Call-ID for each round keeps the INVITEs apart as separate calls; the first is
        // names-1@bob with CSeq 11.
        caller.callId = "names-" + std::to_string(++n) + "@bob";
        caller.cseq = 10 + n;  // a branch of its own: not a retransmission of the last INVITE
        std::string invite = caller.request("INVITE", fakeSdp("bob"));
        if (c.display) {
            const std::string from = "From: <sip:bob@";
            // Puts the quoted name before the address and leaves the rest of the header alone. If
            // the peer wrote its From header differently, find() would return npos and replace()
            // would throw, so a case cannot pass unnoticed without its name.
            invite.replace(invite.find(from), from.size(),
                           "From: \"" + std::string(c.display) + "\" <sip:bob@");
        }
        // The handler is registered once and writes this same variable in each round. Without the
        // reset, the assertion below could pass on the preceding round's request.
        request.reset();
        rig.deliver(invite);
        ASSERT_TRUE(request);
        auto call = std::make_shared<Call>(*layer.manager, rig.sessions.back(), request, true);
        EXPECT_EQ(call->remoteFirstName(), c.first);
        EXPECT_EQ(call->remoteLastName(), c.last);
        call->setInboundParticipant();
        ASSERT_EQ(call->session->participants().size(), 1u);
        const Json& party = call->session->participants()[0];
        EXPECT_EQ(party["firstName"], c.first);
        EXPECT_EQ(party["lastName"], c.last);
        EXPECT_EQ(party["data"]["firstName"], c.first);
    }
}

// The mode header is present but X-Mwb-Destcallid is not, and that is enough to keep the list
// empty even with a valid manager id.
TEST_F(CallParties, AnOrdinaryCallIsNeverSeeded) {
    auto call = ringing({"X-Mwb-Mode: MWB-B"});
    ASSERT_TRUE(call);
    call->seedMwbParticipant("mgr-1");
    EXPECT_TRUE(call->mwbParticipants().empty());
    EXPECT_FALSE(call->isMWBParticipantAdded());
}

TEST(MwbParticipantText, ModesActionsAndLiveCallRecords) {
    struct Case {
        const char* text;
        Mode mode;
        Action action;
    };
    // Each text goes through both parsers, which ignore case and surrounding blanks. A text that
    // one of them does not know falls back to MONITOR or INIT: " hangup" is the action HANGUP but
    // the mode MONITOR.
    for (const auto& c : std::vector<Case>{{"MWB-W", Mode::WHISPER, Action::INIT},
                                           {" whisper ", Mode::WHISPER, Action::INIT},
                                           {"mwb-b", Mode::BARGE, Action::INIT},
                                           {"BARGE", Mode::BARGE, Action::INIT},
                                           {"MWB-M", Mode::MONITOR, Action::INIT},
                                           {"", Mode::MONITOR, Action::INIT},
                                           {" hangup", Mode::MONITOR, Action::HANGUP},
                                           {"Modify ", Mode::MONITOR, Action::MODIFY}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MwbParticipant::getMWBMode(c.text), c.mode);
        EXPECT_EQ(MwbParticipant::getMWBAction(c.text), c.action);
    }
    EXPECT_EQ(MwbParticipant::fromLiveCall(Json{{"managerId", "mgr-1"},
                                                {"destCallId", "agent-call-7"},
                                                {"mode", "BARGE"},
                                                {"action", "HANGUP"}}),
              (MwbParticipant{"mgr-1", "agent-call-7", Mode::BARGE, Action::HANGUP}));
    // Missing and wrongly typed fields read as empty.
    EXPECT_EQ(MwbParticipant::fromLiveCall(Json{{"managerId", 7}, {"mode", nullptr}}),
              (MwbParticipant{"", "", Mode::MONITOR, Action::INIT}));
    // A record that is not an object gives a default participant instead of an error.
    EXPECT_EQ(MwbParticipant::fromLiveCall(Json::array()), MwbParticipant{});
}

}  // namespace
}  // namespace vennari::sip::test
