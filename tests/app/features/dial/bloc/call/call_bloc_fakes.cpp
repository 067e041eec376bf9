// The call state holder's fakes (call_bloc_fakes.h), compiled once for the test executables that
// use them rather than in each of their units.
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vennari::test {

Json partyJson(const std::string& number, const std::string& id) {
    Json p = {{"firstName", "Ada"},
              {"lastName", "Lovelace"},
              {"number", number},
              {"participantType", "Contact"},
              {"formattedPhoneNumber", number}};
    if (!id.empty())
        p["id"] = id;
    return p;
}

CallInfo& FakeCallLayer::get(const std::string& id) {
    for (auto& c : stack)
        if (c.id == id)
            return c;
    throw std::logic_error("no call " + id);
}

void FakeCallLayer::publish(const std::string& id, CallStateEnum type,
                            std::optional<sip::ErrorCause> cause) {
    sip::CallManagerEvent e;
    e.type = type;
    e.id = id;
    e.cause = cause;
    stream.add(e);
}

void FakeCallLayer::newCall(const std::string& id, sip::CallDirectionEnum direction,
                            const std::string& remote, std::string cdr) {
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

void FakeCallLayer::step(const std::string& id, CallStateEnum type,
                         std::optional<sip::ErrorCause> cause) {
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

void FakeCallLayer::setReconnecting(const std::string& id, bool on) {
    get(id).isReconnecting = on;
    publish(id, CallStateEnum::RECONNECTING, std::nullopt);
}

void FakeCallLayer::end(const std::string& id, CallStateEnum type,
                        std::optional<sip::ErrorCause> cause) {
    step(id, type, cause);
    removeCall(id);
}

void FakeCallLayer::removeCall(const std::string& id) {
    auto it =
        std::find_if(stack.begin(), stack.end(), [&](const CallInfo& c) { return c.id == id; });
    if (it == stack.end())
        return;
    recentlyEnded[id] = *it;
    stack.erase(it);
}

BroadcastStream<sip::CallManagerEvent>& FakeCallLayer::callEvents() {
    return stream;
}

std::optional<CallInfo> FakeCallLayer::findCall(const std::string& id) const {
    for (const auto& c : stack)
        if (c.id == id)
            return c;
    return std::nullopt;
}

std::optional<CallInfo> FakeCallLayer::findRecentlyEndedCall(const std::string& id) const {
    auto it = recentlyEnded.find(id);
    return it == recentlyEnded.end() ? std::nullopt : std::optional(it->second);
}

std::vector<CallInfo> FakeCallLayer::callTable() const {
    return stack;
}

std::vector<CallInfo> FakeCallLayer::callStack() const {
    return stack;
}

bool FakeCallLayer::hasActiveCalls() const {
    return std::any_of(stack.begin(), stack.end(), [](const CallInfo& c) { return !c.isEnded; });
}

bool FakeCallLayer::isRegistered() const {
    return registered;
}

void FakeCallLayer::clearPendingCalls() {
    actions.push_back("clearPendingCalls");
}

QCoro::Task<bool> FakeCallLayer::retryRegisterBeforeCall() {
    actions.push_back("retryRegister");
    co_return registerRetryResult;
}

QCoro::Task<bool> FakeCallLayer::placeCall(Json participant) {
    placed.push_back(participant);
    co_return placeResult;
}

QCoro::Task<bool> FakeCallLayer::start(sip::CallManagerConfig config) {
    started.push_back(config);
    co_return true;
}

bool FakeCallLayer::outboundRetryPending() const {
    return false;
}

std::optional<Json> FakeCallLayer::consumePendingRetryParticipant() {
    return std::nullopt;
}

void FakeCallLayer::stopAllRinging() {}

void FakeCallLayer::toggleSpeaker() {
    actions.push_back("toggleSpeaker");
}

void FakeCallLayer::answer(const std::string& id) {
    actions.push_back("answer " + id);
}

void FakeCallLayer::holdAndAccept(const std::string& id) {
    actions.push_back("holdAndAccept " + id);
}

void FakeCallLayer::endAndAccept(const std::string& id) {
    actions.push_back("endAndAccept " + id);
}

void FakeCallLayer::swapCall(const std::string& id) {
    actions.push_back("swapCall " + id);
}

void FakeCallLayer::hangup(const std::string& id, std::optional<int> status) {
    for (auto& c : stack)
        if (c.id == id)
            c.isHangingUp = true;
    actions.push_back("hangup " + id + (status ? " " + std::to_string(*status) : ""));
}

void FakeCallLayer::hold(const std::string& id) {
    actions.push_back("hold " + id);
    setOnHold(id, true);
}

void FakeCallLayer::unhold(const std::string& id) {
    actions.push_back("unhold " + id);
    setOnHold(id, false);
}

void FakeCallLayer::setOnHold(const std::string& id, bool held) {
    for (auto& c : stack)
        if (c.id == id)
            c.isOnHold = held;
}

void FakeCallLayer::mute(const std::string& id) {
    actions.push_back("mute " + id);
}

void FakeCallLayer::unmute(const std::string& id) {
    actions.push_back("unmute " + id);
}

void FakeCallLayer::refer(const std::string& id, const std::string& target) {
    actions.push_back("refer " + id + " " + target);
}

void FakeCallLayer::sendDtmf(const std::string& id, const std::string& tones) {
    actions.push_back("dtmf " + id + " " + tones);
}

void FakeCallLayer::setLocalHangup(const std::string& id) {
    if (auto it =
            std::find_if(stack.begin(), stack.end(), [&](const CallInfo& c) { return c.id == id; });
        it != stack.end())
        it->isLocalHangup = true;
}

void FakeCallLayer::setCallIds(const std::string& id, const std::string& cdr,
                               const std::string& lumora) {
    for (auto& c : stack)
        if (c.id == id) {
            c.cdrCallId = cdr;
            if (!lumora.empty())
                c.lumoraCallId = lumora;
        }
}

void FakeCallLayer::setContact(const std::string& id, std::optional<Contact> contact) {
    for (auto& c : stack)
        if (c.id == id)
            c.contact = contact;
    contactsSet.push_back(id + " " + (contact ? contact->id : "none"));
}

void FakeCallLayer::setTeammateAsParticipant(const std::string& id, Json participant) {
    for (auto& c : stack)
        if (c.id == id)
            c.participants = {participant};
    teammatesSet.push_back(id + " " + participant.value("id", ""));
}

void FakeCallLayer::newMwbCall(const std::string& id, const std::string& destCallId,
                               const std::string& mode, const std::string& from) {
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

void FakeCallLayer::seedMwbParticipant(const std::string& id, const std::string& managerId) {
    mwbSeeds.push_back(id + " " + managerId);
    auto& c = get(id);
    if (c.mwbDestCallId.empty() || managerId.empty() || !c.mwbParticipants.empty())
        return;
    c.mwbParticipants.push_back({managerId, c.mwbDestCallId,
                                 sip::MwbParticipant::getMWBMode(c.mwbMode),
                                 sip::MonitorWhisperBargeAction::INIT});
}

void FakeCallLayer::addMwbParticipant(const std::string& id, sip::MwbParticipant p) {
    auto& list = get(id).mwbParticipants;
    for (auto& old : list)
        if (old.managerId == p.managerId) {
            old = std::move(p);
            return;
        }
    list.push_back(std::move(p));
}

void FakeCallLayer::removeMwbParticipant(const std::string& id, const std::string& managerId) {
    auto& list = get(id).mwbParticipants;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const sip::MwbParticipant& p) { return p.managerId == managerId; });
    if (it != list.end())
        list.erase(it);
}

void FakeCallLayer::setCampaignInfo(const std::string& id, std::optional<std::string> campaignId,
                                    std::optional<std::string> campaignName) {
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

void FakeCallLayer::setLumoraCallIdOverride(const std::string& id, const std::string& value) {
    get(id).lumoraCallId = value;
}

QCoro::Task<bool> FakeCallLayer::add2Call(Json participant) {
    actions.push_back("add2Call " + participant.value("number", ""));
    consulted.push_back(participant);
    co_return consultResult;
}

QCoro::Task<bool> FakeCallLayer::transferCall(Json participant) {
    actions.push_back("transferCall " + participant.value("number", ""));
    consulted.push_back(participant);
    co_return consultResult;
}

void FakeCallLayer::mergeToConference(const std::string& id) {
    actions.push_back("merge " + id);
}

void FakeCallLayer::markMergeConfirmed(const std::string& id, WallTime at) {
    mergeConfirmed[id] = at;
    for (auto& c : stack)
        if (c.id == id)
            c.mergeConfirmedAt = at;
}

void FakeCallLayer::attendedTransfer(const std::string& id, bool mark) {
    actions.push_back("attendedTransfer " + id + (mark ? " marked" : ""));
}

void FakeCallLayer::setRecordingConsent(const std::string& id, std::optional<bool> consent) {
    get(id).recordingConsent = consent;
}

void FakeCallLayer::setRecorded(const std::string& id, bool recorded) {
    get(id).isRecorded = recorded;
}

bool FakeUser::isAccessToCRMContacts() const {
    return crmAccess;
}

bool FakeUser::crmContactsRestricted() const {
    return crmRestricted;
}

bool FakeUser::isKestraCallEnabled() const {
    return kestraCall;
}

bool FakeUser::isVoicemailDropEnabled() const {
    return voicemailDrop;
}

std::string FakeUser::userId() const {
    return id;
}

std::string FakeUser::extension() const {
    return ext;
}

std::string FakeUser::fullName() const {
    return name;
}

std::string FakeUser::defaultOutboundCallerId() const {
    return outboundCallerId;
}

std::string FakeUser::crmLocationForNotesInSoftphone() const {
    return notesLocation;
}

bool FakeUser::crmNotesAndCategoriesInSoftphone() const {
    return notesAndCategories;
}

bool FakeUser::isSoftPhoneC2CDefaultDevice() const {
    return softphoneDefault;
}

bool FakeUser::isDeskPhoneC2CDefaultDevice() const {
    return deskphoneDefault;
}

bool FakeUser::shouldOpenCrmDeeplinkForDirection(bool inbound) const {
    return inbound ? openInboundLinks : openOutboundLinks;
}

bool FakeUser::notesInCrm() const {
    return notes;
}

bool FakeUser::hasCallRecordingPermission() const {
    return recordUser;
}

bool FakeUser::hasCompanyCallRecordingPermission() const {
    return recordCompany;
}

bool FakeUser::hasCompanyCallRecordingConsent() const {
    return consentCompany;
}

std::string FakeUser::companyCallRecordingConsentMessage() const {
    return "This call may be recorded";
}

void FakeApp::showCallFailed(const std::string& message, const std::string&, bool plain) {
    failures.push_back(plain ? message : "Call Failed: " + message);
}

void FakeApp::showToast(const std::string& text) {
    failures.push_back("toast " + text);
}

void FakeApp::openAdd2CallPanel(const std::string& id) {
    panels.push_back("add2Call " + id);
}

void FakeApp::openTransferPanel(const std::string& id) {
    panels.push_back("transfer " + id);
}

void FakeApp::openNotePanel(const callbloc::CallNotePanel& p) {
    panels.push_back("notes " + p.lumoraCallId + " " + p.contactId.value_or("-") + " " +
                     p.phoneNumber.value_or("-") + (p.isRecording ? " recording" : ""));
}

void FakeApp::openAiAssistPanel(const std::string& contactId, const std::string& phone) {
    panels.push_back("aiAssist " + (contactId.empty() ? "-" : contactId) + " " + phone);
}

void FakeApp::openKeypadPanel(const std::string& id) {
    panels.push_back("keypad " + id);
}

void FakeApp::openParticipantsPanel(const std::string& id) {
    panels.push_back("participants " + id);
}

void FakeSaver::ensureSavedForEndedCall(EndedCall call) {
    saved.push_back(std::move(call));
}

void FakeSaver::resaveForMergedConference(std::string contactId, std::string phone) {
    resaved.push_back(contactId + " " + phone);
}

void FakeRegistry::markRecordingStartedForCall(const std::string& id) {
    marks.push_back("started " + id);
}

void FakeRegistry::markCallEndedWithoutRecording(const std::string& id) {
    marks.push_back("unrecorded " + id);
}

void FakeRegistry::markRecordingConsentDeniedForCall(const std::string& id) {
    marks.push_back("denied " + id);
}

void FakeRegistry::grantPostCallDetailsEdit(const std::string& id) {
    detailsEditGrants.push_back(id);
}

bool FakeScreens::assistantPanelVisible() const {
    return panelVisible;
}

void FakeScreens::openCallDetails(Json arguments) {
    detailsOpened.push_back(std::move(arguments));
}

void FakeScreens::showNotes(NotePrompt p) {
    notes.push_back(std::move(p));
}

void FakeScreens::offerRating(RatingPrompt p) {
    ratings.push_back(std::move(p));
}

void FakeSignals::send(Signal s) {
    sent.push_back(std::move(s));
}

void FakeSignals::sendParticipantEvent(ParticipantEvent e) {
    participantEvents.push_back(e.eventType + " " + e.callId + " user=" + e.userId +
                                " cdr=" + e.cdrCallId + " consent=" +
                                (!e.consentGranted   ? "unset"
                                 : *e.consentGranted ? "true"
                                                     : "false"));
}

std::vector<std::string> FakeSignals::words() const {
    std::vector<std::string> w;
    for (const auto& s : sent)
        w.push_back(s.word);
    return w;
}

void FakeCrm::openInBrowser(const std::string& url) {
    browser.push_back(url);
}

void FakeCrm::openInExtension(ExtensionRequest r) {
    extension.push_back(std::move(r));
}

bool FakeRecording::mounted() const {
    return true;
}

void FakeRecording::startAutomaticRecording() {
    steps.push_back("automatic start");
}

void FakeRecording::changeRecordingState(State s) {
    static const char* names[] = {"NONE", "RECORDING_NOT_STARTED", "CONSENT_REQUIRED", "RECORDING",
                                  "PAUSE"};
    steps.push_back(std::string("state ") + names[static_cast<int>(s)]);
}

void FakeRecording::saveCallConsent(const std::string& id, bool consent) {
    steps.push_back("consent " + id + (consent ? " true" : " false"));
}

void FakeRecording::startRecordingOnConsent(const std::string& id) {
    steps.push_back("start " + id);
}

void FakeRecording::stopRecordingOnConsentDenied(const std::string& id) {
    steps.push_back("stop " + id);
}

void FakeRecording::updateRecordingConsent(std::optional<bool> consent) {
    steps.push_back(std::string("update ") + (consent ? (*consent ? "true" : "false") : "none"));
}

void FakeRecording::markRecordingConsentDenied(const std::string& reason) {
    steps.push_back("denied " + reason);
}

void FakeRecording::showConsentBanner(const std::string& message,
                                      std::function<void(ConsentType)> answer) {
    steps.push_back("banner " + message);
    // An answer takes the banner down, as the recording holder's does.
    pendingAnswer = [this, answer = std::move(answer)](ConsentType choice) {
        bannerUp = false;
        answer(choice);
    };
    bannerUp = true;
}

bool FakeRecording::consentBannerShowing() const {
    return bannerUp;
}

void FakeRecording::dismissConsentIfShowing() {
    if (bannerUp)
        steps.push_back("banner dismissed");
    bannerUp = false;
}

QCoro::Task<std::optional<FakeCallIds::Ids>> FakeCallIds::queryCallData(CallInfo call) {
    ++asked;
    if (clock)
        askedAt.push_back(clock->monotonic());
    if (asked <= unknownFor)
        co_return std::nullopt;
    co_return Ids{"cdr-" + call.id, "platform-" + call.id, graphql::CallDirection::OUTBOUND};
}

void FakeCallIds::reportFailedCall(FailedCall call) {
    reports.push_back(std::move(call));
}

SlowContacts::SlowContacts(Clock& c) : clock(c) {}

QCoro::Task<std::optional<Contact>> SlowContacts::fetchContactById(std::string id) {
    co_await delay(clock, std::chrono::seconds(1));
    auto it = contacts.find(id);
    co_return it == contacts.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<std::optional<Contact>> SlowContacts::findContactByPhoneNumber(CallInfo call,
                                                                           std::string contactId,
                                                                           bool localOnly) {
    numberLookups.push_back(call.remoteIdentity + (contactId.empty() ? "" : " " + contactId) +
                            " local=" + (localOnly ? "true" : "false"));
    if (numberDelay.count() > 0)
        co_await delay(clock, numberDelay);
    auto it = byNumber.find(call.remoteIdentity);
    co_return it == byNumber.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<> SlowContacts::saveContactMapping(CallInfo call) {
    mappings.push_back(call.id + " " + call.cdrCallId);
    co_return;
}

QCoro::Task<std::optional<Contact>> SlowContacts::lookupContactByPhoneNumber(std::string number,
                                                                             std::string externalId,
                                                                             bool localOnly) {
    dialledLookups.push_back(number + " local=" + (localOnly ? "true" : "false"));
    externalIds.push_back(externalId);
    if (numberDelay.count() > 0)
        co_await delay(clock, numberDelay);
    auto it = byDialledNumber.find(number);
    co_return it == byDialledNumber.end() ? std::nullopt : std::optional(it->second);
}

std::optional<teammates::Teammate> SlowContacts::storedTeammateById(const std::string& id) {
    auto it = teammatesById.find(id);
    return it == teammatesById.end() ? std::nullopt : std::optional(it->second);
}

std::optional<teammates::Teammate> SlowContacts::storedTeammateByExtension(
    const std::string& extension) {
    storedLookups.push_back(extension);
    auto it = storedTeammates.find(extension);
    return it == storedTeammates.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<std::optional<teammates::Teammate>> SlowContacts::searchTeammate(std::string text) {
    teammateSearches.push_back(text);
    if (teammateDelay.count() > 0)
        co_await delay(clock, teammateDelay);
    if (searchFails)
        throw std::runtime_error("users list unavailable");
    auto it = serviceTeammates.find(text);
    co_return it == serviceTeammates.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<std::optional<Contact>> SlowContacts::contactForCampaignCall(std::string lumoraCallId) {
    auto it = byCampaignCall.find(lumoraCallId);
    co_return it == byCampaignCall.end() ? std::nullopt : std::optional(it->second);
}

CallBlocWorld::CallBlocWorld(bool withRecording, BroadcastStream<graphql::LiveCallResult>* feed) {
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
    deps.track = [this](const std::string& event) { tracked.push_back("track " + event); };
    if (withRecording)
        deps.recording = &recording;
    deps.isLoggedIn = [this] { return signedIn; };
    deps.sipEndpoint = "wss://sip.example.invalid:19306/ws";
    deps.liveCalls = feed ? feed : &liveCalls;
    bloc = std::make_unique<callbloc::CallBloc>(std::move(deps));
    listening = bloc->listen([this](const callbloc::CallState& s) { states.push_back(s); });
}

CallBlocWorld::~CallBlocWorld() {
    listening.cancel();
    bloc.reset();
    clock.runOutTimers();
}

std::vector<std::string> CallBlocWorld::kinds() const {
    std::vector<std::string> k;
    for (const auto& s : states)
        k.push_back(callbloc::kindName(s.kind));
    return k;
}

void CallBlocWorld::start() {
    user::Credentials sip;
    sip.username = "1001";
    sip.password = "secret";
    bloc->userFetched(sip);
}

void CallBlocWorld::feed(const Json& record) {
    liveCalls.add(graphql::LiveCallResult::fromJson(record));
}

std::vector<std::string> CallBlocWorld::take() {
    auto k = kinds();
    states.clear();
    return k;
}

}  // namespace vennari::test
