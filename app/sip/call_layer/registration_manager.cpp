#include "app/sip/call_layer/registration_manager.h"

#include <cmath>
#include <cstdio>

#include "app/core/state/run_detached.h"
#include "app/core/state/while_alive.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/services/lifecycle_events.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/ua.h"

namespace vennari::sip {

namespace {
const char* flag(bool value) {
    return value ? "true" : "false";
}
std::string causeText(const std::optional<ErrorCause>& cause) {
    return cause ? toString(*cause) : "null";
}
std::string desktopName(DesktopLifecycleState state) {
    return state == DesktopLifecycleState::sleep ? "sleep" : "active";
}
}  // namespace

RegistrationManager::RegistrationManager(CallManager& manager) : _manager(manager) {
    _connectivity =
        manager.followConnectivity(_life, [this](bool online) { onConnectivity(online); });
}

RegistrationManager::~RegistrationManager() {
    _life->exists = false;
    clearTimeout(_retryTimer);
    clearTimeout(_recoveryTimer);
    clearTimeout(_failOverTimer);
    resetListeners();
}

bool RegistrationManager::desktopAsleep() const {
    auto* tracker = _manager.lifecycle();
    return tracker && tracker->desktopState() == DesktopLifecycleState::sleep;
}

void RegistrationManager::setPauseRegistrationAttempts(bool value) {
    _pause = value;
    Log::d(std::string("RegistrationManager: pauseRegistrationAttempts set to ") + flag(value));
}

void RegistrationManager::resetConnectionFlags() {
    _registrationInProgress = false;
    _manager.setRegistering(false);
}

void RegistrationManager::onConnectivity(bool online) {
    if (online) {
        if (_manager.hasActiveCalls() || !_manager.isLoggedIn())
            return;
        const bool transportUp = _transportState != TransportStateEnum::DISCONNECTED &&
                                 _transportState != TransportStateEnum::NONE;
        const bool registrationUp =
            _registrationState != RegistrationStateEnum::REGISTRATION_FAILED &&
            _registrationState != RegistrationStateEnum::UNREGISTERED;
        if (transportUp && registrationUp)
            return;
        if (desktopAsleep())
            return;
        Log::d(
            "RegistrationManager: Desktop Internet connection restored, deciding whether "
            "restarting call manager");
        runDetached(shouldAttemptRetry());
        return;
    }
    Log::d("RegistrationManager: Internet connection lost, pausing registration attempts");
    clearTimeout(_retryTimer);
    resetConnectionFlags();
}

RegistrationManager::Wait RegistrationManager::backoff(int attempt) {
    Wait wait;
    wait.base = std::min(1 << std::min(attempt, 5), 30);
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(_random);
    wait.jitter = r * wait.base / 2.0;
    wait.seconds = static_cast<int>(std::ceil(wait.base / 2.0 + wait.jitter));
    return wait;
}

bool RegistrationManager::isRedundantRegistration(MonotonicTime now) {
    if (_lastRetryCheckAt && now - *_lastRetryCheckAt < std::chrono::seconds(1))
        return true;
    _lastRetryCheckAt = now;
    return false;
}

QCoro::Task<bool> RegistrationManager::shouldAttemptRetry(bool retryIfRedundant) {
    const bool loggedIn = _manager.isLoggedIn();
    Log::d(std::string("RegistrationManager shouldAttemptRetry ServiceClient.isLoggedIn ") +
           flag(loggedIn) + " isStopped " + flag(_isStopped) + " callManager.isRegistering  " +
           flag(_manager.isRegistering()) + "  isRegisteringForMobile  false} ");
    if (!loggedIn || _isStopped)
        co_return false;
    if (!_manager.connection().hasInternet() && !_manager.connected() && !_manager.uaRegistered()) {
        Log::d("RegistrationManager: No internet connection detected, skipping registration retry");
        co_return false;
    }
    if (isRedundantRegistration(_manager.clock().monotonic())) {
        Log::d("RegistrationManager: Is Redundant Registration - blocking duplicate attempt");
        // The transport of the attempt just started failed to connect (a registrar restarting
        // is not listening yet): nothing else would try again before the 20 s time-out, so the
        // next attempt follows the back-off instead.
        if (retryIfRedundant && !_pause && !_retryTimer.active() && _retryCount < kMaxRetries)
            scheduleRetry();
        co_return false;
    }
    if (_registrationInProgress) {
        Log::d("RegistrationManager: Registration already in progress, blocking duplicate");
        co_return false;
    }
    if (_pause) {
        Log::d("RegistrationManager: Registration attempts paused, skipping retry");
        co_return false;
    }
    if (_retryCount >= kMaxRetries) {
        Log::d("RegistrationManager: Max retry attempts reached (" + std::to_string(_retryCount) +
               "/12");
        startRecoveryTimer();
        co_return false;
    }
    if (_retryTimer.active()) {
        Log::d("RegistrationManager: Already waiting for retry");
        co_return false;
    }
    if (_retryCount == 0) {
        Log::d("RegistrationManager: retryAttempt starting immediately");
        // Counted before the attempt starts: an attempt that ends at once schedules the next one
        // from this count.
        ++_retryCount;
        runDetached(register_(!_manager.hasActiveCalls()));
    } else {
        scheduleRetry();
    }
    co_return true;
}

void RegistrationManager::onRetryTimer() {
    Log::d("RegistrationManager: Executing retry attempt " + std::to_string(_retryCount));
    const bool online = _manager.connection().hasInternet();
    if ((online || _manager.connected()) && _retryCount <= kMaxRetries) {
        runDetached(register_(!_manager.hasActiveCalls()));
        return;
    }
    if (!online)
        Log::d(
            "RegistrationManager: No internet connection before registration attempt, "
            "resetting flags");
    resetConnectionFlags();
}

bool RegistrationManager::tryStartRegistration() {
    const auto now = _manager.clock().monotonic();
    if (_registrationInProgress) {
        Log::d("RegistrationManager: Registration already in progress, blocking duplicate attempt");
        return false;
    }
    if (_lastAttemptAt && now - *_lastAttemptAt < std::chrono::milliseconds(1000)) {
        Log::d("RegistrationManager: Too soon since last registration attempt, blocking");
        return false;
    }
    _registrationInProgress = true;
    _lastAttemptAt = now;
    return true;
}

QCoro::Task<> RegistrationManager::register_(bool toggleEndpoint) {
    LifeToken token(_life);
    if (_isStopped) {
        Log::d("RegistrationManager: Service stopped, skipping registration");
        co_return;
    }
    if (_manager.isRegistering()) {
        Log::d("RegistrationManager: Registration already in progress, skipping");
        co_return;
    }
    if (!tryStartRegistration()) {
        Log::d("RegistrationManager: Cannot start registration - blocked by synchronization");
        co_return;
    }
    try {
        Log::d(std::string("RegistrationManager: Starting registration (toggleEndpoint: ") +
               flag(toggleEndpoint) + ")");
        Log::d("RegistrationManager: Current endpoint: " + _manager.endpoint());
        const std::string endpoint = getEndpoint(toggleEndpoint);
        Log::d("RegistrationManager: Using endpoint: " + endpoint);
        if (_wasAsleep && _manager.uaRegistered()) {
            co_await _manager.unregisterAll();
            if (!token.alive())
                co_return;
        }
        if (!desktopAsleep())
            runDetached(attempt(endpoint));
    } catch (const std::exception& error) {
        Log::d(std::string("RegistrationManager: Registration error: ") + error.what());
        _registrationInProgress = false;
        throw;
    }
}

QCoro::Task<> RegistrationManager::attempt(std::string endpoint) {
    LifeToken token(_life);
    const auto outcomesBefore = _outcomes;
    co_await _manager.restartWithStoredConfig(std::move(endpoint));
    if (!token.alive() || !_registrationInProgress || _outcomes != outcomesBefore)
        co_return;
    // The restart ended without any registration outcome (the call manager refused it as a
    // duplicate of a start moments ago, or had no credentials): nothing would clear this
    // attempt, so the next one is scheduled by the back-off instead of waiting for ever.
    Log::d(
        "RegistrationManager: attempt ended without a registration outcome, scheduling the "
        "next retry");
    resetConnectionFlags();
    if (_isStopped || _pause || _retryTimer.active())
        co_return;
    if (_retryCount >= kMaxRetries) {
        startRecoveryTimer();
        co_return;
    }
    scheduleRetry();
}

void RegistrationManager::scheduleRetry() {
    const Wait wait = backoff(_retryCount);
    _lastWait = wait;
    char jitter[32];
    std::snprintf(jitter, sizeof jitter, "%.1f", wait.jitter);
    Log::d("RegistrationManager: Starting retry attempt " + std::to_string(_retryCount + 1) +
           "/12 Waiting " + std::to_string(wait.seconds) +
           "s (exp base: " + std::to_string(wait.base) + "s, jitter: " + jitter + "s)");
    _retryTimer =
        setTimeout(_manager.clock(), whileAlive(LifeToken(_life), [this] { onRetryTimer(); }),
                   wait.seconds * 1000);
    ++_retryCount;
}

std::string RegistrationManager::getEndpoint(bool toggleEndpoint) const {
    const std::string current = _manager.endpoint();
    const std::string& fallback = _manager.settings().defaultEndpoint;
    Log::d("RegistrationManager: getEndpoint - currentEndpoint: " + current +
           ", toggleEndpoint: " + flag(toggleEndpoint));
    if (toggleEndpoint) {
        if (current == fallback)
            Log::d("RegistrationManager: Switching endpoint from " + current + " to " + fallback);
        else
            Log::d("RegistrationManager: Switching endpoint to " + fallback);
        return fallback;
    }
    return current.empty() ? fallback : current;
}

void RegistrationManager::startRecoveryTimer() {
    if (_recoveryTimer.active())
        return;
    Log::d("RegistrationManager: Starting recovery timer (300s interval)");
    _recoveryTimer =
        setInterval(_manager.clock(), whileAlive(LifeToken(_life), [this] { onRecoveryTick(); }),
                    kRecoveryIntervalS * 1000);
}

void RegistrationManager::onRecoveryTick() {
    const bool loggedIn = _manager.isLoggedIn();
    if (_isStopped || !loggedIn || _pause) {
        Log::d(std::string("RegistrationManager: Recovery timer fired but conditions not met "
                           "(isStopped: ") +
               flag(_isStopped) + ", isLoggedIn: " + flag(loggedIn) + ", paused: " + flag(_pause) +
               ")");
        return;
    }
    if (!_manager.connection().hasInternet()) {
        Log::d("RegistrationManager: Recovery timer fired but no internet connection");
        return;
    }
    Log::d(
        "RegistrationManager: Recovery timer fired — resetting retry count and reattempting "
        "registration");
    _retryCount = 0;
    resetConnectionFlags();
    runDetached(shouldAttemptRetry());
}

void RegistrationManager::cancelRecoveryTimer() {
    if (_recoveryTimer.active())
        Log::d("RegistrationManager: Cancelling recovery timer");
    clearTimeout(_recoveryTimer);
}

void RegistrationManager::resetRetryCount() {
    _retryCount = 0;
    clearTimeout(_retryTimer);
    cancelRecoveryTimer();
}

void RegistrationManager::initFailOverTimer() {
    if (!_manager.connection().hasInternet()) {
        Log::d(
            "RegistrationManager: initFailOverTimer No internet connection detected, skipping "
            "registration retry");
        return;
    }
    clearTimeout(_failOverTimer);
    LifeToken token(_life);
    _failOverTimer = setTimeout(
        _manager.clock(),
        [this, token] {
            if (!token.alive() || _manager.uaRegistered())
                return;
            Log::d(
                "RegistrationManager: Registration timed out after a total of 20 seconds (retry " +
                std::to_string(_retryCount) + "/12)");
            reportAppEvent("registration timed out");
            resetConnectionFlags();
            runDetached(shouldAttemptRetry());
        },
        kFailOverMs);
}

// A registration lost while the app is active is tried again, unless there is no network to try
// it on.
void RegistrationManager::retryIfOnline() {
    if (_manager.connection().hasInternet())
        runDetached(shouldAttemptRetry());
    else
        Log::d(
            "RegistrationManager: RegistrationStateEnum.REGISTRATION_FAILED  No internet "
            "connection detected, skipping registration retry");
}

// A recovery from sleep ends with the first registration outcome after the wake-up.
void RegistrationManager::endSleepRecovery(bool registered) {
    if (!_isRecoveringFromSleep)
        return;
    Log::d(registered ? "RegistrationManager: Sleep recovery complete — registration succeeded"
                      : "RegistrationManager: Sleep recovery failed — registration failed");
    _isRecoveringFromSleep = false;
    if (_sleepRecovery)
        _sleepRecovery->complete(registered);
    _sleepRecovery.reset();
}

void RegistrationManager::registrationStateChanged(const RegistrationState& state) {
    clearTimeout(_failOverTimer);
    ++_outcomes;
    _registrationState = state.state;
    Log::d("RegistrationManager: Registration State: " + toString(state.state) + " Timestamp: " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              _manager.clock().now().time_since_epoch())
                              .count()) +
           " Cause: " + causeText(state.cause));
    if (state.state == RegistrationStateEnum::REGISTERED)
        reportAppEvent("registered");
    if (state.state != RegistrationStateEnum::NONE)
        _registrationInProgress = false;
    const auto& app = _manager.appEvents();
    switch (state.state) {
        case RegistrationStateEnum::UNREGISTERED:
            Log::d("RegistrationManager: desktopLifecyclestate: " + desktopName(_desktopState));
            if (!desktopAsleep()) {
                Log::d("RegistrationManager: should we be trying to register here... we are awake");
                runDetached(shouldAttemptRetry());
            }
            break;
        case RegistrationStateEnum::REGISTERED:
            _hasRegistered = true;
            _failureNotified = false;
            resetRetryCount();
            endSleepRecovery(true);
            if (app.online)
                app.online();
            if (app.registrationRestored)
                app.registrationRestored();
            break;
        case RegistrationStateEnum::REGISTRATION_FAILED:
            endSleepRecovery(false);
            Log::d(
                "RegistrationManager: Registration Failed while app is active, attempting "
                "restart");
            if (_hasRegistered && !_failureNotified) {
                _failureNotified = true;
                if (app.registrationFailed)
                    app.registrationFailed(std::nullopt);
            }
            retryIfOnline();
            break;
        case RegistrationStateEnum::NONE:
            if (!_manager.hasActiveCalls() && _transportState == TransportStateEnum::DISCONNECTED) {
                Log::d(
                    "RegistrationManager: Transport disconnected while app is active, "
                    "attempting restart");
                retryIfOnline();
            }
            break;
    }
}

