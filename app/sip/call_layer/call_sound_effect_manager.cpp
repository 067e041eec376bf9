#include "app/sip/call_layer/call_sound_effect_manager.h"

#include <QLocale>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_logger.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/rtc_session/device_preference.h"
#include "app/sip/rtc_session/rtc_session.h"

namespace vennari::sip {

namespace {

using Json = nlohmann::ordered_json;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::optional<std::string> storedUserLocale() {
    try {
        const auto user = AppStorage::instance().getUser();
        if (user && user->userSettings && user->userSettings->locale)
            return *user->userSettings->locale;
    } catch (const std::exception& error) {
        Log::d(std::string("SoundEffectManager: could not read the stored user: ") + error.what());
    }
    return std::nullopt;
}

}  // namespace

std::string toString(RingLocale locale) {
    return locale == RingLocale::US ? "RingLocale.US" : "RingLocale.UK";
}

RingLocale ringLocaleFor(const std::string& locale) {
    for (const char* prefix : {"en_US", "en-US", "en_CA", "en-CA"})
        if (startsWith(locale, prefix))
            return RingLocale::US;
    return RingLocale::UK;
}

CallSoundEffectManager::CallSoundEffectManager(Dependencies dependencies)
    : _deps(std::move(dependencies)),
      _ring(_deps.channel ? *_deps.channel : _ownChannel),
      _fail(_deps.channel ? *_deps.channel : _ownChannel) {
    if (!_deps.callStack)
        _deps.callStack = [] { return std::vector<CallSnapshot>{}; };
    if (!_deps.audioSettings)
        _deps.audioSettings = readDevicePreference;
    if (!_deps.storedLocale)
        _deps.storedLocale = storedUserLocale;
    if (!_deps.platformLocale)
        _deps.platformLocale = [] { return QLocale::system().name().toStdString(); };
}

CallSoundEffectManager::~CallSoundEffectManager() {
    _life->exists = false;
}

void CallSoundEffectManager::callStateChanged(Call& call, const CallManagerState& state) {
    onCallState(snapshotOf(call), state);
}

void CallSoundEffectManager::onCallState(const CallSnapshot& call, const CallManagerState& state) {
    const std::optional<std::int64_t> code =
        state.cause ? std::optional<std::int64_t>(state.cause->status_code) : std::nullopt;
    Log::d("CallSoundEffectManager: " + toString(state.state) + " " +
           (code ? std::to_string(*code) : "null"));
    const auto s = state.state;
    if (!call.inbound) {
        if (s == CallStateEnum::PROGRESS && code == 180)
            runDetached(playRingtone());
        else if (s == CallStateEnum::FAILED || s == CallStateEnum::ENDED || code == 183)
            stopRingtone();
        else if (s == CallStateEnum::ACCEPTED || s == CallStateEnum::CONFIRMED)
            stopRingtone();
    }
    if (s == CallStateEnum::FAILED || (s == CallStateEnum::ENDED && call.isConfirmed)) {
        for (const auto& other : _deps.callStack()) {
            if (other.id != call.id && !other.isEnded) {
                Log::d("SoundEffectManager: Skipping error tone - another live call survives");
                return;
            }
        }
        playErrorTone(call.id);
    }
}

bool CallSoundEffectManager::tooSoon(const std::optional<MonotonicTime>& last) const {
    return last && _deps.clock->monotonic() - *last < kDebounce;
}

QCoro::Task<> CallSoundEffectManager::playRingtone() {
    if (tooSoon(_lastRingStartAt)) {
        Log::d("SoundEffectManager: Debouncing ringtone - too soon since last play");
        co_return;
    }
    const LifeToken token(_life);
    Log::d("SoundEffectManager: Playing local ringtone for outbound call");
    _lastRingStartAt = _deps.clock->monotonic();
    _ringing = true;
    Log::d("SoundEffectManager: About to call setOutputDevice()");
    co_await setOutputDevice();
    if (!token.alive())
        co_return;
    Log::d("SoundEffectManager: setOutputDevice() completed");
    if (!_ringing) {
        Log::d("SoundEffectManager: Stop requested during setOutputDevice(), aborting ring start");
        co_return;
    }
    const std::string locale = toString(getUserLocale());
    Log::d("SoundEffectManager: Starting ring playback with locale: " + locale);
    const ToneReply started = co_await _ring.startRing(locale);
    if (!token.alive())
        co_return;
    if (!started.ok) {
        // The plug-in's refusal ends this start; the next 180 after the debounce tries again.
        Log::d("SoundEffectManager: startRing failed: " + started.errorText());
        co_return;
    }
    Log::d("SoundEffectManager: RingPlayerUtil.startRing completed");
    if (!_ringing) {
        // The stop overtook the start at the plug-in; silence whatever the start began.
        Log::d("SoundEffectManager: Stop requested during startRing, stopping ghost ring");
        co_await _ring.stopRing();
    }
}

void CallSoundEffectManager::stopRingtone() {
    _ringing = false;
    Log::d("SoundEffectManager: Stopping local ringtone");
    // The channel call has copied what it needs before its first wait.
    runDetached(_ring.stopRing());
}

void CallSoundEffectManager::playErrorTone(const std::string& callId) {
    if (errorTonePlayed(callId) || tooSoon(_lastErrorToneAt))
        return;
    _lastErrorToneAt = _deps.clock->monotonic();
    _errorTonePlayed[callId] = true;
    runDetached(_fail.playErrorTone());
}

RingLocale CallSoundEffectManager::getUserLocale() const {
    const auto stored = _deps.storedLocale();
    Log::d("SoundEffectManager: userSettings Stored locale " + stored.value_or("null"));
    return ringLocaleFor(stored ? *stored : _deps.platformLocale());
}

QCoro::Task<> CallSoundEffectManager::setOutputDevice() {
    const LifeToken token(_life);
    try {
        const std::optional<std::string> text = co_await _deps.audioSettings();
        if (!token.alive() || !text || text->empty())
            co_return;
        const Json settings = Json::parse(*text);
        const auto it = settings.find("outputDevice");
        if (it == settings.end() || !it->is_string() || it->get<std::string>().empty())
            co_return;
        const std::string device = it->get<std::string>();
        const ToneReply reply = co_await _ring.setRingAudioOutput(device);
        if (!token.alive())
            co_return;
        if (!reply.ok)
            throw std::runtime_error(reply.errorText());
        Log::d("SoundEffectManager: Configured output=\"" + device + "\"");
    } catch (const std::exception& error) {
        if (token.alive())
            Log::d(std::string("SoundEffectManager: Failed to set output device: ") + error.what());
    }
}

}  // namespace vennari::sip
