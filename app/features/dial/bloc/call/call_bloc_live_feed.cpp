// The call state holder and the company's live-call feed: the campaign of the user's calls, the
// diagnostic for a party that left a merged conference, the supervisor's monitor, whisper or
// barge records, and the user's own latest live-feed record.
#include <algorithm>

#include "app/extensions/live_feed_utility.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_bloc_parties.h"
#include "app/features/dial/bloc/call/monitored_agent_party.h"
#include "app/graphql/generated/schema_types.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::callbloc {

using namespace std::chrono;
using namespace detail;
using sip::MonitorWhisperBargeAction;
using sip::MwbParticipant;

namespace {

// When the key is missing or holds something other than an object, the result is one shared static
// empty object, so callers can read on without null checks. Otherwise it refers into the record
// itself, which has to outlive it.
const Json& mapOf(const Json& record, const char* key) {
    static const Json empty = Json::object();
    if (!record.is_object())
        return empty;
    auto it = record.find(key);
    return it != record.end() && it->is_object() ? *it : empty;
}

std::string trimmedText(const Json& record, const char* key) {
    return ascii::trim(text(record, key));
}

// The campaign id of a live call's data as text (the service sends a number); none when absent.
std::optional<std::string> campaignIdOf(const Json& callData) {
    auto it = callData.find("campaignId");
    if (it == callData.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<std::int64_t>());
    // Any other JSON type, such as a fraction, is kept as its JSON text, so 12.5 becomes "12.5".
    // The caller has already made sure that the data is an object.
    return it->dump();
}

}  // namespace

// ---- the subscription ----------------------------------------------------------------------

void CallBloc::initializeExternalCallSubscription() {
    // The live feed is optional: without it no subscription is made and the rest of the call state
    // works on its own.
    if (!_deps.liveCalls)
        return;
    // One subscription per start of the call layer: a new start replaces the old one.
    _liveCallSubscription.cancel();
    try {
        _liveCallSubscription =
            _deps.liveCalls->listen([this](const graphql::LiveCallResult& result) {
                // This inner try deals with one bad record, so that its exception is logged here
                // and does not pass into the feed's own code. The outer try covers only the act of
                // subscribing.
                try {
                    onLiveCall(result.toJson());
                } catch (const std::exception& error) {
                    Log::d(std::string("CallManager CallBloc Error in Live call subscription: ") +
                           error.what());
                }
            });
    } catch (const std::exception& error) {
        Log::d(std::string("CallManager CallBloc Failed to initialize external call "
                           "subscription: ") +
               error.what());
    }
}

void CallBloc::onLiveCall(const Json& record) {
    if (isClosed() || !record.is_object() || record.empty())
        return;
    // These three steps run before the check on the user's own id because each does its own
    // filtering. A supervisor's record or the end of another party's leg has to be seen even when
    // it does not carry this user's id.
    syncCampaignInfoFromLiveFeed(record);
    maybeNotifyConferenceContactLeft(record);
    applyMwbLiveCallEvent(record, std::nullopt);
    const auto feed = LiveFeedUtility::toLiveFeed(record);
    const auto own = _deps.user->userId();
    if (!feed || !feed->userId || own.empty() || *feed->userId != own)
        return;
    // A desk phone's record is the softphone call's only when it names one of its calls: the
    // user's own desk-phone call's contact, times and queue interaction would be taken for the
    // softphone call's at its end.
    if (feed->isDeviceTypeDeskPhone()) {
        const auto id = ascii::trim(feed->callId);
        const auto cdr = ascii::trim(feed->cdrCallId.value_or(""));
        const auto stack = _deps.callLayer->callStack();
        // Either id is enough for a match, but blank ids are left out, since a record without an
        // id would otherwise match a call that has none yet.
        const bool named = std::any_of(stack.begin(), stack.end(), [&](const CallInfo& c) {
            return (!id.empty() && id == ascii::trim(c.lumoraCallId)) ||
                   (!cdr.empty() && cdr == ascii::trim(c.cdrCallId));
        });
        if (!named) {
            Log::d("CallManager CallBloc: the desk phone's record of " + id +
                   " is not the softphone call's");
            return;
        }
    }
    // Each accepted record replaces the one before it, so this field holds only the latest.
    _currentLiveFeed = feed;
}