bool RegistrationManager::isCertificateVerificationFailure(const std::optional<ErrorCause>& cause) {
    if (!cause)
        return false;
    const std::string text = cause->reason_phrase + " " + cause->cause;
    return text.find("CERTIFICATE_VERIFY_FAILED") != std::string::npos ||
           text.find("HandshakeException") != std::string::npos;
}

void RegistrationManager::handleCertificateVerificationFailure(const ErrorCause& cause) {
    Log::d(
        "RegistrationManager: Certificate verification failed, pausing immediate registration "
        "retries. Cause: " +
        toString(cause));
    clearTimeout(_failOverTimer);
    clearTimeout(_retryTimer);
    resetConnectionFlags();
    _retryCount = kMaxRetries;
    if (!_failureNotified) {
        _failureNotified = true;
        if (_manager.appEvents().registrationFailed)
            _manager.appEvents().registrationFailed(
                std::string("Unable to verify the calling service certificate.\nCheck your network "
                            "security settings or contact support."));
    }
    startRecoveryTimer();
}

void RegistrationManager::transportStateChanged(const TransportState& state) {
    if (!_manager.isLoggedIn() || _isStopped)
        return;
    _transportState = state.state;
    Log::d("RegistrationManager: TransportState Change: " + toString(state.state) +
           " Cause: " + causeText(state.cause));
    if (state.state == TransportStateEnum::CONNECTED) {
        resetConnectionFlags();
        return;
    }
    if (state.state != TransportStateEnum::DISCONNECTED)
        return;
    if (isCertificateVerificationFailure(state.cause)) {
        handleCertificateVerificationFailure(*state.cause);
        return;
    }
    if (!_manager.hasActiveCalls()) {
        resetConnectionFlags();
        runDetached(shouldAttemptRetry(true));
    }
}

