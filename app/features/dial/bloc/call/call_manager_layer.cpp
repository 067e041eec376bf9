#include "app/features/dial/bloc/call/call_manager_layer.h"

#include "app/core/state/run_detached.h"
#include "app/models/participant.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/ua.h"

namespace vennari::callbloc {

CallInfo callInfoOf(const sip::Call& c) {
    CallInfo i;
    i.id = c.id;
    i.direction = c.direction;
    i.state = c.state;
    i.isConfirmed = c.isConfirmed;
    i.isEnded = c.isEnded;
    i.isOnHold = c.isOnHold();
    i.isMuted = c.isMuted();
    i.isReconnecting = c.isReconnecting();
    i.isEstablished = sip::isEstablished(c.session->status());
    i.isHangingUp = c.isHangingUp;
    i.isHangupDone = c.isHangupDone;
    i.isLocalHangup = c.isLocalHangup;
    i.isInConference = c.isInConference;
    i.isAttemptingTransfer = c.isAttemptingTransfer;
    i.isAttemptingBlindTransfer = c.isAttemptingBlindTransfer;
    i.isAddToCall = c.add2Call;
    i.recordingConsent = c.recordingConsent;
    i.remoteIdentity = c.remote_identity();
    i.lumoraCallId = c.lumoraCallId();
    i.cdrCallId = c.cdrCallId;
    i.mwbDestCallId = c.mwbDestCallId();
    i.mwbMode = c.getMWBMode();
    i.queueName = c.queueName();
    i.queueInteractionId = c.queueInteractionId();
    i.isXDialerCall = c.isXDialerCall();
    i.isCampaignCall = c.isCampaignCall();
    i.campaignId = c.campaignId;
    i.campaignName = c.campaignName;
    i.mwbFromNumber = i.mwbDestCallId.empty() ? std::string() : c.mwbFromNumber();
    i.mwbParticipants = c.mwbParticipants();
    i.connectingAt = c.connectingAt;
    i.sessionStart = c.session->startTime();
    i.sessionEnd = c.session->endTime();
    i.contact = c.contact();
    if (c.session->participants().is_array())
        for (const auto& p : c.session->participants())
            i.participants.push_back(p);
    return i;
}

CallManagerLayer::CallManagerLayer(sip::CallManager& manager, Hooks hooks)
    : _manager(manager), _hooks(std::move(hooks)) {}

CallInfo CallManagerLayer::infoOf(const sip::Call& call) const {
    CallInfo info = callInfoOf(call);
    if (auto it = _marks.find(call.id); it != _marks.end()) {
        info.isRecorded = it->second.isRecorded;
        info.mergeConfirmedAt = it->second.mergeConfirmedAt;
    }
    return info;
}

CallManagerLayer::CallMarks* CallManagerLayer::marksOf(const std::string& id) {
    std::erase_if(_marks, [this](const auto& entry) {
        return !_manager.callById(entry.first) && !_manager.findRecentlyEndedCall(entry.first);
    });
    if (!_manager.callById(id))
        return nullptr;
    return &_marks[id];
}

BroadcastStream<sip::CallManagerEvent>& CallManagerLayer::callEvents() {
    return _manager.callEventStream();
}

std::optional<CallInfo> CallManagerLayer::findCall(const std::string& id) const {
    auto call = _manager.callById(id);
    return call ? std::optional(infoOf(*call)) : std::nullopt;
}

std::optional<CallInfo> CallManagerLayer::findRecentlyEndedCall(const std::string& id) const {
    auto call = _manager.findRecentlyEndedCall(id);
    return call ? std::optional(infoOf(*call)) : std::nullopt;
}

// The manager's table and stack hold the same calls; the stack gives them an order.
std::vector<CallInfo> CallManagerLayer::callTable() const {
    return callStack();
}

std::vector<CallInfo> CallManagerLayer::callStack() const {
    std::vector<CallInfo> calls;
    for (const auto& call : _manager.callStack())
        calls.push_back(infoOf(*call));
    return calls;
}

bool CallManagerLayer::hasActiveCalls() const {
    return _manager.hasActiveCalls();
}

bool CallManagerLayer::isRegistered() const {
    return _manager.ua() && _manager.uaRegistered();
}

void CallManagerLayer::clearPendingCalls() {
    _manager.clearPendingCalls();
}

QCoro::Task<bool> CallManagerLayer::retryRegisterBeforeCall() {
    return _manager.retryRegisterBeforeCall();
}

QCoro::Task<bool> CallManagerLayer::placeCall(Json participant) {
    return _manager.call(std::move(participant));
}

QCoro::Task<bool> CallManagerLayer::start(sip::CallManagerConfig config) {
    return _manager.startWithConfig(std::move(config));
}

bool CallManagerLayer::outboundRetryPending() const {
    return _manager.outboundRetryPending();
}

std::optional<Json> CallManagerLayer::consumePendingRetryParticipant() {
    return _manager.consumePendingRetryParticipant();
}

void CallManagerLayer::stopAllRinging() {
    if (_hooks.stopAllRinging)
        _hooks.stopAllRinging();
}

void CallManagerLayer::toggleSpeaker() {
    // A double click flips the route once.
    if (!_manager.toggleSpeaker())
        return;
    if (_hooks.toggleSpeaker)
        _hooks.toggleSpeaker();
}

void CallManagerLayer::answer(const std::string& id) {
    if (auto call = _manager.callById(id))
        runDetached(call->answer(_manager.answerOptions()));
}

void CallManagerLayer::holdAndAccept(const std::string& id) {
    if (auto call = _manager.callById(id))
        _manager.holdAndAccept(*call);
}

void CallManagerLayer::endAndAccept(const std::string& id) {
    if (auto call = _manager.callById(id))
        _manager.endAndAccept(*call);
}

void CallManagerLayer::swapCall(const std::string& id) {
    if (auto call = _manager.callById(id))
        _manager.swapCall(*call);
}

void CallManagerLayer::markMergeConfirmed(const std::string& id, WallTime at) {
    if (auto* marks = marksOf(id))
        marks->mergeConfirmedAt = at;
}

void CallManagerLayer::hangup(const std::string& id, std::optional<int> statusCode) {
    if (auto call = _manager.callById(id)) {
        sip::TerminateOptions options;
        options.status_code = statusCode;
        runDetached(call->hangup(std::move(options)));
    }
}

void CallManagerLayer::hold(const std::string& id) {
    if (auto call = _manager.callById(id))
        call->hold();
}

// The resumed call becomes the current one: the others that are up are held first, or two
// legs would hear the user at once (the service then ends one of them).
void CallManagerLayer::unhold(const std::string& id) {
    if (auto call = _manager.callById(id))
        _manager.unholdCallExclusive(*call);
}

void CallManagerLayer::mute(const std::string& id) {
    if (auto call = _manager.callById(id))
        call->mute();
}

void CallManagerLayer::unmute(const std::string& id) {
    if (auto call = _manager.callById(id))
        call->unmute();
}

void CallManagerLayer::refer(const std::string& id, const std::string& target) {
    if (auto call = _manager.callById(id))
        _manager.blindTransfer(call, target);
}

void CallManagerLayer::sendDtmf(const std::string& id, const std::string& tones) {
    if (auto call = _manager.callById(id))
        call->session->sendDTMF(tones);
}

void CallManagerLayer::setLocalHangup(const std::string& id) {
    if (auto call = _manager.callById(id))
        call->isLocalHangup = true;
}

void CallManagerLayer::setCallIds(const std::string& id, const std::string& cdrCallId,
                                  const std::string& lumoraCallId) {
    if (auto call = _manager.callById(id)) {
        call->cdrCallId = cdrCallId;
        if (!lumoraCallId.empty())
            call->lumoraCallIdOverride = lumoraCallId;
    }
}

void CallManagerLayer::setContact(const std::string& id, std::optional<Contact> contact) {
    if (auto call = _manager.callById(id))
        call->setContact(std::move(contact));
}

void CallManagerLayer::setTeammateAsParticipant(const std::string& id, Json participant) {
    if (auto call = _manager.callById(id))
        call->setTeammateAsParticipant(Participant::fromJson(participant));
}

void CallManagerLayer::seedMwbParticipant(const std::string& id, const std::string& managerId) {
    if (auto call = _manager.callById(id))
        call->seedMwbParticipant(managerId);
}

QCoro::Task<bool> CallManagerLayer::add2Call(Json participant) {
    return _manager.add2Call(std::move(participant));
}

QCoro::Task<bool> CallManagerLayer::transferCall(Json participant) {
    return _manager.transferCall(std::move(participant));
}

void CallManagerLayer::mergeToConference(const std::string& id) {
    if (auto call = _manager.callById(id))
        runDetached(_manager.mergeToConference(call));
}

void CallManagerLayer::attendedTransfer(const std::string& id, bool mark) {
    if (auto call = _manager.callById(id))
        _manager.attendedTransfer(*call, mark);
}

void CallManagerLayer::addMwbParticipant(const std::string& id, sip::MwbParticipant participant) {
    if (auto call = _manager.callById(id))
        call->addMwbParticipant(std::move(participant));
}

void CallManagerLayer::removeMwbParticipant(const std::string& id, const std::string& managerId) {
    if (auto call = _manager.callById(id))
        call->removeMwbParticipant(managerId);
}

void CallManagerLayer::setCampaignInfo(const std::string& id, std::optional<std::string> campaignId,
                                       std::optional<std::string> campaignName) {
    if (auto call = _manager.callById(id)) {
        call->campaignId = std::move(campaignId);
        call->campaignName = std::move(campaignName);
    }
}

void CallManagerLayer::setLumoraCallIdOverride(const std::string& id, const std::string& value) {
    if (auto call = _manager.callById(id))
        call->lumoraCallIdOverride = value;
}

void CallManagerLayer::setRecordingConsent(const std::string& id, std::optional<bool> consent) {
    if (auto call = _manager.callById(id))
        call->recordingConsent = consent;
}

void CallManagerLayer::setRecorded(const std::string& id, bool recorded) {
    if (auto* marks = marksOf(id))
        marks->isRecorded = recorded;
}

}  // namespace vennari::callbloc
