// A call layer in memory for the call state holder's tests: it keeps calls as the call manager
// does (newest first, flags set before each event is published), publishes the events the
// manager publishes, and records what the holder asked of it.
#pragma once

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/state/delay.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/simdjson.h"
#include "platform/clock/fake_clock.h"

namespace vennari::test {

using callbloc::CallInfo;
using callbloc::Json;
using sip::CallStateEnum;

inline Json partyJson(const std::string& number, const std::string& id = "") {
    Json p = {{"firstName", "Ada"},
              {"lastName", "Lovelace"},
              {"number", number},
              {"participantType", "Contact"},
              {"formattedPhoneNumber", number}};
    if (!id.empty())
        p["id"] = id;
    return p;
}

struct FakeCallLayer : callbloc::CallLayer {
    BroadcastStream<sip::CallManagerEvent> stream;
    std::vector<CallInfo> stack;  // newest first
    std::map<std::string, CallInfo> recentlyEnded;
    bool registered = true;
    bool registerRetryResult = false;
    bool placeResult = true;
    std::vector<Json> placed;
    std::vector<std::string> actions;
    std::vector<std::string> contactsSet;  // "<call id> <contact id or none>"
    std::vector<std::string> mwbSeeds;     // "<call id> <manager id>"
    std::vector<sip::CallManagerConfig> started;

    CallInfo& get(const std::string& id) {
        for (auto& c : stack)
            if (c.id == id)
                return c;
        throw std::logic_error("no call " + id);
    }
    void publish(const std::string& id, CallStateEnum type,
                 std::optional<sip::ErrorCause> cause = std::nullopt) {
        sip::CallManagerEvent e;
        e.type = type;
        e.id = id;
        e.cause = cause;
        stream.add(e);
    }
    // A new session, as the manager reports it.
    void newCall(const std::string& id, sip::CallDirectionEnum direction, const std::string& remote,
                 std::string cdr = "") {
        CallInfo c;
        c.id = id;
        c.direction = direction;
        c.remoteIdentity = remote;
        c.lumoraCallId = "lumora-" + id;
        c.cdrCallId = std::move(cdr);
        c.participants = {partyJson(remote, "contact-" + id)};
        stack.insert(stack.begin(), c);
        step(id, CallStateEnum::CALL_INITIATION);
    }
    void step(const std::string& id, CallStateEnum type,
              std::optional<sip::ErrorCause> cause = std::nullopt) {
        auto& c = get(id);
        c.state = type;
        switch (type) {
            case CallStateEnum::ACCEPTED:
                c.isEstablished = true;
                break;
            case CallStateEnum::CONFIRMED:
                c.isEstablished = true;
                c.isConfirmed = true;
                break;
            case CallStateEnum::HOLD:
                c.isOnHold = true;
                break;
            case CallStateEnum::UNHOLD:
                c.isOnHold = false;
                break;
            case CallStateEnum::MUTED:
                c.isMuted = true;
                break;
            case CallStateEnum::UNMUTED:
                c.isMuted = false;
                break;
            case CallStateEnum::ENDED:
            case CallStateEnum::FAILED:
                c.isEnded = true;
                break;
            default:
                break;
        }
        publish(id, type, cause);
    }
    // The call's media or signalling is being recovered (on) or is back (off); its state stays.
    void setReconnecting(const std::string& id, bool on) {
        get(id).isReconnecting = on;
        publish(id, CallStateEnum::RECONNECTING, std::nullopt);
    }
    // The end of a call: the event, then the call leaves the table (a turn later in the
    // manager; the holder must not depend on which).
    void end(const std::string& id, CallStateEnum type = CallStateEnum::ENDED,
             std::optional<sip::ErrorCause> cause = std::nullopt) {
        step(id, type, cause);
        removeCall(id);
    }
    void removeCall(const std::string& id) {
        auto it =
            std::find_if(stack.begin(), stack.end(), [&](const CallInfo& c) { return c.id == id; });
        if (it == stack.end())
            return;
        recentlyEnded[id] = *it;
        stack.erase(it);
    }