void RegistrationManager::start() {
    _isStopped = false;
    resetConnectionFlags();
    if (_trackingStarted)
        return;
    _trackingStarted = true;
    Log::d("RegistrationManager: Initializing Desktop lifecycle tracking");
    const LifeToken token(_life);
    if (auto* tracker = _manager.lifecycle())
        _trackerListener = tracker->addEventListener(
            whileAlive(token, [this](DesktopLifecycleState s) { onDesktopState(s); }));
    if (auto* app = _manager.appLifecycle())
        _appLifecycleListener =
            app->listen(whileAlive(token, [this] { onDesktopAppResumed(); }), {});
}

void RegistrationManager::stop() {
    _trackingStarted = false;
    _isStopped = true;
    _hasRegistered = false;
    _failureNotified = false;
    cancelRecoveryTimer();
    _manager.stop();
    resetListeners();
}

void RegistrationManager::resetListeners() {
    _trackingStarted = false;
    if (_trackerListener && _manager.lifecycle())
        _manager.lifecycle()->removeEventListener(*_trackerListener);
    _trackerListener.reset();
    _appLifecycleListener.reset();
}

void RegistrationManager::onDesktopState(DesktopLifecycleState state) {
    _desktopState = state;
    if (state == DesktopLifecycleState::sleep) {
        Log::d("RegistrationManager: DesktopLifecycleState: sleep");
        setPauseRegistrationAttempts(true);
        _wasAsleep = true;
    } else if (_wasAsleep) {
        Log::d("RegistrationManager: DesktopLifecycleState: " + desktopName(state) +
               " - waking from sleep");
        setPauseRegistrationAttempts(false);
        resetRetryCount();
        if (_isStopped || _manager.hasActiveCalls())
            _wasAsleep = false;
        else
            forceReregistrationAfterSleep();
    }
    Log::d("RegistrationManager: DesktopLifecycleStates: " + desktopName(state) + " " +
           flag(_pause));
}

