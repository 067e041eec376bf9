// Call: the application's object for one live SIP call. Wraps one RTCSession (owned by the user
// agent, shared here) and adds the direction, the call state of the last notified event, the
// flags the call layer and the call state holder set while the call lives, and read-only views
// of the service's headers on the call's initial INVITE.
//
// Created only by CallManager when a session is created; held (shared_ptr) in the manager's
// call table and call stack until the session ends, then in its recently-ended table for 60 s.
// UI thread only; its asynchronous actions keep the call alive while they run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/core/state/liveness.h"
#include "app/entities/models/contact.h"
#include "app/sip/call_layer/call_types.h"
#include "app/sip/call_layer/mwb_participant.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/live_objects/live_objects.h"

namespace vennari {
class Participant;
}

namespace vennari::sip {

class CallManager;

class Call : public std::enable_shared_from_this<Call> {
public:
    Call(CallManager& manager, std::shared_ptr<RTCSession> session,
         std::shared_ptr<IncomingRequest> invite, bool voiceOnly);

    const std::string id;
    const std::shared_ptr<RTCSession> session;
    const CallDirectionEnum direction;
    CallStateEnum state = CallStateEnum::CALL_INITIATION;
    bool voiceOnly = true;
    std::string uuid5;
    bool isConfirmed = false;
    std::optional<WallTime> connectingAt;
    bool isEnded = false;
    bool isEndedByUser = false;
    bool isHangingUp = false;
    bool isHangupDone = false;
    bool isLocalHangup = false;
    // No audio arrives while the signalling is up: the call manager is recovering the media.
    bool mediaRecovering = false;
    bool isAttemptingTransfer = false;
    bool isAttemptingBlindTransfer = false;
    bool add2Call = false;
    bool isMergingConference = false;
    bool isInConference = false;
    // The leg's own CDR id, once its join into the conference was accepted.
    std::string conferenceCdrCallId;
    std::optional<std::string> lumoraCallIdOverride;
    std::string cdrCallId;
    std::optional<std::string> campaignId;
    std::optional<std::string> campaignName;
    std::optional<bool> recordingConsent;
    double volume = 1.0;
    // The remote streams the session reported, for the output volume and the audio refresh.
    std::vector<std::shared_ptr<webrtc::MediaStream>> remoteStreams;

    // Views of the initial INVITE's headers ("" / false when missing or unreadable).
    std::string lumoraCallId() const;
    std::string getMWBMode() const { return header("X-Mwb-Mode"); }
    std::string mwbDestCallId() const { return header("X-Mwb-Destcallid"); }
    bool isMwb() const { return !mwbDestCallId().empty(); }
    std::string queueName() const { return header("X-Queue-Name"); }
    bool isQueueCall() const { return !queueName().empty(); }
    bool isXDialerCall() const { return header("X-Dialer") == "1"; }
    std::string queueInteractionId() const { return header("Interactionid"); }
    // The raw value of the first header of that name on the received INVITE.
    std::string header(const std::string& name) const;
    const std::shared_ptr<IncomingRequest>& invite() const { return _invite; }

    // Session views.
    const std::string& sipCallId() const { return id; }
    bool isActive() const;
    bool isOnHold() const { return session->isOnHold().local; }
    // Its media path, or its signalling after a reconnection, is being recovered.
    bool isReconnecting() const { return mediaRecovering || session->isReconnecting(); }
    bool isMuted() const { return session->isMuted().audio; }
    bool isCampaignCall() const { return campaignId && !campaignId->empty(); }
    bool isInternalCall() const { return remote_identity().size() < 7; }

    // The remote party: an extension (under 7 characters) as is, longer digits with a leading
    // "+", anything else "".
    std::string remote_identity() const;
    std::string remote_display_name() const;
    // The names the shared name parser finds in the display name ("" when none).
    std::string remoteFirstName() const;
    std::string remoteLastName() const;
    // The digits of "ext: 204"-style users, else remote_identity.
    std::string mwbFromNumber() const;
    std::string participantNameOrNumber() const;
    // The first participant whose type is Contact or whose number is longer than 6 characters.
    std::optional<nlohmann::ordered_json> firstExternalParticipant() const;
    // The caller of an incoming call as the session's one participant.
    void setInboundParticipant();
    // The matched contact. Setting one makes it the session's one participant, dialled at the
    // remote identity; none only clears it.
    const std::optional<vennari::Contact>& contact() const { return _contact; }
    void setContact(std::optional<vennari::Contact> value);
    // The session's participants become that teammate alone.
    void setTeammateAsParticipant(const Participant& teammate);

    // Supervisors monitoring, whispering or barging, by manager id.
    const std::vector<MwbParticipant>& mwbParticipants() const { return _mwbParticipants; }
    // Replaces the one of the same manager id in place (false) or appends (true).
    bool addMwbParticipant(MwbParticipant participant);
    // Removes the first of that manager id; false when none.
    bool removeMwbParticipant(const std::string& managerId);
    // For a supervisor call without one yet: the first participant from the INVITE's headers.
    void seedMwbParticipant(const std::string& managerId);
    std::optional<MwbParticipant> mwbParticipant() const;
    std::optional<MonitorWhisperBargeMode> getMWBParticipantMode() const;
    bool isMWBWhisperMode() const {
        return getMWBParticipantMode() == MonitorWhisperBargeMode::WHISPER;
    }
    bool isMWBBargeMode() const {
        return getMWBParticipantMode() == MonitorWhisperBargeMode::BARGE;
    }
    bool isMWBMonitorMode() const {
        return getMWBParticipantMode() == MonitorWhisperBargeMode::MONITOR;
    }
    bool isMWBParticipantAdded() const { return isMwb() && !_mwbParticipants.empty(); }

    // Actions.
    QCoro::Task<> answer(AnswerOptions options);
    // Graceful hang-up, at most once: audio off, 200 ms, terminate, up to 2 s for the close. A
    // terminate the closed transport refuses ends the call locally and defers its BYE.
    QCoro::Task<> hangup(TerminateOptions options = {});
    void hold();
    void unhold(SessionOptions options = {});
    // Unhold after a merge; once it completed, the session's audio tracks are refreshed.
    void unholdAfterMerge(SessionOptions options);
    void mute() { session->mute(); }
    void unmute() { session->unmute(); }
    // Blind transfer: once the target accepts, this call's session is terminated. `failed`
    // hears a REFER that was refused or a target that could not be reached; the call goes on.
    void refer(const std::string& target, std::function<void()> failed = {});
    // A re-INVITE that keeps a local hold; done hears the 2xx.
    bool renegotiate(std::function<void(std::shared_ptr<IncomingResponse>)> done, bool iceRestart,
                     SessionOptions options);
    void setVolume(double level);

private:
    bool terminateSafely(const TerminateOptions& options);
    std::string nowMillis() const;

    CallManager& _manager;
    // The manager may be gone when a hang-up resumes (tests build and drop managers).
    LifeToken _managerLife;
    std::shared_ptr<IncomingRequest> _invite;
    std::optional<vennari::Contact> _contact;
    std::vector<MwbParticipant> _mwbParticipants;
    live::Counted<live::Kind::call> _live;
};

}  // namespace vennari::sip
