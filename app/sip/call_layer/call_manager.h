// CallManager: the process-wide call controller between the SIP user agent and the rest of the
// application. It builds, starts and stops the user agent from a SIP configuration, keeps the
// registration state, wraps every session in a live Call, places outgoing calls, recovers calls
// after the transport reconnected, and reports every change to its listeners (synchronously, in
// the order they were added) and then on its call-event stream.
//
// The account. The user state holder (or a test) hands the call layer the signed-in account's
// SIP configuration with setAccount() or startWithConfig(), and the build's endpoints and media
// settings with setSettings(); the backup credentials are read through the dependency
// `backupCredentials` (the encrypted store in the product).
//
// One instance per process (instance()), created on first use and living until the process
// ends; tests build their own with create() and install it with setInstanceForTesting().
// UI thread only. It owns the user agent, the calls, the registration manager and the
// connection supervisor; the user agent is destroyed before the calls that refer to it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "app/core/state/subscription.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_types.h"
#include "app/sip/socket_transport.h"
#include "platform/clock/clock.h"

namespace vennari {
class ConnectionManager;
class DesktopLifecycleTracker;
class AppLifecycleEvents;
class CallReconnectionPlayer;
struct BackupCredentials;
namespace webrtc {
class WebRtcPlatform;
}
}  // namespace vennari

namespace vennari::sip {

class UA;
class RegistrationManager;
class CallConnectionManager;
class CallSoundEffectManager;
class DesktopInboundCallManager;

// What AppBloc hears of the call layer; set at integration, none in most tests.
struct CallLayerAppEvents {
    std::function<void()> online;                // AppOnlineModeEvent
    std::function<void()> registrationRestored;  // AppRegistrationRestoredEvent
    std::function<void(std::optional<std::string>)> registrationFailed;  // with its message
};

class CallManager final : public CallFacts {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        webrtc::WebRtcPlatform* webrtc = nullptr;
        ConnectionManager* connection = nullptr;
        DesktopLifecycleTracker* lifecycle = nullptr;
        AppLifecycleEvents* appLifecycle = nullptr;  // may be none
        CallReconnectionPlayer* ping = nullptr;
        std::function<QCoro::Task<std::optional<BackupCredentials>>()> backupCredentials;
        std::function<QCoro::Task<std::string>()> backupCredentialInfo;
        std::function<bool()> isLoggedIn;
        CallLayerSettings settings;
        // The call sounds and the inbound ringing (process-wide, owned outside); none: silent.
        // start() adds them as listeners, the call sounds first.
        CallSoundEffectManager* sounds = nullptr;
        DesktopInboundCallManager* inboundRinging = nullptr;
    };
    using Json = nlohmann::ordered_json;

    static CallManager& instance();
    static std::unique_ptr<CallManager> create(Dependencies dependencies);
    static void setInstanceForTesting(std::unique_ptr<CallManager> manager);
    // Ends the process-wide instance (with its user agent, calls and sockets) while the toolkit
    // it uses is still there: at exit, before the static destructors run.
    static void releaseInstance();
    ~CallManager() override;

    // The account and the build's settings (see the header comment).
    void setAccount(CallManagerConfig config) { _storedConfig = std::move(config); }
    void setSettings(CallLayerSettings settings) { _deps.settings = std::move(settings); }
    const CallLayerSettings& settings() const { return _deps.settings; }
    void setWebRtcPlatform(webrtc::WebRtcPlatform* platform);
    // The audio devices' owner, also before the user agent exists; none in tests without media.
    webrtc::WebRtcPlatform* webRtcPlatform() const { return _deps.webrtc; }
    void setAppEvents(CallLayerAppEvents events) { _appEvents = std::move(events); }
    // The call sounds and the inbound ringing of Dependencies, bound by the application before
    // start(); null unbinds them (also as listeners) before their owner goes.
    void setRinging(CallSoundEffectManager* sounds, DesktopInboundCallManager* inboundRinging);
    const CallLayerAppEvents& appEvents() const { return _appEvents; }

    // Start and stop.
    QCoro::Task<bool> startWithConfig(CallManagerConfig config);
    QCoro::Task<bool> start(std::string authUser, std::string endpoint,
                            std::optional<std::string> host, std::string password,
                            std::optional<std::string> port, std::string transportSchema,
                            TransportType transportType);
    QCoro::Task<bool> restartWithStoredConfig(std::string endpoint);
    QCoro::Task<bool> waitForRegistrationResult();
    void stop();
    void stopAndLogout();
    void register_();
    QCoro::Task<bool> unregisterAll();
    // Before placing a call while not registered; true once registered (30 s at most; without a
    // connection, the wait for the restored registration, kRestoreWaitMs at most).
    QCoro::Task<bool> retryRegisterBeforeCall();
    static constexpr int kRestoreWaitMs = 10000;
    // Ends the calls stuck in setup.
    void clearPendingCalls();
    // Stops the ring-back and the inbound ringtone.
    void stopAllRinging();

