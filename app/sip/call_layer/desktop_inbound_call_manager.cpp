#include "app/sip/call_layer/desktop_inbound_call_manager.h"

#include <nlohmann/json.hpp>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/core/state/while_alive.h"
#include "app/loggers/app_logger.h"
#include "app/resources/sound.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/rtc_session/device_preference.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/timers/timers.h"
#include "app/utils/window_manager_helper/window_control.h"
#include "kit/tone_clients.h"

namespace vennari::sip {

namespace {

using Json = nlohmann::ordered_json;

void logDevices(const std::vector<InboundRingPlayer::Device>& devices) {
    for (const auto& device : devices)
        Log::d("DesktopInboundCallManager:   device: " + device.description + " (" + device.name +
               ")");
}

// The one device with that description; none when there is none or more than one.
std::optional<InboundRingPlayer::Device> uniqueDevice(
    const std::vector<InboundRingPlayer::Device>& devices, const std::string& description) {
    std::optional<InboundRingPlayer::Device> found;
    for (const auto& device : devices) {
        if (device.description != description)
            continue;
        if (found)
            return std::nullopt;
        found = device;
    }
    return found;
}

}  // namespace

DesktopInboundCallManager::DesktopInboundCallManager(Dependencies dependencies)
    : _deps(std::move(dependencies)) {
    if (!_deps.callStack)
        _deps.callStack = [] { return std::vector<CallSnapshot>{}; };
    if (!_deps.audioSettings)
        _deps.audioSettings = readDevicePreference;
}

DesktopInboundCallManager::~DesktopInboundCallManager() {
    _life->exists = false;
}

void DesktopInboundCallManager::callStateChanged(Call& call, const CallManagerState& state) {
    onCallState(snapshotOf(call), state);
}

void DesktopInboundCallManager::onCallState(const CallSnapshot& call,
                                            const CallManagerState& state) {
    const auto s = state.state;
    if (call.inbound && (s == CallStateEnum::CALL_INITIATION || s == CallStateEnum::PROGRESS)) {
        Log::d(std::string("DesktopInboundCallManager: ") + call.id + " isInboundCallStart");
        if (_processedCalls.count(call.id)) {
            Log::d("DesktopInboundCallManager: Ignoring already processed call " + call.id);
            return;
        }
        Log::d("DesktopInboundCallManager: Playing ringtone - appLifeCycleState: " +
               _lifecycleState);
        _processedCalls[call.id] = true;
        // The arriving call is already the newest entry of the stack.
        const auto stack = _deps.callStack();
        if (stack.size() < 2 || stack.front().isConfirmed || stack.front().isEnded) {
            playRingtone();
        } else {
            _waitingCalls.insert(call.id);
            playCallWaitingTone();
        }
        runDetached(bringWindowToFront());
        return;
    }
    if (call.inbound && (s == CallStateEnum::ACCEPTED || s == CallStateEnum::CONFIRMED)) {
        _waitingCalls.erase(call.id);
        stopRingtone();
        return;
    }
    if (s == CallStateEnum::ENDED || s == CallStateEnum::FAILED) {
        _waitingCalls.erase(call.id);
        if (call.inbound)
            stopRingtone();
        clearAllProcessedCalls();
    }
}

// The cue tells a user on a call that another rings in; once the call before it has gone, the
// waiting call is the only one left and rings as any incoming call does, or it would ring in
// silence. Only at the cue's next due time: a call answered as the other is ended (end and
// accept) is answered by then and rings nothing.
void DesktopInboundCallManager::ringLoneWaitingCall(const std::vector<CallSnapshot>& stack) {
    std::vector<CallSnapshot> live;
    for (const auto& c : stack)
        if (!c.isEnded)
            live.push_back(c);
    if (live.size() != 1 || live.front().isConfirmed || !_waitingCalls.erase(live.front().id))
        return;
    Log::d("DesktopInboundCallManager: " + live.front().id +
           " is the only call left and still rings in, playing ringtone");
    _processedCalls[live.front().id] = true;
    playRingtone();
}

void DesktopInboundCallManager::initialize() {
    if (_isInitialized) {
        Log::d("DesktopInboundCallManager: Already initialized, skipping re-initialization");
        return;
    }
    Log::d("DesktopInboundCallManager: Initializing for the first time");
    if (_deps.createPlayer) {
        _ringPlayer = _deps.createPlayer();
        _ringDevicePlayer = _deps.createPlayer();
    }
    if (_ringPlayer)
        _ringPlayer->setVolume(100);
    _isInitialized = true;
    setTimeout(
        *_deps.clock,
        whileAlive(LifeToken(_life),
                   [this] {
                       Log::d("DesktopInboundCallManager: Post-init device count: " +
                              std::to_string(_ringPlayer ? _ringPlayer->devices().size() : 0));
                   }),
        500);
}

void DesktopInboundCallManager::playRingtone() {
    _shouldRing = true;
    runDetached(ringtonePlayback(++_ringRequests));
}

QCoro::Task<> DesktopInboundCallManager::ringtonePlayback(uint64_t request) {
    if (!_isInitialized && _deps.mediaLoaded) {
        const LifeToken token(_life);
        co_await _deps.mediaLoaded();
        if (!token.alive())
            co_return;
        if (!_shouldRing) {
            Log::d(
                "DesktopInboundCallManager: Media engine loaded but stop was already requested, "
                "aborting playback");
            co_return;
        }
        // Rung again while the engine loaded (a call ended and the next came): the newest
        // request rings, once.
        if (request != _ringRequests)
            co_return;
    }
    try {
        initialize();
    } catch (const std::exception& error) {
        Log::e(std::string("DesktopInboundCallManager: Error playing ringtone: ") + error.what());
        co_return;
    }
    if (!_ringPlayer) {
        startPlaying(nullptr);
        co_return;
    }
    _ringPlayer->setLoop(true);
    Log::d("DesktopInboundCallManager:  Opening ringtone media file");
    if (auto error = _ringPlayer->open(Sound::ringtoneMedia(), false)) {
        Log::d("DesktopInboundCallManager: Error opening/playing ringtone: " + *error);
        co_return;
    }
    if (!_shouldRing) {
        Log::d(
            "DesktopInboundCallManager: Ringtone open completed but stop was already requested, "
            "aborting playback");
        co_return;
    }
    Log::d("DesktopInboundCallManager: Ringtone opened successfully, starting playback");
    co_await chooseDeviceAndPlay();
}

QCoro::Task<> DesktopInboundCallManager::chooseDeviceAndPlay() {
    const LifeToken token(_life);
    try {
        const std::optional<std::string> text = co_await _deps.audioSettings();
        if (!token.alive())
            co_return;
        // An absent value is "nothing chosen"; an empty or broken one is an error below.
        const Json settings = text ? Json::parse(*text) : Json();
        co_await waitForAudioDevicesReady();
        if (!token.alive())
            co_return;
        const auto devices = _ringPlayer->devices();
        logDevices(devices);
        if (devices.empty()) {
            Log::d(
                "DesktopInboundCallManager: No audio devices available, playing with default "
                "device");
            startPlaying(_ringPlayer.get());
            co_return;
        }
        const bool chosen = settings.is_object() && settings.contains("outputDevice") &&
                            settings.contains("ringDevice");
        if (!chosen) {
            startPlaying(_ringPlayer.get());
            co_return;
        }
        const std::string output = settings["outputDevice"].get<std::string>();
        const std::string ring = settings["ringDevice"].get<std::string>();
        Log::d("DesktopInboundCallManager: Configured output device: " + output +
               ", ring device: " + ring);
        const auto volume = settings.contains("ringVolume") && settings["ringVolume"].is_number()
                                ? settings["ringVolume"].get<double>()
                                : 0.8;
        if (output == ring) {
            if (auto device = uniqueDevice(devices, output)) {
                _ringPlayer->setDevice(*device);
                _ringPlayer->setVolume(volume * 100);
            } else {
                Log::d("DesktopInboundCallManager: Output device not found: " + output +
                       ", using default");
            }
            startPlaying(_ringPlayer.get());
            co_return;
        }
        if (auto device = uniqueDevice(devices, ring); device && _ringDevicePlayer) {
            _ringDevicePlayer->setDevice(*device);
            _ringDevicePlayer->setVolume(volume * 100);
            Log::d("DesktopInboundCallManager: ✅ Found ring device: " + device->description);
            startPlaying(_ringDevicePlayer.get());
        } else {
            Log::d("DesktopInboundCallManager: Ring device not found: " + ring + ", using default");
            Log::d(
                "DesktopInboundCallManager: Error details: no single device has that description");
            startPlaying(_ringPlayer.get());
        }
    } catch (const std::exception& error) {
        if (!token.alive())
            co_return;
        Log::d(
            std::string("DesktopInboundCallManager: Exception in _playRingtoneWithVennariKit: ") +
            error.what());
        runDetached(kitFallback());
        startPlaying(_ringPlayer.get());
    }
}

QCoro::Task<bool> DesktopInboundCallManager::waitForAudioDevicesReady() {
    const LifeToken token(_life);
    for (int check = 1; check <= kDeviceChecks; ++check) {
        const auto devices =
            _ringPlayer ? _ringPlayer->devices() : decltype(_ringPlayer->devices()){};
        if (devices.size() >= 2) {
            Log::d("DesktopInboundCallManager: Audio devices ready - " +
                   std::to_string(devices.size()) + " devices found");
            logDevices(devices);
            co_return true;
        }
        // A partial list is accepted once the usual wait is over.
        if (check > 16 && !devices.empty()) {
            Log::d("DesktopInboundCallManager: Audio devices available but limited - " +
                   std::to_string(devices.size()) + " devices found after " +
                   std::to_string(check * kDeviceCheckMs) + "ms");
            logDevices(devices);
            co_return true;
        }
        if (check == kDeviceChecks)
            break;
        co_await delay(*_deps.clock, std::chrono::milliseconds(kDeviceCheckMs));
        if (!token.alive())
            co_return false;
    }
    const auto count = _ringPlayer ? _ringPlayer->devices().size() : 0;
    Log::w("DesktopInboundCallManager: ⚠️ Audio devices not fully ready after " +
           std::to_string(kDeviceChecks * kDeviceCheckMs) + "ms, found " + std::to_string(count) +
           " devices");
    co_return false;
}

void DesktopInboundCallManager::startPlaying(InboundRingPlayer* player) {
    if (!player) {
        Log::d("DesktopInboundCallManager: Cannot start playing - player is null");
        return;
    }
    if (!_shouldRing) {
        Log::d(
            "DesktopInboundCallManager: startPlaying called but stop was already requested, "
            "aborting");
        return;
    }
    player->setLoop(true);
    if (auto error = player->open(Sound::ringtoneMedia(), true)) {
        Log::d("DesktopInboundCallManager: Failed to start ringtone playback: " + *error);
        runDetached(kitFallback());
        return;
    }
    Log::d("DesktopInboundCallManager: Ringtone playback started successfully on " +
           player->currentDevice());
}

QCoro::Task<> DesktopInboundCallManager::kitFallback() {
    const LifeToken token(_life);
    Log::d("DesktopInboundCallManager: Attempting VennariKit fallback playback");
    static const char* const kPaths[] = {"ringtone",
                                         "ringtone.mp3",
                                         "audio/ringtone.mp3",
                                         "audio/ringtone",
                                         "assets/audio/ringtone.mp3",
                                         "assets/audio/ringtone"};
    bool first = true;
    for (const char* path : kPaths) {
        if (!first) {
            co_await delay(*_deps.clock, std::chrono::milliseconds(100));
            if (!token.alive())
                co_return;
        }
        first = false;
        Log::d(std::string("DesktopInboundCallManager: Trying VennariKit path: ") + path);
        ToneReply reply;
        reply.errorCode = "NO_CHANNEL";
        if (_deps.kit)
            reply = co_await _deps.kit->playMp3(path);
        if (!token.alive())
            co_return;
        if (reply.ok) {
            Log::d(std::string("DesktopInboundCallManager: VennariKit MP3 succeeded with path: ") +
                   path);
            co_return;
        }
        Log::e(std::string("DesktopInboundCallManager: VennariKit failed with path ") + path +
               ": " + reply.errorText());
    }
    Log::d("DesktopInboundCallManager: All VennariKit fallback paths failed, giving up");
}

void DesktopInboundCallManager::playCallWaitingTone() {
    Log::d("DesktopInboundCallManager: Playing call waiting tone");
    try {
        initialize();
        if (!_ringPlayer) {
            Log::d("DesktopInboundCallManager: Failed to play call-waiting cue: no player");
        } else {
            _ringPlayer->setLoop(false);
            if (auto error = _ringPlayer->open(Sound::callWaitingMedia(), true))
                Log::d("DesktopInboundCallManager: Failed to play call-waiting cue: " + *error);
            else
                Log::d("DesktopInboundCallManager: Call-waiting cue playing on " +
                       _ringPlayer->currentDevice());
        }
    } catch (const std::exception& error) {
        Log::d(std::string("DesktopInboundCallManager: Exception playing call-waiting cue: ") +
               error.what());
    }
    // Not cancellable: only the waiting call's answer or end stops the repetition.
    const LifeToken token(_life);
    setTimeout(
        *_deps.clock,
        [this, token] {
            if (!token.alive())
                return;
            const auto stack = _deps.callStack();
            if (stack.size() > 1 && !stack.front().isConfirmed && !stack.front().isEnded &&
                _waitingCalls.count(stack.front().id))
                playCallWaitingTone();
            else
                ringLoneWaitingCall(stack);
        },
        kCallWaitingRepeatMs);
}

void DesktopInboundCallManager::stopRingtone() {
    _shouldRing = false;
    try {
        if (_ringPlayer)
            _ringPlayer->stop();
        if (_ringDevicePlayer)
            _ringDevicePlayer->stop();
    } catch (const std::exception& error) {
        Log::e(std::string("DesktopInboundCallManager: Exception stopping ringtone: ") +
               error.what());
    }
}

QCoro::Task<> DesktopInboundCallManager::bringWindowToFront() {
    auto* window = _deps.window;
    if (!window)
        co_return;
    const bool away = !window->isVisible() || window->isMinimised();
    if (!window->isMinimised())
        window->setAlwaysOnTop(true);
    window->show();
    if (!window->isMinimised())
        window->setAlwaysOnTop(true);
    window->focus();
    window->restore();
    window->setAlwaysOnTop(false);
    if (away && _deps.showCall) {
        Log::d(
            "DesktopInboundCallManager: the ringing call brought the window back: showing the "
            "call");
        _deps.showCall();
    }
}

}  // namespace vennari::sip