// ---- campaign data -------------------------------------------------------------------------

bool CallBloc::liveFeedMatchesCall(const Json& record, const CallInfo& call) const {
    // A key from the record is tried against both ids of the call, and an empty key matches
    // nothing.
    const auto matches = [&call](const std::string& key) {
        return !key.empty() && (key == call.lumoraCallId || key == call.cdrCallId);
    };
    if (matches(trimmedText(record, "callId")) || matches(trimmedText(record, "userCallDataId")))
        return true;
    // The user's one call in progress is the call the user's record is about.
    const auto own = _deps.user->userId();
    // From here on the record names no id of this call, so it can be tied to the call only through
    // the user, and only if the user's id is known.
    if (own.empty() || text(record, "userId") != own)
        return false;
    std::optional<std::string> only;
    int live = 0;
    for (const auto& c : _deps.callLayer->callStack())
        if (!c.isEnded) {
            ++live;
            only = c.id;
        }
    // With one call in progress and another on hold, live is 2 and the answer is false, because
    // the record could be about either. With a single live call, its id must also be that of the
    // call asked about.
    return live == 1 && only == call.id;
}

// Searches from the surest match to the weakest: the exact call id in the call table, then the
// calls in the state, then those still live on the stack. The last two may settle for the user's
// only live call. The result is a copy, so later changes in the call layer do not show in it.
std::optional<CallInfo> CallBloc::resolveCallForLiveFeedCampaign(const Json& record) const {
    const auto feedCallId = trimmedText(record, "callId");
    const auto table = _deps.callLayer->callTable();
    if (!feedCallId.empty())
        for (const auto& c : table)
            if (c.lumoraCallId == feedCallId)
                return c;
    for (const auto& c : state().calls) {
        // The state holds copies, so the call is read again from the call layer before its ids are
        // compared.
        const auto now = current(c);
        if (liveFeedMatchesCall(record, now))
            return now;
    }
    for (const auto& c : _deps.callLayer->callStack())
        if (!c.isEnded && liveFeedMatchesCall(record, c))
            return c;
    return std::nullopt;
}

void CallBloc::syncCampaignInfoFromLiveFeed(const Json& record) {
    const auto eventType = text(record, "eventType");
    // Records of a finished call stop here. If one came without campaign fields, it would reach
    // the branch below that clears the campaign.
    if (eventType == "COMPLETED" || eventType == "MISSED" || eventType == "call_ended")
        return;
    const auto userId = text(record, "userId");
    const auto own = _deps.user->userId();
    // While the user's own id is unknown, any record with a user id may pass, and the call then
    // has to be found by its call ids alone.
    if (userId.empty() || (!own.empty() && userId != own))
        return;
    const auto call = resolveCallForLiveFeedCampaign(record);
    // Missing call data leaves the campaign as it is. Call data that is present but names no
    // campaign clears it further down.
    if (!call || !record.contains("callData") || !record["callData"].is_object())
        return;
    const Json& data = record["callData"];
    const auto campaignId = campaignIdOf(data);
    const auto campaignName = text(data, "campaignName");
    const bool hasId = campaignId.has_value();
    const bool hasName = !campaignName.empty();

    // Starting from the call's present values lets a record change one and keep the other. A call
    // with id 12 and name "Spring" that gets id 12 and name "Summer" keeps 12 and changes only its
    // name.
    auto nextId = call->campaignId;
    auto nextName = call->campaignName;
    if (hasId || hasName) {
        const auto feedCallId = trimmedText(record, "callId");
        // A call with no such id yet takes the one from the record. This comes before the test for
        // changes, so the id is kept even when the campaign is the same.
        if (!feedCallId.empty() && call->lumoraCallId.empty())
            _deps.callLayer->setLumoraCallIdOverride(call->id, feedCallId);
        const bool idChanged = hasId && nextId != campaignId;
        if (idChanged)
            nextId = campaignId;
        const bool nameChanged = hasName && nextName != campaignName;
        if (nameChanged)
            nextName = campaignName;
        // The feed can repeat the same campaign, and stopping here avoids a needless write and
        // event.
        if (!idChanged && !nameChanged)
            return;
        _deps.callLayer->setCampaignInfo(call->id, nextId, nextName);
        Log::d("[CallBloc] syncCampaignInfoFromLiveFeed callId=" + feedCallId + " campaignName=" +
               nextName.value_or("") + " targetLumoraCallId=" + current(*call).lumoraCallId);
    } else {
        // Nothing was set, so there is nothing to clear and no event to send.
        if (!nextId && !nextName)
            return;
        _deps.callLayer->setCampaignInfo(call->id, std::nullopt, std::nullopt);
    }
    const auto& shown = state().call;
    if (!shown || (*shown != *call && shown->id != call->id))
        return;
    // The event carries no data of its own, so the call layer must be updated before it is added.
    add(CallUpdateCampaignInfoEvent{});
}