    // Calls.
    QCoro::Task<bool> call(Json participant, std::optional<Json> customOptions = std::nullopt);
    void terminateCalls();
    std::shared_ptr<Call> removeCallById(const std::string& id);
    // The same on the loop's next turn, while the manager is still there.
    void removeCallLater(std::string id);
    std::shared_ptr<Call> findCallByLumoraCallId(const std::string& lumoraCallId) const;
    std::shared_ptr<Call> findRecentlyEndedCall(const std::string& id) const;
    std::shared_ptr<Call> callById(const std::string& id) const;
    std::string getLumoraCallIdFromHeader(const Call& call) const {
        return call.header("X-Lumora-Call-Id");
    }
    std::string queueNameByCallId(const std::string& id) const;
    std::optional<Json> consumePendingRetryParticipant();
    // The answer options of an incoming call (the call options of the manager).
    AnswerOptions answerOptions() const;

    // Listeners and the call-event stream.
    void addListener(CallManagerListener* listener);
    void removeListener(CallManagerListener* listener);
    BroadcastStream<CallManagerEvent>& callEventStream() { return _callEventStream; }

    // Facts.
    bool hasActiveCalls() const override;
    // The speaker button's debounce: false (refused) within 2 s of the last accepted toggle. It
    // changes no audio route itself.
    bool toggleSpeaker();
    bool isRegistering() const override { return _isRegistering; }
    void setRegistering(bool registering) { _isRegistering = registering; }
    std::shared_ptr<Call> activeCall() const;
    bool hasMultipleCallsActive() const { return _calls.size() > 1; }
    int liveCallCount() const { return static_cast<int>(_calls.size()); }
    int liveSessionCount() const;
    bool connected() const;
    bool uaRegistered() const;
    UA* ua() const { return _ua.get(); }
    const std::vector<std::shared_ptr<Call>>& callStack() const { return _callStack; }
    const RegistrationState& registrationState() const { return _registrationState; }
    const std::string& endpoint() const { return _endpoint; }
    const std::optional<CallManagerConfig>& storedConfig() const { return _storedConfig; }
    std::optional<bool> hasConsentForAnyExternalCall() const;
    bool hasDeniedRecordingConsent(const Call& call) const;
    const std::map<std::string, std::shared_ptr<RTCSession>>& deferredByeQueue() const {
        return _deferredByeQueue;
    }
    int outboundSetupRetryCount() const { return _outboundSetupRetryCount; }
    bool outboundRetryPending() const { return _outboundRetryPending; }
    const std::optional<std::string>& lastPublicIp() const { return _lastPublicIp; }

    // Diagnostic: more than one live leg that is connected, not on local hold and neither in nor
    // joining a conference means two parties hear us at once, which the service answers with a
    // BYE to one of them. Logs those legs under `label`; changes nothing. Gives how many legs
    // are so connected.
    int debugLogActiveLegInvariant(const std::string& label) const;

    // Opens a microphone capture and releases it at once, without waiting (after a leg joined a
    // conference, so that the capture device follows the changed media path). Failures are
    // logged with `reason`.
    void ensureMediaStreamDiscarded(std::string reason);

    // Volumes of the live calls' tracks (0..1); never throw.
    QCoro::Task<> setOutputVolume(double volume);
    QCoro::Task<> setInputVolume(double volume);
    void notifyAudioDeviceTopologyChanged();
    void setWebSocketPingInterval();

    // Recovery after the transport reconnected (also called by the user agent's event).
    void handleReconnectToCall();
    // A hang-up the closed transport refused: the call ends here and its BYE waits.
    void notifyHangupDeferred(Call& call);
    void updatePublicIpFromVia(const std::string& ip, const std::optional<std::string>& port);
    bool hasPublicIpChanged(const std::string& ip) const;
    bool renegotiate(Call& call, std::function<void(std::shared_ptr<IncomingResponse>)> done,
                     bool iceRestart);
    // Moves `call` to the front of the stack, takes it off hold and holds the other connected
    // calls.
    void swapCall(Call& call);

