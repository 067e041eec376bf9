// CallManagerLayer: the call state holder's view of the process's CallManager. It copies each
// live Call into a CallInfo when asked and carries the holder's actions to the Call of that id.
// What only the holder marks on a call (recorded, merge confirmed) is kept here, not on the
// Call. UI thread; the manager outlives it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/features/dial/bloc/call/call_bloc_ports.h"

namespace vennari::sip {
class CallManager;
class Call;
}  // namespace vennari::sip

namespace vennari::callbloc {

// The holder's copy of one live call's facts; the holder's own marks are left at their defaults.
CallInfo callInfoOf(const sip::Call& call);

class CallManagerLayer final : public CallLayer {
public:
    // The call sounds and the speaker switch live with the call sounds; null: nothing.
    struct Hooks {
        std::function<void()> stopAllRinging;
        std::function<void()> toggleSpeaker;
    };
    explicit CallManagerLayer(sip::CallManager& manager, Hooks hooks = {});

    BroadcastStream<sip::CallManagerEvent>& callEvents() override;
    std::optional<CallInfo> findCall(const std::string& id) const override;
    std::optional<CallInfo> findRecentlyEndedCall(const std::string& id) const override;
    std::vector<CallInfo> callTable() const override;
    std::vector<CallInfo> callStack() const override;
    bool hasActiveCalls() const override;
    bool isRegistered() const override;
    void clearPendingCalls() override;
    QCoro::Task<bool> retryRegisterBeforeCall() override;
    QCoro::Task<bool> placeCall(Json participant) override;
    QCoro::Task<bool> start(sip::CallManagerConfig config) override;
    bool outboundRetryPending() const override;
    std::optional<Json> consumePendingRetryParticipant() override;
    void stopAllRinging() override;
    void toggleSpeaker() override;
    void answer(const std::string& id) override;
    void holdAndAccept(const std::string& id) override;
    void endAndAccept(const std::string& id) override;
    void swapCall(const std::string& id) override;
    void markMergeConfirmed(const std::string& id, WallTime at) override;
    void hangup(const std::string& id, std::optional<int> statusCode) override;
    void hold(const std::string& id) override;
    void unhold(const std::string& id) override;
    void mute(const std::string& id) override;
    void unmute(const std::string& id) override;
    void refer(const std::string& id, const std::string& target) override;
    void sendDtmf(const std::string& id, const std::string& tones) override;
    void setLocalHangup(const std::string& id) override;
    void setContact(const std::string& id, std::optional<Contact> contact) override;
    void setTeammateAsParticipant(const std::string& id, Json participant) override;
    void seedMwbParticipant(const std::string& id, const std::string& managerId) override;
    void addMwbParticipant(const std::string& id, sip::MwbParticipant participant) override;
    void removeMwbParticipant(const std::string& id, const std::string& managerId) override;
    void setCampaignInfo(const std::string& id, std::optional<std::string> campaignId,
                         std::optional<std::string> campaignName) override;
    void setLumoraCallIdOverride(const std::string& id, const std::string& value) override;
    QCoro::Task<bool> add2Call(Json participant) override;
    QCoro::Task<bool> transferCall(Json participant) override;
    void mergeToConference(const std::string& id) override;
    void attendedTransfer(const std::string& id, bool mark) override;
    void setRecordingConsent(const std::string& id, std::optional<bool> consent) override;
    void setRecorded(const std::string& id, bool recorded) override;
    void setCallIds(const std::string& id, const std::string& cdrCallId,
                    const std::string& lumoraCallId) override;

private:
    struct CallMarks {
        bool isRecorded = false;
        std::optional<WallTime> mergeConfirmedAt;
    };
    CallInfo infoOf(const sip::Call& call) const;
    // The marks of a call the manager holds (created on first use); marks of calls it has
    // forgotten are dropped here. None when the manager does not know the id.
    CallMarks* marksOf(const std::string& id);

    sip::CallManager& _manager;
    Hooks _hooks;
    std::map<std::string, CallMarks> _marks;
};

}  // namespace vennari::callbloc