// ---- a party that left a merged conference ------------------------------------------------

void CallBloc::maybeNotifyConferenceContactLeft(const Json& record) {
    // Runs a chain of checks on an ended leg, each of which can rule the record out, and ends in
    // one log entry per conference. It changes neither the call nor the state shown.
    if (text(record, "eventType") != "call_ended")
        return;
    const auto stack = _deps.callLayer->callStack();
    auto conference = std::find_if(stack.begin(), stack.end(), [](const CallInfo& c) {
        return !c.isEnded && c.isInConference;
    });
    if (conference == stack.end())
        return;
    if (!conference->mergeConfirmedAt) {
        Log::d("[CallBloc] contact-left check skipped — merge not confirmed (cdrCallId=" +
               conference->cdrCallId + ")");
        return;
    }
    // The far end's own leg ends on the feed while the merge folds the calls together.
    const auto elapsed =
        duration_cast<milliseconds>(_deps.clock->now() - *conference->mergeConfirmedAt);
    // A record 4,000 ms after the merge was confirmed is ignored, while one at exactly 10,000 ms
    // goes on to the checks below.
    if (elapsed < milliseconds(10000)) {
        Log::d("[CallBloc] contact-left check skipped — within merge-fold grace (" +
               std::to_string(elapsed.count()) +
               "ms < 10000ms, cdrCallId=" + conference->cdrCallId + ")");
        return;
    }
    std::optional<Json> party;
    // Only the first external participant is considered, and a conference without one has no party
    // to report.
    for (const auto& p : conference->participants)
        if (isExternalParty(p)) {
            party = p;
            break;
        }
    if (!party)
        return;

    std::vector<std::string> feedKeys;
    for (const char* key : {"callId", "userCallDataId"})
        if (auto k = trimmedText(record, key); !k.empty())
            feedKeys.push_back(k);
    if (feedKeys.empty())
        return;
    // Ids of calls that have already ended are included, because the record of an own leg can
    // arrive after that leg has left the stack.
    std::set<std::string> known = _endedCallIds;
    for (const auto& c : stack)
        for (const auto& id : {c.cdrCallId, c.lumoraCallId})
            if (auto k = ascii::trim(id); !k.empty())
                known.insert(k);
    // A record about one of the user's own legs says nothing about the other party.
    for (const auto& k : feedKeys)
        if (known.count(k))
            return;

    std::string contactId;
    if (party->contains("data"))
        contactId = trimmedText((*party)["data"], "id");
    // The contact id comes from the participant's data first, then from the conference's contact.
    // The participant's own id is the last resort, and is not used for an anonymous party.
    if (contactId.empty() && conference->contact)
        contactId = ascii::trim(conference->contact->id);
    if (contactId.empty() && !isAnonymous(*party))
        contactId = trimmedText(*party, "id");
    const auto feedContact = LiveFeedUtility::firstContact(record);
    const auto feedContactId =
        feedContact ? ascii::trim(feedContact->contactId.value_or("")) : std::string();
    // Both ids must be present, or two missing ones would count as the same contact.
    bool left = !contactId.empty() && !feedContactId.empty() && contactId == feedContactId;
    if (!left) {
        const auto partyDigits =
            PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(text(*party, "number"));
        const Json& data = mapOf(record, "callData");
        // Numbers are compared by their endings, so 15550100123 matches 5550100123 despite the
        // country code. Seven digits are the minimum on both sides, because a short number such as
        // 204 would match the end of many others.
        if (partyDigits.size() >= 7)
            for (const char* key : {"remoteCallerIdNumber", "localCallerIdNumber"}) {
                const auto digits =
                    PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(text(data, key));
                if (digits.size() < 7)
                    continue;
                if (digits.ends_with(partyDigits) || partyDigits.ends_with(digits)) {
                    left = true;
                    break;
                }
            }
    }
    if (!left)
        return;

    auto key = ascii::trim(conference->cdrCallId);
    if (key.empty())
        key = ascii::trim(conference->lumoraCallId);
    // The insert succeeds only the first time for a conference, which keeps the notice to one. It
    // comes after the match, so records that were ruled out do not use it up.
    if (key.empty() || !_contactLeftNotified.insert(key).second)
        return;
    auto name = ascii::trim(text(*party, "firstName") + " " + text(*party, "lastName"));
    if (name.empty() && feedContact)
        name = feedContact->contactName.value_or("");
    std::string keys;
    for (const auto& k : feedKeys)
        keys += (keys.empty() ? "" : ",") + k;
    Log::d("[CallBloc] conference contact left early contactId=" +
           (contactId.empty() ? std::string("<none>") : contactId) +
           " contactName=" + (name.empty() ? std::string("<none>") : name) +
           " conferenceCdrCallId=" + key + " feedKeys=" + keys);
}

