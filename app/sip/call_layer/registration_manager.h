// RegistrationManager: keeps the softphone registered with the service's SIP edge. A listener of
// CallManager that follows registration and transport changes, the online/offline changes of
// ConnectionManager and the desktop's sleep and wake, and decides when to start an attempt (a
// restart of CallManager with its stored configuration). Failed attempts are retried with
// exponential back-off and jitter up to twelve times, then every 300 s; certificate and TLS
// handshake failures go straight to the 300 s recovery; a wake forces a fresh registration. The
// first attempt after a failure of the stored endpoint goes to the default endpoint (fail-over).
//
// One per CallManager (the process-wide one lives as long as the process); UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/core/state/subscription.h"
#include "app/sip/call_layer/call_types.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/timers/timers.h"
#include "app/utils/small_enums.h"

namespace vennari::sip {

class CallManager;

class RegistrationManager final : public CallManagerListener {
public:
    static constexpr int kMaxRetries = 12;
    static constexpr int kRecoveryIntervalS = 300;
    static constexpr int kFailOverMs = 20000;

    explicit RegistrationManager(CallManager& manager);
    ~RegistrationManager() override;

    void start();
    void stop();
    void initFailOverTimer();
    QCoro::Task<> register_(bool toggleEndpoint);
    std::string getEndpoint(bool toggleEndpoint) const;
    // The wait of the back-off schedule for `attempt` and the jitter that went into it.
    struct Wait {
        int seconds = 0;
        int base = 0;
        double jitter = 0;
    };
    Wait backoff(int attempt);

    void registrationStateChanged(const RegistrationState& state) override;
    void transportStateChanged(const TransportState& state) override;

    void setPauseRegistrationAttempts(bool value);
    bool pauseRegistrationAttempts() const { return _pause; }
    bool isRecoveringFromSleep() const { return _isRecoveringFromSleep; }
    const std::optional<Completion<bool>>& sleepRecoveryResult() const { return _sleepRecovery; }
    bool isStopped() const { return _isStopped; }
    int retryCount() const { return _retryCount; }
    bool retryScheduled() const { return _retryTimer.active(); }
    bool recoveryScheduled() const { return _recoveryTimer.active(); }
    bool failOverScheduled() const { return _failOverTimer.active(); }
    // The last scheduled retry's wait (tests read the jitter from it).
    const std::optional<Wait>& lastWait() const { return _lastWait; }
    // The jitter's random source (tests seed it).
    std::mt19937& random() { return _random; }

private:
    // retryIfRedundant: a check refused as a duplicate of one moments ago schedules the next
    // attempt by the back-off rather than dropping it.
    QCoro::Task<bool> shouldAttemptRetry(bool retryIfRedundant = false);
    // One restart of the call manager, and what follows when it produced no outcome.
    QCoro::Task<> attempt(std::string endpoint);
    void scheduleRetry();
    bool isRedundantRegistration(MonotonicTime now);
    bool tryStartRegistration();
    void resetConnectionFlags();
    void resetRetryCount();
    // Settles a wake-up's recovery (when one is under way) with a registration outcome.
    void endSleepRecovery(bool registered);
    // Tries the registration again when the device is online, says why not otherwise.
    void retryIfOnline();
    void startRecoveryTimer();
    void cancelRecoveryTimer();
    void onRetryTimer();
    void onRecoveryTick();
    void onConnectivity(bool online);
    void onDesktopState(DesktopLifecycleState state);
    void onDesktopAppResumed();
    void forceReregistrationAfterSleep();
    void handleCertificateVerificationFailure(const ErrorCause& cause);
    static bool isCertificateVerificationFailure(const std::optional<ErrorCause>& cause);
    bool desktopAsleep() const;
    void resetListeners();

    CallManager& _manager;
    bool _isStopped = true;
    RegistrationStateEnum _registrationState = RegistrationStateEnum::UNREGISTERED;
    bool _hasRegistered = false;
    bool _failureNotified = false;
    TransportStateEnum _transportState = TransportStateEnum::NONE;
    int _retryCount = 0;
    std::mt19937 _random{std::random_device{}()};
    TimerHandle _retryTimer;
    TimerHandle _recoveryTimer;
    TimerHandle _failOverTimer;
    bool _pause = false;
    bool _wasAsleep = false;
    bool _isRecoveringFromSleep = false;
    std::optional<Completion<bool>> _sleepRecovery;
    bool _registrationInProgress = false;
    std::optional<MonotonicTime> _lastAttemptAt;
    std::optional<MonotonicTime> _lastRetryCheckAt;
    DesktopLifecycleState _desktopState = DesktopLifecycleState::active;
    bool _trackingStarted = false;
    std::optional<std::uint64_t> _trackerListener;
    std::shared_ptr<void> _appLifecycleListener;
    std::optional<Subscription> _connectivity;
    std::optional<Wait> _lastWait;
    // Registration outcomes seen, to tell whether an attempt produced one.
    std::uint64_t _outcomes = 0;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari::sip