    BroadcastStream<sip::CallManagerEvent>& callEvents() override { return stream; }
    std::optional<CallInfo> findCall(const std::string& id) const override {
        for (const auto& c : stack)
            if (c.id == id)
                return c;
        return std::nullopt;
    }
    std::optional<CallInfo> findRecentlyEndedCall(const std::string& id) const override {
        auto it = recentlyEnded.find(id);
        return it == recentlyEnded.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<CallInfo> callTable() const override { return stack; }
    std::vector<CallInfo> callStack() const override { return stack; }
    bool hasActiveCalls() const override {
        return std::any_of(stack.begin(), stack.end(),
                           [](const CallInfo& c) { return !c.isEnded; });
    }
    bool isRegistered() const override { return registered; }
    void clearPendingCalls() override { actions.push_back("clearPendingCalls"); }
    QCoro::Task<bool> retryRegisterBeforeCall() override {
        actions.push_back("retryRegister");
        co_return registerRetryResult;
    }
    QCoro::Task<bool> placeCall(Json participant) override {
        placed.push_back(participant);
        co_return placeResult;
    }
    QCoro::Task<bool> start(sip::CallManagerConfig config) override {
        started.push_back(config);
        co_return true;
    }
    bool outboundRetryPending() const override { return false; }
    std::optional<Json> consumePendingRetryParticipant() override { return std::nullopt; }
    void stopAllRinging() override {}
    void toggleSpeaker() override { actions.push_back("toggleSpeaker"); }
    void answer(const std::string& id) override { actions.push_back("answer " + id); }
    void holdAndAccept(const std::string& id) override { actions.push_back("holdAndAccept " + id); }
    void endAndAccept(const std::string& id) override { actions.push_back("endAndAccept " + id); }
    void swapCall(const std::string& id) override { actions.push_back("swapCall " + id); }
    void hangup(const std::string& id, std::optional<int> status) override {
        for (auto& c : stack)
            if (c.id == id)
                c.isHangingUp = true;
        actions.push_back("hangup " + id + (status ? " " + std::to_string(*status) : ""));
    }
    // As a session does, the hold flag changes at once (the re-offer follows).
    void hold(const std::string& id) override {
        actions.push_back("hold " + id);
        setOnHold(id, true);
    }
    void unhold(const std::string& id) override {
        actions.push_back("unhold " + id);
        setOnHold(id, false);
    }
    void setOnHold(const std::string& id, bool held) {
        for (auto& c : stack)
            if (c.id == id)
                c.isOnHold = held;
    }
    void mute(const std::string& id) override { actions.push_back("mute " + id); }
    void unmute(const std::string& id) override { actions.push_back("unmute " + id); }
    void refer(const std::string& id, const std::string& target) override {
        actions.push_back("refer " + id + " " + target);
    }
    void sendDtmf(const std::string& id, const std::string& tones) override {
        actions.push_back("dtmf " + id + " " + tones);
    }
    void setLocalHangup(const std::string& id) override {
        if (auto it = std::find_if(stack.begin(), stack.end(),
                                   [&](const CallInfo& c) { return c.id == id; });
            it != stack.end())
            it->isLocalHangup = true;
    }
    void setCallIds(const std::string& id, const std::string& cdr,
                    const std::string& lumora) override {
        for (auto& c : stack)
            if (c.id == id) {
                c.cdrCallId = cdr;
                if (!lumora.empty())
                    c.lumoraCallId = lumora;
            }
    }
    void setContact(const std::string& id, std::optional<Contact> contact) override {
        for (auto& c : stack)
            if (c.id == id)
                c.contact = contact;
        contactsSet.push_back(id + " " + (contact ? contact->id : "none"));
    }
    void setTeammateAsParticipant(const std::string& id, Json participant) override {
        for (auto& c : stack)
            if (c.id == id)
                c.participants = {participant};
        teammatesSet.push_back(id + " " + participant.value("id", ""));
    }
    std::vector<std::string> teammatesSet;
    // A supervisor's incoming call for the agent's call `destCallId`, from `from`.
    void newMwbCall(const std::string& id, const std::string& destCallId, const std::string& mode,
                    const std::string& from) {
        CallInfo c;
        c.id = id;
        c.direction = sip::CallDirectionEnum::INBOUND;
        c.remoteIdentity = from;
        c.lumoraCallId = "lumora-" + id;
        c.mwbDestCallId = destCallId;
        c.mwbMode = mode;
        c.mwbFromNumber = from;
        c.participants = {partyJson(from, "contact-" + id)};
        stack.insert(stack.begin(), c);
        step(id, CallStateEnum::CALL_INITIATION);
    }
    // As the live call does it.
    void seedMwbParticipant(const std::string& id, const std::string& managerId) override {
        mwbSeeds.push_back(id + " " + managerId);
        auto& c = get(id);
        if (c.mwbDestCallId.empty() || managerId.empty() || !c.mwbParticipants.empty())
            return;
        c.mwbParticipants.push_back({managerId, c.mwbDestCallId,
                                     sip::MwbParticipant::getMWBMode(c.mwbMode),
                                     sip::MonitorWhisperBargeAction::INIT});
    }
    void addMwbParticipant(const std::string& id, sip::MwbParticipant p) override {
        auto& list = get(id).mwbParticipants;
        for (auto& old : list)
            if (old.managerId == p.managerId) {
                old = std::move(p);
                return;
            }
        list.push_back(std::move(p));
    }
    void removeMwbParticipant(const std::string& id, const std::string& managerId) override {
        auto& list = get(id).mwbParticipants;
        auto it = std::find_if(list.begin(), list.end(), [&](const sip::MwbParticipant& p) {
            return p.managerId == managerId;
        });
        if (it != list.end())
            list.erase(it);
    }
    std::vector<std::string> campaignsSet;  // "<call id> <id or none> <name or none>"
    void setCampaignInfo(const std::string& id, std::optional<std::string> campaignId,
                         std::optional<std::string> campaignName) override {
        campaignsSet.push_back(id + " " + campaignId.value_or("none") + " " +
                               campaignName.value_or("none"));
        // An unknown id does nothing, as in the call layer.
        if (!findCall(id))
            return;
        auto& c = get(id);
        c.campaignId = std::move(campaignId);
        c.campaignName = std::move(campaignName);
        c.isCampaignCall = c.campaignId && !c.campaignId->empty();
    }
    void setLumoraCallIdOverride(const std::string& id, const std::string& value) override {
        get(id).lumoraCallId = value;
    }
    // Consultation calls: recorded as "<add2Call|transferCall> <number>", answered with
    // `consultResult`.
    bool consultResult = true;
    std::vector<Json> consulted;
    QCoro::Task<bool> add2Call(Json participant) override {
        actions.push_back("add2Call " + participant.value("number", ""));
        consulted.push_back(participant);
        co_return consultResult;
    }
    QCoro::Task<bool> transferCall(Json participant) override {
        actions.push_back("transferCall " + participant.value("number", ""));
        consulted.push_back(participant);
        co_return consultResult;
    }
    void mergeToConference(const std::string& id) override { actions.push_back("merge " + id); }
    std::map<std::string, WallTime> mergeConfirmed;
    void markMergeConfirmed(const std::string& id, WallTime at) override {
        mergeConfirmed[id] = at;
        for (auto& c : stack)
            if (c.id == id)
                c.mergeConfirmedAt = at;
    }
    void attendedTransfer(const std::string& id, bool mark) override {
        actions.push_back("attendedTransfer " + id + (mark ? " marked" : ""));
    }
    void setRecordingConsent(const std::string& id, std::optional<bool> consent) override {
        get(id).recordingConsent = consent;
    }
    void setRecorded(const std::string& id, bool recorded) override {
        get(id).isRecorded = recorded;
    }
};

struct FakeUser : callbloc::CallUserFacts {
    std::string id = "user-1";
    std::string ext = "204";
    bool softphoneDefault = true, deskphoneDefault = false;
    bool openOutboundLinks = true, notes = false;
    bool recordUser = false, recordCompany = false, consentCompany = false;
    bool crmAccess = false;
    bool isAccessToCRMContacts() const override { return crmAccess; }
    bool crmRestricted = false;
    bool crmContactsRestricted() const override { return crmRestricted; }
    bool kestraCall = false;
    bool isKestraCallEnabled() const override { return kestraCall; }
    bool voicemailDrop = false;
    bool isVoicemailDropEnabled() const override { return voicemailDrop; }
    std::string userId() const override { return id; }
    std::string extension() const override { return ext; }
    std::string name = "Grace Hopper", outboundCallerId = "+15550009999";
    std::string notesLocation;
    bool notesAndCategories = false;
    std::string fullName() const override { return name; }
    std::string defaultOutboundCallerId() const override { return outboundCallerId; }
    std::string crmLocationForNotesInSoftphone() const override { return notesLocation; }
    bool crmNotesAndCategoriesInSoftphone() const override { return notesAndCategories; }
    bool isSoftPhoneC2CDefaultDevice() const override { return softphoneDefault; }
    bool isDeskPhoneC2CDefaultDevice() const override { return deskphoneDefault; }
    bool openInboundLinks = false;
    bool shouldOpenCrmDeeplinkForDirection(bool inbound) const override {
        return inbound ? openInboundLinks : openOutboundLinks;
    }
    bool notesInCrm() const override { return notes; }
    bool hasCallRecordingPermission() const override { return recordUser; }
    bool hasCompanyCallRecordingPermission() const override { return recordCompany; }
    bool hasCompanyCallRecordingConsent() const override { return consentCompany; }
    std::string companyCallRecordingConsentMessage() const override {
        return "This call may be recorded";
    }
};

struct FakeApp : callbloc::CallAppEvents {
    std::vector<std::string> failures;
    void showCallFailed(const std::string& message, const std::string&, bool plain) override {
        failures.push_back(plain ? message : "Call Failed: " + message);
    }
    void showToast(const std::string& text) override { failures.push_back("toast " + text); }
    std::vector<std::string> panels;  // "<add2Call|transfer> <call id>"
    void openAdd2CallPanel(const std::string& id) override { panels.push_back("add2Call " + id); }
    void openTransferPanel(const std::string& id) override { panels.push_back("transfer " + id); }
    void openNotePanel(const callbloc::CallNotePanel& p) override {
        panels.push_back("notes " + p.lumoraCallId + " " + p.contactId.value_or("-") + " " +
                         p.phoneNumber.value_or("-") + (p.isRecording ? " recording" : ""));
    }
    void openAiAssistPanel(const std::string& contactId, const std::string& phone) override {
        panels.push_back("aiAssist " + (contactId.empty() ? "-" : contactId) + " " + phone);
    }
    void openKeypadPanel(const std::string& id) override { panels.push_back("keypad " + id); }
    void openParticipantsPanel(const std::string& id) override {
        panels.push_back("participants " + id);
    }
};

struct FakeSaver : callbloc::PostCallInsightsSaver {
    std::vector<EndedCall> saved;
    void ensureSavedForEndedCall(EndedCall call) override { saved.push_back(std::move(call)); }
};

struct FakeRegistry : callbloc::ExecutedCallPlanRegistry {
    std::vector<std::string> marks;
    void markRecordingStartedForCall(const std::string& id) override {
        marks.push_back("started " + id);
    }
    void markCallEndedWithoutRecording(const std::string& id) override {
        marks.push_back("unrecorded " + id);
    }
    void markRecordingConsentDeniedForCall(const std::string& id) override {
        marks.push_back("denied " + id);
    }
    std::vector<std::string> detailsEditGrants;
    void grantPostCallDetailsEdit(const std::string& id) override {
        detailsEditGrants.push_back(id);
    }
};

// The screens after a call, in the order they were asked for.
struct FakeScreens : callbloc::PostCallScreens {
    bool panelVisible = false;
    std::vector<Json> detailsOpened;
    std::vector<NotePrompt> notes;
    std::vector<RatingPrompt> ratings;
    bool assistantPanelVisible() const override { return panelVisible; }
    void openCallDetails(Json arguments) override { detailsOpened.push_back(std::move(arguments)); }
    void showNotes(NotePrompt p) override { notes.push_back(std::move(p)); }
    void offerRating(RatingPrompt p) override { ratings.push_back(std::move(p)); }
};

struct FakeSignals : callbloc::RecordingSignalSender {
    std::vector<Signal> sent;
    void send(Signal s) override { sent.push_back(std::move(s)); }
    // Each as "<type> <call id> user=<id> cdr=<id> consent=<flag or unset>".
    std::vector<std::string> participantEvents;
    void sendParticipantEvent(ParticipantEvent e) override {
        participantEvents.push_back(e.eventType + " " + e.callId + " user=" + e.userId +
                                    " cdr=" + e.cdrCallId + " consent=" +
                                    (!e.consentGranted   ? "unset"
                                     : *e.consentGranted ? "true"
                                                         : "false"));
    }
    std::vector<std::string> words() const {
        std::vector<std::string> w;
        for (const auto& s : sent)
            w.push_back(s.word);
        return w;
    }
};

struct FakeCrm : callbloc::CrmLinkOpener {
    std::vector<std::string> browser;
    std::vector<ExtensionRequest> extension;
    void openInBrowser(const std::string& url) override { browser.push_back(url); }
    void openInExtension(ExtensionRequest r) override { extension.push_back(std::move(r)); }
};

struct FakeRecording : callbloc::RecordingControl {
    std::vector<std::string> steps;
    std::function<void(ConsentType)> pendingAnswer;
    bool mounted() const override { return true; }
    void startAutomaticRecording() override { steps.push_back("automatic start"); }
    void changeRecordingState(State s) override {
        static const char* names[] = {"NONE", "RECORDING_NOT_STARTED", "CONSENT_REQUIRED",
                                      "RECORDING", "PAUSE"};
        steps.push_back(std::string("state ") + names[static_cast<int>(s)]);
    }
    void saveCallConsent(const std::string& id, bool consent) override {
        steps.push_back("consent " + id + (consent ? " true" : " false"));
    }
    void startRecordingOnConsent(const std::string& id) override { steps.push_back("start " + id); }
    void stopRecordingOnConsentDenied(const std::string& id) override {
        steps.push_back("stop " + id);
    }
    void updateRecordingConsent(std::optional<bool> consent) override {
        steps.push_back(std::string("update ") +
                        (consent ? (*consent ? "true" : "false") : "none"));
    }
    void markRecordingConsentDenied(const std::string& reason) override {
        steps.push_back("denied " + reason);
    }
    void showConsentBanner(const std::string& message,
                           std::function<void(ConsentType)> answer) override {
        steps.push_back("banner " + message);
        // An answer takes the banner down, as the recording holder's does.
        pendingAnswer = [this, answer = std::move(answer)](ConsentType choice) {
            bannerUp = false;
            answer(choice);
        };
        bannerUp = true;
    }
    bool bannerUp = false;
    bool consentBannerShowing() const override { return bannerUp; }
    void dismissConsentIfShowing() override {
        if (bannerUp)
            steps.push_back("banner dismissed");
        bannerUp = false;
    }
};

// The service's call-id query: unknown for the first `unknownFor` questions, then the ids.
struct FakeCallIds : callbloc::CallIdLookup {
    int unknownFor = 0;
    int asked = 0;
    std::vector<MonotonicTime> askedAt;
    Clock* clock = nullptr;
    QCoro::Task<std::optional<Ids>> queryCallData(CallInfo call) override {
        ++asked;
        if (clock)
            askedAt.push_back(clock->monotonic());
        if (asked <= unknownFor)
            co_return std::nullopt;
        co_return Ids{"cdr-" + call.id, "platform-" + call.id, graphql::CallDirection::OUTBOUND};
    }
    std::vector<FailedCall> reports;
    void reportFailedCall(FailedCall call) override { reports.push_back(std::move(call)); }
};

// A contact service whose answers take a second of fake time.
struct SlowContacts : callbloc::CallContactLookup {
    explicit SlowContacts(Clock& c) : clock(c) {}
    Clock& clock;
    std::map<std::string, Contact> contacts;
    QCoro::Task<std::optional<Contact>> fetchContactById(std::string id) override {
        co_await delay(clock, std::chrono::seconds(1));
        auto it = contacts.find(id);
        co_return it == contacts.end() ? std::nullopt : std::optional(it->second);
    }
    // By the call's remote number, answered after `numberDelay`; each look-up as
    // "<number> local=<flag>".
    std::map<std::string, Contact> byNumber;
    std::vector<std::string> numberLookups;
    std::chrono::milliseconds numberDelay{0};
    QCoro::Task<std::optional<Contact>> findContactByPhoneNumber(CallInfo call,
                                                                 std::string contactId,
                                                                 bool localOnly) override {
        numberLookups.push_back(call.remoteIdentity + (contactId.empty() ? "" : " " + contactId) +
                                " local=" + (localOnly ? "true" : "false"));
        if (numberDelay.count() > 0)
            co_await delay(clock, numberDelay);
        auto it = byNumber.find(call.remoteIdentity);
        co_return it == byNumber.end() ? std::nullopt : std::optional(it->second);
    }
    // The calls whose record was filed under their contact, by session id.
    std::vector<std::string> mappings;
    QCoro::Task<> saveContactMapping(CallInfo call) override {
        mappings.push_back(call.id + " " + call.cdrCallId);
        co_return;
    }
    // By a dialable number, each look-up as "<number> local=<flag>".
    std::map<std::string, Contact> byDialledNumber;
    std::vector<std::string> dialledLookups;
    // The CRM's own ids the dialable look-ups were given, one per look-up.
    std::vector<std::string> externalIds;
    QCoro::Task<std::optional<Contact>> lookupContactByPhoneNumber(std::string number,
                                                                   std::string externalId,
                                                                   bool localOnly) override {
        dialledLookups.push_back(number + " local=" + (localOnly ? "true" : "false"));
        externalIds.push_back(externalId);
        if (numberDelay.count() > 0)
            co_await delay(clock, numberDelay);
        auto it = byDialledNumber.find(number);
        co_return it == byDialledNumber.end() ? std::nullopt : std::optional(it->second);
    }
    // Colleagues in the local store by extension, and at the service by search text (each
    // search as its text), answered after `teammateDelay` or failing with `searchFails`.
    std::map<std::string, teammates::Teammate> storedTeammates, serviceTeammates;
    std::vector<std::string> storedLookups, teammateSearches;
    std::chrono::milliseconds teammateDelay{0};
    bool searchFails = false;
    std::map<std::string, teammates::Teammate> teammatesById;
    std::optional<teammates::Teammate> storedTeammateById(const std::string& id) override {
        auto it = teammatesById.find(id);
        return it == teammatesById.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<teammates::Teammate> storedTeammateByExtension(
        const std::string& extension) override {
        storedLookups.push_back(extension);
        auto it = storedTeammates.find(extension);
        return it == storedTeammates.end() ? std::nullopt : std::optional(it->second);
    }
    QCoro::Task<std::optional<teammates::Teammate>> searchTeammate(std::string text) override {
        teammateSearches.push_back(text);
        if (teammateDelay.count() > 0)
            co_await delay(clock, teammateDelay);
        if (searchFails)
            throw std::runtime_error("users list unavailable");
        auto it = serviceTeammates.find(text);
        co_return it == serviceTeammates.end() ? std::nullopt : std::optional(it->second);
    }
    // By the platform call id.
    std::map<std::string, Contact> byCampaignCall;
    QCoro::Task<std::optional<Contact>> contactForCampaignCall(std::string lumoraCallId) override {
        auto it = byCampaignCall.find(lumoraCallId);
        co_return it == byCampaignCall.end() ? std::nullopt : std::optional(it->second);
    }
};

// A holder over the fakes with every state it emitted.
struct CallBlocWorld {
    FakeClock clock;
    FakeCallLayer layer;
    FakeUser user;
    FakeApp app;
    FakeSaver saver;
    FakeRegistry registry;
    FakeSignals signalLog;
    FakeCrm crm;
    FakeRecording recording;
    SlowContacts contacts{clock};
    FakeCallIds callIds;
    FakeScreens screens;
    std::vector<std::string> liveFeedResets;  // "force" or the platform call id
    bool signedIn = true;
    BroadcastStream<graphql::LiveCallResult> liveCalls;
    std::unique_ptr<callbloc::CallBloc> bloc;
    std::vector<callbloc::CallState> states;
    Subscription listening;