// ---- supervisor records --------------------------------------------------------------------

void CallBloc::replayPendingMwbLiveCall(const CallInfo& call) {
    if (!_pendingMwbLiveCall || !call.isMwb())
        return;
    // The record is moved out and the buffer emptied before it is applied, so it is replayed only
    // once. If it turns out to be for another destination call, it is dropped and not buffered
    // again.
    const Json record = std::move(*_pendingMwbLiveCall);
    _pendingMwbLiveCall.reset();
    Log::d("CallBloc: replaying buffered monitor_whisper_barge for " + call.mwbDestCallId);
    applyMwbLiveCallEvent(record, call);
}

void CallBloc::applyMwbLiveCallEvent(const Json& record, std::optional<CallInfo> targetCall) {
    if (text(record, "eventType") != "monitor_whisper_barge")
        return;
    std::optional<CallInfo> call = targetCall;
    // Without an explicit target the call on screen is used, read afresh from the call layer.
    if (!call && state().call)
        call = current(*state().call);
    const auto callState = call ? std::optional(call->state) : state().callState;
    if (!call || !callState || !call->isMwb()) {
        // The record can arrive before its call is ready. One slot holds it for the replay, a
        // later record replaces an earlier one, and the action decides whether it is worth
        // keeping.
        if (shouldBufferPendingMwbLiveCall(MwbParticipant::getMWBAction(text(record, "action"))))
            _pendingMwbLiveCall = record;
        return;
    }
    Log::p("CallBloc: _applyMwbLiveCallEvent: " + record.dump());

    const auto supervisor = MwbParticipant::fromLiveCall(record);
    // The destination id ties the record to this call. Blank ids are refused first, so that two
    // missing ones cannot match.
    if (supervisor.managerId.empty() || supervisor.destCallId.empty() ||
        supervisor.destCallId != call->mwbDestCallId)
        return;
    _pendingMwbLiveCall.reset();
    const bool hangup = supervisor.action == MonitorWhisperBargeAction::HANGUP;
    if (hangup)
        _deps.callLayer->removeMwbParticipant(call->id, supervisor.managerId);
    else
        _deps.callLayer->addMwbParticipant(call->id, supervisor);

    // The parties start as those already in the state. A hangup, or a record from which no party
    // can be built, therefore sends them on unchanged.
    Json json = state().participantJson;
    std::vector<Json> parties = state().participants;
    if (!hangup) {
        const auto queueName = ascii::trim(text(mapOf(record, "queue"), "name"));
        const auto campaignName = ascii::trim(text(mapOf(record, "campaign"), "name"));
        // A queue takes precedence over a campaign when the record has both, and the kind follows
        // the same choice. If the record has neither, name and kind both come from the data on
        // screen, so they stay a pair.
        auto contextName = !queueName.empty() ? queueName : campaignName;
        std::string kind = !queueName.empty() ? "queue" : !campaignName.empty() ? "campaign" : "";
        // What an earlier record put on screen stands in for what this one leaves out.
        const Json& shown = parties.empty() ? Json::object() : mapOf(parties.front(), "data");
        const auto shownRole = text(shown, "mwbAgentRole");
        const auto shownContextNumber = text(shown, "mwbContextNumber");
        if (contextName.empty())
            contextName = ascii::trim(text(shown, "mwbContextName"));
        if (kind.empty())
            kind = ascii::trim(text(shown, "mwbContextKind"));

        const Json& agent = mapOf(record, "agent");
        const auto agentExtension = trimmedText(agent, "extension");
        const auto fromNumber = call->mwbFromNumber;
        // The agent's extension is shown only beside a queue or campaign name. Without that name,
        // or without an extension, the number from the invite stands for the agent.
        const auto agentNumber =
            !contextName.empty() && !agentExtension.empty() ? agentExtension : fromNumber;
        std::optional<std::string> contextNumber;
        // The invite's number goes to the context only if it is a DDI number and is not already
        // shown for the agent. With a DDI of 5550100123 and extension 204, the agent gets 204 and
        // the context 5550100123. Without the extension, the context keeps the number shown
        // earlier.
        if (!contextName.empty())
            contextNumber =
                mwbIsDdiNumber(fromNumber) && ascii::trim(fromNumber) != ascii::trim(agentNumber)
                    ? fromNumber
                    : shownContextNumber;
        Log::d("[CallBloc] mwb header context=" + contextName + " kind=" + kind +
               " agentExt=" + agentExtension + " inviteFrom=" + fromNumber +
               " contextNumber=" + contextNumber.value_or(""));
        const auto role = trimmedText(agent, "role");

        MonitoredAgent header;
        header.contextName =
            contextName.empty() ? std::nullopt : std::optional<std::string>(contextName);
        header.kind =
            contextName.empty() || kind.empty() ? std::nullopt : std::optional<std::string>(kind);
        header.contextNumber = contextNumber;
        header.name = text(agent, "first_last_name");
        header.defaultOutboundCallerId = text(agent, "default_outbound_caller_id");
        header.number = agentNumber;
        header.role = role.empty() ? shownRole : role;
        header.userId = text(agent, "vennari_user_id");
        auto* contacts = _deps.contacts;
        auto party =
            mwbMonitoredAgentParticipantFromLiveFeed(header, [contacts](const std::string& userId) {
                // An unknown teammate or one without an extension gives an empty string.
                auto teammate = contacts->storedTeammateById(userId);
                return teammate ? teammate->extension.value_or("") : std::string();
            });
        if (party) {
            parties = {*party};
            json = *party;
        }
    }

    CallSnapshot data;
    data.participantJson = std::move(json);
    data.participants = std::move(parties);
    // The local copy of the call predates the supervisor's change, so it is read again.
    data.call = current(*call);
    // States hold copies of the calls: the list as it is now, with the supervisor just changed.
    data.calls = _deps.callLayer->callStack();
    data.callState = callState;
    add(snapshotEvent<CallUpdateMwbParticipantEvent>(data));
}

}  // namespace vennari::callbloc