void RegistrationManager::onDesktopAppResumed() {
    Log::d("RegistrationManager: Desktop application resumed");
    if (_wasAsleep && !_isStopped && !_manager.hasActiveCalls()) {
        Log::d("RegistrationManager: Desktop resume after sleep detected, forcing re-registration");
        forceReregistrationAfterSleep();
        return;
    }
    if (_manager.uaRegistered())
        return;
    if (!_manager.isRegistering() && !_isStopped && _manager.isLoggedIn() &&
        _transportState == TransportStateEnum::DISCONNECTED) {
        Log::d(
            "RegistrationManager: Desktop resume detected unregistered state, forcing "
            "connectivity check");
        runDetached(_manager.connection().checkConnection());
    }
}

void RegistrationManager::forceReregistrationAfterSleep() {
    if (_isRecoveringFromSleep) {
        Log::d("RegistrationManager: Already recovering from sleep, skipping duplicate");
        return;
    }
    Log::d("RegistrationManager: Forcing re-registration after sleep");
    _isRecoveringFromSleep = true;
    _sleepRecovery = Completion<bool>();
    setPauseRegistrationAttempts(false);
    resetRetryCount();
    _registrationInProgress = false;
    _lastAttemptAt.reset();
    _manager.setRegistering(false);
    clearTimeout(_failOverTimer);
    clearTimeout(_retryTimer);
    _wasAsleep = false;
    runDetached(register_(false));
}

}  // namespace vennari::sip