    // Operations on two or more calls: accepting a waiting call, retrieving a held one,
    // consultation calls, the attended transfer (REFER with Replaces, then the join REFER
    // "twc<platform call id>" as its fall-back) and merges into the platform's conference.
    // Outcomes are call events (CALL_CONFERENCED / CALL_CONFERENCED_FAIL).
    void holdAndAccept(Call& call);
    void endAndAccept(Call& call);
    void unholdCallExclusive(Call& call);
    QCoro::Task<bool> transferCall(Json participant);
    QCoro::Task<bool> add2Call(Json participant);
    void attendedTransfer(Call& call, bool isAttemptingTransfer);
    // REFERs the call to `target`; the call ends once the target answers, or once the REFER was
    // taken and no report of the transferee's call followed within kTransferReportMs. A
    // refusal, or a target that cannot be reached, is reported as a failed transfer and the
    // call goes on.
    void blindTransfer(const std::shared_ptr<Call>& call, const std::string& target);
    QCoro::Task<> mergeToConference(std::shared_ptr<Call> call);
    QCoro::Task<> mergeToExtension(std::shared_ptr<Call> call);
    // Completes once: at the next new session while `call` is in the conference, or after 3 s.
    QCoro::Task<> waitForInviteAfterRefer(std::shared_ptr<Call> call);
    // The REFER of an attended transfer: the leg's remote identity and its dialog to replace.
    struct ReferPlan {
        std::string target;
        ReferReplaces replaces;
    };
    // None when a part is missing.
    static std::optional<ReferPlan> buildReferOptions(const Call& leg);
    static constexpr int kMergeReferDelayMs = 1000;
    static constexpr int kInviteAfterReferMs = 3000;
    static constexpr int kConferenceNotifyMs = 100;
    static constexpr int kMergeFailNotifyMs = 400;
    // A transferee that took a transfer's REFER (202) but sends no report of its call to the
    // target within this time never will (or its reports cannot reach us): our part ends then.
    static constexpr int kTransferReportMs = 4000;

    RegistrationManager& registrationManager();
    CallConnectionManager& connectionSupervisor();
    Clock& clock() const { return *_deps.clock; }
    ConnectionManager& connection() const;
    // The device's connectivity, each change passed to `onChange` while `life`'s holder exists:
    // the call layer's supervisors follow it from their construction on.
    Subscription followConnectivity(std::weak_ptr<HolderLife> life,
                                    std::function<void(bool)> onChange) const;
    DesktopLifecycleTracker* lifecycle() const { return _deps.lifecycle; }
    AppLifecycleEvents* appLifecycle() const { return _deps.appLifecycle; }
    bool isLoggedIn() const;
    LifeToken lifeToken() const { return LifeToken(_life); }
    // The session-event handlers and WebRTC options of one session.
    CallOptions options();

    // How many outbound-audio repairs the watchdog ran (diagnostics and tests).
    int watchdogRepairs() const { return _watchdogRepairs; }
    // The watchdog's first look after the confirmation, in ms (5000).
    static constexpr int kWatchdogDelayMs = 5000;
    // How many times a call's outbound audio was seen to stall after its first look
    // (diagnostics and tests).
    int outboundStalls() const { return _outboundStalls; }
    // From the first look on, the watchdog counts the packets sent over each such span: a
    // sender that keeps going sends one per 20 ms frame.
    static constexpr int kPaceSpanMs = 5000;
    // A confirmed call that neither holds nor is held and receives no audio packet for
    // kDeadMediaAfterMs while the signalling is up (counted from its latest ICE restart, when
    // that is later than its last packet) has a dead media path: it is recovered with
    // an ICE restart, again every kDeadMediaRetryMs while the audio stays away, at most
    // kDeadMediaAttempts times until audio flows again. Checked every kDeadMediaCheckMs.
    static constexpr int kDeadMediaCheckMs = 1000;
    static constexpr int kDeadMediaAfterMs = 4000;
    static constexpr int kDeadMediaRetryMs = 10000;
    static constexpr int kDeadMediaAttempts = 3;
    // How many dead media paths were seen (diagnostics and tests).
    int deadMediaRecoveries() const { return _deadMediaRecoveries; }

private:
    explicit CallManager(Dependencies dependencies);
    friend class Call;