    // `feed`: the live-call feed the holder hears; null: `liveCalls`.
    explicit CallBlocWorld(bool withRecording = false,
                           BroadcastStream<graphql::LiveCallResult>* feed = nullptr) {
        callbloc::CallBloc::Dependencies deps;
        deps.clock = &clock;
        deps.callLayer = &layer;
        deps.user = &user;
        deps.app = &app;
        deps.contacts = &contacts;
        callIds.clock = &clock;
        callIds.unknownFor = 1000;  // never known unless a test says so
        deps.callIds = &callIds;
        deps.insightsSaver = &saver;
        deps.planRegistry = &registry;
        deps.recordingSignals = &signalLog;
        deps.crm = &crm;
        deps.screens = &screens;
        deps.appVersion = "4.2.0 (17)";
        deps.resetOngoingLiveFeed = [this](std::string callId, bool force) {
            liveFeedResets.push_back(force ? "force" : callId);
        };
        if (withRecording)
            deps.recording = &recording;
        deps.isLoggedIn = [this] { return signedIn; };
        deps.sipEndpoint = "wss://sip.example.invalid:19306/ws";
        deps.liveCalls = feed ? feed : &liveCalls;
        bloc = std::make_unique<callbloc::CallBloc>(std::move(deps));
        listening = bloc->listen([this](const callbloc::CallState& s) { states.push_back(s); });
    }
    // The holder's waits are on the fake clock: once it is gone, time moves past them so that
    // each ends as it would in the application, seeing its holder closed, instead of staying
    // suspended for ever.
    ~CallBlocWorld() {
        listening.cancel();
        bloc.reset();
        clock.runOutTimers();
    }
    CallBlocWorld(const CallBlocWorld&) = delete;
    CallBlocWorld& operator=(const CallBlocWorld&) = delete;
    std::vector<std::string> kinds() const {
        std::vector<std::string> k;
        for (const auto& s : states)
            k.push_back(callbloc::kindName(s.kind));
        return k;
    }
    // Starts the call layer for the signed-in user, which opens the live-call feed.
    void start() {
        user::Credentials sip;
        sip.username = "1001";
        sip.password = "secret";
        bloc->userFetched(sip);
    }
    // One record of the live-call feed, as the service publishes it.
    void feed(const Json& record) { liveCalls.add(graphql::LiveCallResult::fromJson(record)); }
    // The kinds emitted since the last call.
    std::vector<std::string> take() {
        auto k = kinds();
        states.clear();
        return k;
    }
};

}  // namespace vennari::test