    bool isRedundantRegistration(WallTime now);
    void attachUaListeners();
    void onNewSession(const EventNewRTCSession& event);
    void notifyCallState(const CallManagerEvent& event, const CallManagerState& state);
    void notifyTransport(const TransportState& state);
    void notifyRegistration(const RegistrationState& state);
    void registrationOutcome(RegistrationStateEnum state, const ErrorCause& cause);
    void resetOutboundSetupRetryCount(bool wasRetry);
    std::vector<CallManagerListener*> listenersCopy() const { return _listeners; }
    QCoro::Task<bool> placeCall(Json participant, std::optional<Json> customOptions);
    // The listeners start() adds, in their order: call sounds, connection supervisor, inbound
    // ringing, registration manager.
    void addRingingListeners();
    // A microphone capture with echo cancellation, noise suppression and gain control; none
    // (logged) when it cannot be opened.
    QCoro::Task<std::shared_ptr<webrtc::MediaStream>> ensureMediaStream();
    // Transfers and merges.
    void attemptSipStandardTransfer(std::shared_ptr<Call> oldest, std::shared_ptr<Call> newest,
                                    bool mark);
    void attemptTwcTransfer(std::shared_ptr<Call> oldest, std::shared_ptr<Call> newest, bool mark);
    QCoro::Task<> afterJoin(std::shared_ptr<Call> host, bool notifyConference);
    // The ends of a merge's REFER, either way round: the conference the host is now in (with the
    // merged call's parties when it is still there), or the failure, told on the host a moment
    // later.
    void conferenceMade(const std::shared_ptr<Call>& host, const Call* merged,
                        std::string discardReason, const std::string& details);
    void conferenceFailed(std::weak_ptr<Call> host, const std::string& details);
    void notifyConferenceState(const Call& call, CallStateEnum state, std::string move = {});
    void moveToFront(const std::shared_ptr<Call>& call);

    // Session events.
    void attachSessionHandlers(EventManager& handlers);
    void onConfirmed(const EventCallConfirmed& event);
    void handleFailOrEnded(const CallManagerEvent& event, bool failed);
    void rememberEndedCall(const std::string& id, std::shared_ptr<Call> call);
    QCoro::Task<> postConfirmRefresh(std::weak_ptr<Call> watched);
    QCoro::Task<> outboundFlowWatchdog(std::weak_ptr<Call> watched, bool refreshRan);
    // The audio repair: the call's devices applied again (a failure logged after `failure`, the
    // refresh still run), then its tracks refreshed 300 ms on; false when the call or this
    // manager is gone by then.
    QCoro::Task<bool> repairAudio(std::shared_ptr<Call> call, std::string failure);
    QCoro::Task<> logInboundFlow(std::shared_ptr<Call> call);
    QCoro::Task<> watchOutboundPace(std::weak_ptr<Call> call);
    QCoro::Task<> watchInboundMedia(std::weak_ptr<Call> call);
    // Tells the call-event stream that the call's isReconnecting() may have changed.
    void notifyReconnecting(const Call& call);
    bool isRecentlyWokenFromSleep() const;

    // Recovery.
    void retryUserHangupAfterReconnect();
    QCoro::Task<> refreshAudioAfterReconnection(std::shared_ptr<Call> call, bool iceRestart);
    QCoro::Task<> attemptIceRestart(std::shared_ptr<Call> call);
    QCoro::Task<> performAudioRefresh(std::shared_ptr<Call> call);
    void reapplyRemoteAudioStreams(Call& call);
    void checkForIpChangeInResponse(const IncomingResponse& response);
    QCoro::Task<bool> waitIceConnected(std::shared_ptr<Call> call);

    Dependencies _deps;
    CallLayerAppEvents _appEvents;
    std::unique_ptr<UA> _ua;
    // The user agent whose events count; none while an old one is taken down.
    UA* _liveUa = nullptr;
    std::map<std::string, std::shared_ptr<Call>> _calls;
    std::vector<std::shared_ptr<Call>> _callStack;
    BroadcastStream<CallManagerEvent> _callEventStream;
    std::vector<CallManagerListener*> _listeners;
    RegistrationState _registrationState;
    bool _isRegistering = false;
    std::string _endpoint;
    std::optional<CallManagerConfig> _storedConfig;
    std::map<std::string, std::shared_ptr<Call>> _recentlyEndedCalls;
    std::optional<MonotonicTime> _wokeFromSleepAt;
    bool _audioDevicesChanged = false;
    int _outboundSetupRetryCount = 0;
    bool _retryPlacementPending = false;
    bool _outboundRetryPending = false;
    std::optional<Json> _pendingRetryParticipant;
    std::map<std::string, std::shared_ptr<RTCSession>> _deferredByeQueue;
    std::optional<WallTime> _lastStartAt;
    std::optional<WallTime> _lastSpeakerToggleAt;
    std::optional<MonotonicTime> _lastReconnectAt;
    std::optional<std::string> _lastPublicIp;
    std::optional<std::string> _lastPublicPort;
    std::unique_ptr<RegistrationManager> _registrationManager;
    std::unique_ptr<CallConnectionManager> _connectionSupervisor;
    std::optional<std::uint64_t> _lifecycleListener;
    int _watchdogRepairs = 0;
    int _outboundStalls = 0;
    int _deadMediaRecoveries = 0;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari::sip
