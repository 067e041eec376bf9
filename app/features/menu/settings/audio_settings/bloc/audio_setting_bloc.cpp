#include "app/features/menu/settings/audio_settings/bloc/audio_setting_bloc.h"

#include <QFile>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <sstream>

#include "app/core/state/delay.h"
#include "app/features/menu/settings/audio_settings/data/audio_settings_prefs.h"
#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr double kTolerance = 0.01;

// Console only: the developers' trace that stays out of the log files.
void print(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string percent(double level) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", level * 100.0);
    return text;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string textOf(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> optionalText(const Json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

double levelOf(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_number() ? it->get<double>() : 0.8;
}

bool flagOf(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

template <class T>
const T& firstOf(const std::vector<T>& list, const char* what) {
    if (list.empty())
        throw std::runtime_error(std::string("no ") + what + " device");
    return list.front();
}

// The first output whose description equals `name` or contains it; a missing name matches none.
const OutputDeviceInfo* findOutput(const std::vector<OutputDeviceInfo>& list,
                                   const std::optional<std::string>& name, bool exact = false) {
    if (!name)
        return nullptr;
    for (const auto& d : list)
        if (d.description == *name || (!exact && d.description.find(*name) != std::string::npos))
            return &d;
    return nullptr;
}

const InputDeviceInfo* findInput(const std::vector<InputDeviceInfo>& list,
                                 const std::optional<std::string>& name, bool exact = false) {
    if (!name)
        return nullptr;
    for (const auto& d : list)
        if (d.label == *name || (!exact && d.label.find(*name) != std::string::npos))
            return &d;
    return nullptr;
}

std::string defaultsText(const std::string& title, const std::string& input,
                         const std::string& output, const std::string& ring) {
    return title + ": CURRENT DEFAULT DEVICE -> \n  Input  = \"" + input + "\"\n  Output = \"" +
           output + "\"\n  Ring   = \"" + ring + "\"";
}

void logCurrentDefaults(const std::string& title, const AudioSettingLoaded& s) {
    Log::d(defaultsText(title, s.inputDevice.label, s.outputDevice.description,
                        s.ringDevice.description));
}

void logDefaultDevice(const std::string& title, const std::string& input, const std::string& output,
                      const std::string& ring) {
    Log::d(title + "\n  Input  = \"" + input + "\"\n  Output = \"" + output + "\"\n  Ring   = \"" +
           ring + "\"");
}

std::string fileUri(const std::string& path) {
    if (path.empty())
        return {};
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

std::string pathOfUri(const std::string& uri) {
    const QUrl url(QString::fromStdString(uri));
    return url.isLocalFile() ? url.toLocalFile().toStdString() : uri;
}

}  // namespace

bool looksLikeBluetoothDevice(const std::string& name) {
    const std::string n = lowerCase(name);
    for (const char* mark : {"bluetooth", "hands-free", "handsfree", "airpod", "le audio",
                             "le-audio", "wh-", "wf-", "jabra", "tws", "buds"})
        if (n.find(mark) != std::string::npos)
            return true;
    return false;
}

AudioSettingBloc::AudioSettingBloc(Dependencies dependencies)
    : Bloc("AudioSettingBloc", AudioSettingState::initial()), _deps(std::move(dependencies)) {
    on(&AudioSettingBloc::onSetDefaults);
    on(&AudioSettingBloc::onInitialize);
    on(&AudioSettingBloc::onRefresh);
    on(&AudioSettingBloc::onConfirm);
    on(&AudioSettingBloc::onOutputUi);
    on(&AudioSettingBloc::onInputUi);
    on(&AudioSettingBloc::onOutputDevice);
    on(&AudioSettingBloc::onInputDevice);
    on(&AudioSettingBloc::onRingDevice);
    on(&AudioSettingBloc::onOutputVolume);
    on(&AudioSettingBloc::onInputVolume);
    on(&AudioSettingBloc::onRingVolume);
    on(&AudioSettingBloc::onPairSwitch);
    on(&AudioSettingBloc::onReset);
    on(&AudioSettingBloc::onSetNew);
    on(&AudioSettingBloc::onTestRingtone);
    on(&AudioSettingBloc::onStopRingtone);
    on(&AudioSettingBloc::onStartMicTest);
    on(&AudioSettingBloc::onStopMicRecording);
    on(&AudioSettingBloc::onStartMicPlayback);
    on(&AudioSettingBloc::onStopMicPlayback);
    _deps.endpoints->watchSystemVolume([this](double level) {
        add(UpdateOutputVolumeEvent{level, true});
    });
    listenOutputDeviceChange();
}

AudioSettingBloc::~AudioSettingBloc() {
    close();
}

void AudioSettingBloc::close() {
    if (isClosed())
        return;
    if (_deps.recorder && _deps.recorder->isRecording()) {
        auto stopping = _deps.recorder->stop();
        (void)stopping;
    }
    _deps.endpoints->watchSystemVolume(nullptr);
    cancelTimer(_ringTestTimer);
    releaseRingTestPlayer();
    releasePlaybackPlayer();
    cancelTimer(_recordingTimer);
    cancelTimer(_debounceTimer);
    cancelTimer(_graceTimer);
    cancelTimer(_repairTimer);
    _lastDecidedOutput.reset();
    _correctionPending = false;
    _deps.endpoints->watchOutputs(nullptr);
    Bloc::close();
}

void AudioSettingBloc::cancelTimer(Clock::TimerId& id) {
    if (id)
        _deps.clock->cancelTimer(id);
    id = 0;
}

const AudioSettingLoaded* AudioSettingBloc::loaded() const {
    return state().isLoaded() ? &state().loaded : nullptr;
}

void AudioSettingBloc::toast(const std::string& text) {
    if (_deps.toast)
        _deps.toast(text);
}

std::vector<OutputDeviceInfo> AudioSettingBloc::systemFirstOutputs(
    std::vector<OutputDeviceInfo> raw) {
    auto list = filterOutputs(raw);
    putSystemFirst(list, _deps.endpoints->systemOutputName());
    return list;
}

std::vector<InputDeviceInfo> AudioSettingBloc::systemFirstInputs(std::vector<InputDeviceInfo> raw) {
    auto list = filterInputs(raw);
    putSystemFirst(list, _deps.endpoints->systemInputId());
    return list;
}

// ---------------------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------------------

Json AudioSettingBloc::settingsMapFromLoaded(const AudioSettingLoaded& s) const {
    Json map = Json::object();
    map["ringDevice"] = s.ringDevice.description;
    map["outputDevice"] = s.outputDevice.description;
    map["outputDeviceId"] = s.outputDevice.name;
    map["inputDevice"] = s.inputDevice.label;
    map["inputVolume"] = s.inputVolume;
    map["outputVolume"] = s.outputVolume;
    map["ringVolume"] = s.ringVolume;
    map["isBluetooth"] = false;
    map["useSeparateRingDevice"] = s.useSeparateRingDevice;
    map["previousInputDevice"] = s.inputDevice.label;
    map["previousOutputDevice"] = s.outputDevice.description;
    return map;
}

void AudioSettingBloc::persist(const std::function<void(Json&)>& change) {
    const Json fresh = loaded() ? settingsMapFromLoaded(*loaded()) : Json::object();
    _deps.prefs->update(change, fresh);
}

void AudioSettingBloc::bootstrapSettingsIfMissing(const InputDeviceInfo& input,
                                                  const OutputDeviceInfo& output,
                                                  const OutputDeviceInfo& ring) {
    Json map = Json::object();
    map["ringDevice"] = ring.description;
    map["outputDevice"] = output.description;
    map["outputDeviceId"] = output.name;
    map["inputDevice"] = input.label;
    map["inputVolume"] = 0.8;
    map["outputVolume"] = 0.8;
    map["ringVolume"] = 0.8;
    map["isBluetooth"] = false;
    map["useSeparateRingDevice"] = false;
    map["previousInputDevice"] = input.label;
    map["previousOutputDevice"] = output.description;
    if (_deps.prefs->createIfMissing(std::move(map)))
        Log::d("AudioSettingBloc: bootstrapped audio settings prefs (no prior saved settings)");
}

// ---------------------------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------------------------

QCoro::Task<std::vector<InputDeviceInfo>> AudioSettingBloc::waitForInputDevices() {
    auto token = lifeToken();
    co_await delay(*_deps.clock, 1200ms);
    std::vector<InputDeviceInfo> previous;
    int stable = 0;
    for (int poll = 0; poll < 40 && token.alive(); ++poll) {
        std::vector<InputDeviceInfo> list;
        try {
            list = co_await _deps.endpoints->inputDevices();
        } catch (const std::exception& e) {
            Log::d(std::string("_waitForInputDevices error: ") + e.what());
        }
        if (!token.alive())
            co_return {};
        if (!list.empty()) {
            bool same = !previous.empty() && previous.size() == list.size();
            for (size_t i = 0; same && i < previous.size(); ++i)
                same = std::any_of(list.begin(), list.end(), [&](const InputDeviceInfo& d) {
                    return d.id == previous[i].id;
                });
            stable = same ? stable + 1 : 0;
            if (stable >= 2)
                co_return list;
            previous = list;
        }
        co_await delay(*_deps.clock, 150ms);
    }
    co_return previous;
}

QCoro::Task<std::string> AudioSettingBloc::getWebRTCDeviceId(std::string name, std::string kind) {
    try {
        const auto all = co_await _deps.calls->webRtcDevices();
        std::vector<WebRtcDeviceEntry> kept;
        for (const auto& e : all)
            if (e.kind == kind)
                kept.push_back(e);
        for (const auto& e : kept)
            if (e.label == name)
                co_return e.deviceId;
        const std::string id = findWebRtcDeviceId(kept, name, kind);
        if (!id.empty()) {
            for (const auto& e : kept)
                if (e.deviceId == id)
                    print("Found partial match for " + name + ": " + e.label + " -> " + id);
            co_return id;
        }
        std::string available;
        for (const auto& e : kept)
            available += (available.empty() ? "" : ", ") + e.label + " (" + e.deviceId + ")";
        print("No WebRTC device found for: " + name + " (kind: " + kind + ")");
        print("Available devices: " + available);
    } catch (const std::exception& e) {
        print("Error getting WebRTC device ID for " + name + ": " + e.what());
    }
    co_return std::string();
}

QCoro::Task<> AudioSettingBloc::setWebRTCAudioOutput(std::string description) {
    try {
        const std::string id = co_await getWebRTCDeviceId(description, "audiooutput");
        if (id.empty()) {
            print("Skipping WebRTC output device selection - device not found: " + description);
            co_return;
        }
        co_await _deps.calls->selectWebRtcOutput(id);
        print("Successfully set WebRTC output device: " + description + " -> " + id);
    } catch (const std::exception& e) {
        print(std::string("Error setting WebRTC audio output device: ") + e.what());
    }
}

QCoro::Task<> AudioSettingBloc::setWebRTCAudioInput(std::string label) {
    try {
        const std::string id = co_await getWebRTCDeviceId(label, "audioinput");
        if (id.empty()) {
            print("Skipping WebRTC input device selection - device not found: " + label);
            co_return;
        }
        co_await _deps.calls->selectWebRtcInput(id);
        print("Successfully set WebRTC input device: " + label + " -> " + id);
    } catch (const std::exception& e) {
        print(std::string("Error setting WebRTC audio input device: ") + e.what());
    }
}

QCoro::Task<> AudioSettingBloc::applyDevices(InputDeviceInfo input, OutputDeviceInfo output) {
    auto token = lifeToken();
    co_await setWebRTCAudioInput(input.label);
    if (!token.alive())
        co_return;
    co_await setWebRTCAudioOutput(output.description);
    if (!token.alive())
        co_return;
    auto dtmf = _deps.calls->setDtmfOutputDevice(output.description);
    auto ring = _deps.calls->setRingAudioOutput(output.description);
    co_await std::move(dtmf);
    co_await std::move(ring);
}

// ---------------------------------------------------------------------------------------------
// Loading, refresh, confirm
// ---------------------------------------------------------------------------------------------

QCoro::Task<> AudioSettingBloc::onSetDefaults(SetDefaultAudioSettingsEvent, Emit emit) {
    try {
        if (_deps.prefs->getUserDevicePreference())
            co_return;
        const auto raw = co_await waitForInputDevices();
        if (emit.isDone())
            co_return;
        Log::d(buildInputDeviceListLog(
            "AudioSettingBloc: _onSetDefaultAudioSettingsEvent -> SYSTEM INPUT DEVICES", raw));
        const auto inputs = systemFirstInputs(raw);
        Log::d(buildInputDeviceListLog(
            "AudioSettingBloc: _onSetDefaultAudioSettingsEvent -> FILTERED INPUT DEVICES", inputs));
        co_await delay(*_deps.clock, 500ms);
        if (emit.isDone())
            co_return;
        const auto rawOutputs = _deps.endpoints->outputDevices();
        Log::d(buildOutputDeviceListLog(
            "AudioSettingBloc: _onSetDefaultAudioSettingsEvent: -> SYSTEM OUTPUT DEVICES",
            rawOutputs));
        _loadedOutputs = systemFirstOutputs(rawOutputs);
        Log::d(buildOutputDeviceListLog(
            "AudioSettingBloc: _onSetDefaultAudioSettingsEvent -> FILTERED OUTPUT DEVICES",
            _loadedOutputs));
        _loadedRings = _loadedOutputs;
        const OutputDeviceInfo output = firstOf(_loadedOutputs, "output");
        const InputDeviceInfo input = firstOf(inputs, "input");
        const OutputDeviceInfo ring = firstOf(_loadedRings, "ring");
        logDefaultDevice(
            "AudioSettingBloc: _onSetDefaultAudioSettingsEvent -> FIRST LAUNCH DEFAULTS",
            input.label, output.description, ring.description);
        co_await applyDevices(input, output);
        if (emit.isDone())
            co_return;
        Json map = Json::object();
        map["ringDevice"] = ring.description;
        map["outputDevice"] = output.description;
        map["inputDevice"] = input.label;
        map["inputVolume"] = 0.8;
        map["previousInputDevice"] = input.label;
        map["previousOutputDevice"] = output.description;
        map["outputVolume"] = 0.8;
        map["ringVolume"] = 0.8;
        map["isBluetooth"] = false;
        map["useSeparateRingDevice"] = false;
        // The load that runs beside this one may have stored first: its record stays.
        if (_deps.prefs->createIfMissing(std::move(map)))
            print(
                "AudioSettingBloc: SetDefaultAudioSettingsEvent: ✅ Saved enhanced system default");
    } catch (...) {
        emit(AudioSettingState::error("Error initializing audio settings: " +
                                      describe(std::current_exception())));
    }
}

QCoro::Task<> AudioSettingBloc::onInitialize(InitializeAudioSettingsEvent event, Emit emit) {
    emit(AudioSettingState::loading());
    try {
        co_await fetchAvailableDevices(event, emit);
    } catch (...) {
        emit(AudioSettingState::error("Error initializing audio settings: " +
                                      describe(std::current_exception())));
    }
}

QCoro::Task<> AudioSettingBloc::fetchAvailableDevices(InitializeAudioSettingsEvent event,
                                                      Emit emit) {
    try {
        co_await delay(*_deps.clock, 300ms);
        if (emit.isDone())
            co_return;
        const auto raw = co_await waitForInputDevices();
        if (emit.isDone())
            co_return;
        Log::d(buildInputDeviceListLog("AudioSettingBloc: inputDevices", raw));
        _inputs = systemFirstInputs(raw);
        Log::d(buildInputDeviceListLog("AudioSettingBloc: filteredInputDevices", _inputs));
        const auto taken = _deps.endpoints->outputDevices();
        co_await delay(*_deps.clock, 500ms);
        if (emit.isDone())
            co_return;
        const auto outputs = taken.empty() ? _liveOutputs : _deps.endpoints->outputDevices();
        _loadedOutputs = taken.empty() ? outputs : systemFirstOutputs(outputs);
        Log::d(buildOutputDeviceListLog("AudioSettingBloc:", _loadedOutputs));
        _loadedRings = _loadedOutputs;
        co_await loadWithDevices(_inputs, _loadedOutputs, _loadedRings, event.isCallActive,
                                 event.isUserLaunch, emit);
    } catch (...) {
        const std::string error = describe(std::current_exception());
        print("Error fetching audio devices: " + error);
        emit(AudioSettingState::error("Failed to load audio devices: " + error));
    }
}

QCoro::Task<> AudioSettingBloc::loadWithDevices(std::vector<InputDeviceInfo> I,
                                                std::vector<OutputDeviceInfo> O,
                                                std::vector<OutputDeviceInfo> R, bool isCallActive,
                                                bool userLaunch, Emit emit) {
    const char* loader =
        userLaunch ? "_loadAudioSettingsWithDevices" : "_loadAudioSettingsWithNewDefaultDevices";
    try {
        AudioSettingLoaded next;
        const auto stored = _deps.prefs->record();
        if (!stored) {
            const auto& input = firstOf(I, "input");
            const auto& output = firstOf(O, "output");
            const auto& ring = firstOf(R, "ring");
            bootstrapSettingsIfMissing(input, output, ring);
            next.inputDevice = input;
            next.outputDevice = output;
            next.ringDevice = ring;
        } else {
            const Json& s = *stored;
            next.inputVolume = levelOf(s, "inputVolume");
            next.outputVolume = levelOf(s, "outputVolume");
            next.ringVolume = levelOf(s, "ringVolume");
            next.useSeparateRingDevice = flagOf(s, "useSeparateRingDevice");
            const bool isBluetooth = flagOf(s, "isBluetooth");
            const auto ringName = optionalText(s, "ringDevice");
            const auto outputName = optionalText(s, "outputDevice");
            const auto inputName = optionalText(s, "inputDevice");
            const OutputDeviceInfo *ring = nullptr, *output = nullptr;
            const InputDeviceInfo* input = nullptr;
            if (userLaunch) {
                if (!ringName || !outputName || !inputName)
                    throw std::runtime_error("the stored audio settings name no device");
                ring = findOutput(R, ringName);
                output = findOutput(O, outputName);
                input = findInput(I, inputName);
                Log::d(std::string("AudioSettingBloc: Launch Source -> USER triggered: ring=") +
                       (ring ? ring->description : "-") +
                       ", output=" + (output ? output->description : "-") +
                       ", input=" + (input ? input->label : "-"));
            } else {
                const auto preferredOutput = optionalText(s, "userPreferredOutputDevice");
                const auto preferredInput = optionalText(s, "userPreferredInputDevice");
                const auto* storedInput = findInput(I, inputName, true);
                const auto* storedOutput = findOutput(O, outputName, true);
                if (!preferredOutput || preferredOutput->empty() || !preferredInput ||
                    preferredInput->empty() || storedInput || storedOutput) {
                    const bool onSystem = !I.empty() && !O.empty() && inputName &&
                                          *inputName == I.front().label && outputName &&
                                          *outputName == O.front().description;
                    if (onSystem) {
                        const bool systemPreferred = storedOutput &&
                                                     lowerCase(storedOutput->description) ==
                                                         lowerCase(O.front().description) &&
                                                     lowerCase(storedOutput->description) ==
                                                         lowerCase(preferredOutput.value_or(""));
                        const auto prevInput = optionalText(s, "previousInput");
                        const auto prevOutput = optionalText(s, "previousOutput");
                        const auto prevRing = optionalText(s, "previousRing");
                        if (systemPreferred || !prevInput || !prevOutput || !prevRing) {
                            ring = &firstOf(R, "ring");
                            output = &firstOf(O, "output");
                            input = &firstOf(I, "input");
                        } else {
                            input = findInput(I, prevInput, true);
                            output = findOutput(O, prevOutput, true);
                            ring = findOutput(R, prevRing, true);
                        }
                    } else {
                        ring = findOutput(R, ringName);
                        output = findOutput(O, outputName);
                        input = findInput(I, inputName);
                    }
                } else {
                    output = findOutput(O, preferredOutput, true);
                    input = findInput(I, preferredInput, true);
                    const auto preferredRing = optionalText(s, "userPreferredRingDevice");
                    if (preferredRing && !preferredRing->empty())
                        ring = findOutput(R, preferredRing, true);
                }
                Log::d(std::string("AudioSettingBloc: Launch Source: APP auto-launch (may be "
                                   "restoring previously connected device): previous input=") +
                       inputName.value_or("-") + ", output=" + outputName.value_or("-") +
                       ", ring=" + ringName.value_or("-"));
            }
            next.ringDevice = ring ? *ring : firstOf(R, "ring");
            next.outputDevice = output ? *output : firstOf(O, "output");
            next.inputDevice = input ? *input : firstOf(I, "input");
            // The loaders store on the record as read: volumes and flags stay as they were.
            Json record = s;
            record["ringDevice"] = next.ringDevice.description;
            record["outputDevice"] = next.outputDevice.description;
            record["outputDeviceId"] = next.outputDevice.name;
            record["inputDevice"] = next.inputDevice.label;
            record["inputVolume"] = next.inputVolume;
            record["outputVolume"] = next.outputVolume;
            record["ringVolume"] = next.ringVolume;
            record["isBluetooth"] = isBluetooth;
            record["useSeparateRingDevice"] = next.useSeparateRingDevice;
            const std::string ringText = next.ringDevice.description;
            const std::string outputText = next.outputDevice.description;
            const std::string inputText = next.inputDevice.label;
            const std::string outputId = next.outputDevice.name;
            const double inV = next.inputVolume, outV = next.outputVolume, ringV = next.ringVolume;
            const bool separate = next.useSeparateRingDevice;
            // Written onto the record as it is now, not as it was read: a choice stored while
            // the microphones were being listed stays.
            _deps.prefs->update(
                [&](Json& r) {
                    r["ringDevice"] = ringText;
                    r["outputDevice"] = outputText;
                    r["outputDeviceId"] = outputId;
                    r["inputDevice"] = inputText;
                    r["inputVolume"] = inV;
                    r["outputVolume"] = outV;
                    r["ringVolume"] = ringV;
                    r["isBluetooth"] = isBluetooth;
                    r["useSeparateRingDevice"] = separate;
                },
                record);
            logDefaultDevice(std::string("AudioSettingBloc: ") + loader + " -> NEW DEVICES",
                             inputText, outputText, ringText);
        }
        if (!isCallActive) {
            co_await applyDevices(next.inputDevice, next.outputDevice);
            if (emit.isDone())
                co_return;
        }
        next.availableInputDevices = I;
        next.availableOutputDevices = O;
        next.availableRingDevices = R;
        emit(AudioSettingState::of(std::move(next)));
    } catch (...) {
        const std::string error = describe(std::current_exception());
        print("Error loading audio settings: " + error);
        if (emit.isDone())
            co_return;
        AudioSettingLoaded fallback;
        fallback.ringDevice = firstOf(R, "ring");
        fallback.outputDevice = firstOf(O, "output");
        fallback.inputDevice = firstOf(I, "input");
        fallback.availableInputDevices = I;
        fallback.availableOutputDevices = O;
        fallback.availableRingDevices = R;
        fallback.errorMessage = "Using default settings due to error: " + error;
        emit(AudioSettingState::of(fallback));
        bootstrapSettingsIfMissing(fallback.inputDevice, fallback.outputDevice,
                                   fallback.ringDevice);
        logDefaultDevice(std::string("AudioSettingBloc: ") + loader +
                             ": Fallback triggered (catch exception) -> AudioSettings "
                             "initialized via recovery path",
                         fallback.inputDevice.label, fallback.outputDevice.description,
                         fallback.ringDevice.description);
    }
}

QCoro::Task<> AudioSettingBloc::onRefresh(RefreshAudioDevicesEvent, Emit emit) {
    if (!loaded())
        co_return;
    try {
        const auto raw = co_await waitForInputDevices();
        if (emit.isDone() || !loaded())
            co_return;
        Log::d(buildInputDeviceListLog(
            "AudioSettingBloc: _onRefreshAudioDevicesEvent-> SYSTEM INPUT DEVICES", raw));
        const auto inputs = systemFirstInputs(raw);
        Log::d(buildInputDeviceListLog(
            "AudioSettingBloc: _onRefreshAudioDevicesEvent -> FILTERED INPUT DEVICES", inputs));
        Log::d(buildOutputDeviceListLog(
            "AudioSettingBloc: _onRefreshAudioDevicesEvent -> FILTERED OUTPUT DEVICES",
            _liveOutputs));
        const AudioSettingLoaded s = *loaded();
        const std::string ringName = lowerCase(s.ringDevice.name);
        const bool ringPresent =
            std::any_of(_liveOutputs.begin(), _liveOutputs.end(),
                        [&](const OutputDeviceInfo& d) { return lowerCase(d.name) == ringName; });
        const Json record = _deps.prefs->record().value_or(settingsMapFromLoaded(s));
        OutputDeviceInfo ring = s.ringDevice;
        if (!ringPresent && !_liveOutputs.empty()) {
            ring = _liveOutputs.front();
            Log::d("AudioSettingBloc: ring device \"" + s.ringDevice.description +
                   "\" is no longer available, ringing falls back to \"" + ring.description + "\"");
        } else if (const auto* preferred =
                       findOutput(_liveOutputs, textOf(record, "userPreferredRingDevice"), true)) {
            ring = *preferred;
        }
        const bool separate = ring.description != s.outputDevice.description;
        persist([&](Json& r) {
            r["ringDevice"] = ring.description;
            r["useSeparateRingDevice"] = separate;
        });
        co_await _deps.calls->setRingAudioOutput(ring.description);
        if (emit.isDone() || !loaded())
            co_return;
        AudioSettingLoaded next = loaded()->copy();
        next.availableInputDevices = inputs;
        next.availableOutputDevices = _liveOutputs;
        next.availableRingDevices = _liveOutputs;
        next.ringDevice = ring;
        next.useSeparateRingDevice = separate;
        emit(AudioSettingState::of(std::move(next)));
    } catch (...) {
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(loaded()->copy("Failed to refresh audio devices: " +
                                                      describe(std::current_exception()))));
    }
}

QCoro::Task<> AudioSettingBloc::onConfirm(ConfirmAudioDevicesEvent, Emit emit) {
    if (!loaded())
        co_return;
    const AudioSettingLoaded s = *loaded();
    try {
        co_await applyDevices(s.inputDevice, s.outputDevice);
        if (emit.isDone())
            co_return;
        persist([&](Json& r) {
            r["inputDevice"] = s.inputDevice.label;
            r["userPreferredInputDevice"] = s.inputDevice.label;
            r["outputDevice"] = s.outputDevice.description;
            r["ringDevice"] = s.outputDevice.description;
            r["userPreferredOutputDevice"] = s.outputDevice.description;
            r["userPreferredRingDevice"] = s.outputDevice.description;
        });
        logDefaultDevice("AudioSettingBloc: _onConfirmAudioDevicesEvent -> CONFIRMED",
                         s.inputDevice.label, s.outputDevice.description,
                         s.outputDevice.description);
        toast("Your preferred audio devices have been successfully saved and are ready to use.");
        if (!loaded())
            co_return;
        AudioSettingLoaded next = loaded()->copy();
        next.inputDevice = s.inputDevice;
        next.outputDevice = s.outputDevice;
        next.ringDevice = s.outputDevice;
        emit(AudioSettingState::of(std::move(next)));
    } catch (...) {
        print("AudioSettingBloc: confirm failed: " + describe(std::current_exception()));
    }
}

void AudioSettingBloc::onOutputUi(UpdateOutputDeviceUIEvent event, Emit emit) {
    if (!loaded())
        return;
    logCurrentDefaults("AudioSettingBloc: _onUpdateOutputDeviceUI ->", *loaded());
    AudioSettingLoaded next = loaded()->copy();
    next.outputDevice = event.device;
    emit(AudioSettingState::of(std::move(next)));
}

void AudioSettingBloc::onInputUi(UpdateInputDeviceUIEvent event, Emit emit) {
    if (!loaded())
        return;
    logCurrentDefaults("AudioSettingBloc: _onUpdateInputDeviceUI ->", *loaded());
    AudioSettingLoaded next = loaded()->copy();
    next.inputDevice = event.device;
    emit(AudioSettingState::of(std::move(next)));
}

// ---------------------------------------------------------------------------------------------
// Volumes
// ---------------------------------------------------------------------------------------------

std::optional<bool> AudioSettingBloc::microphoneAvailable() const {
    switch (state().kind) {
        case AudioSettingState::Kind::loaded:
            return !state().loaded.availableInputDevices.empty();
        case AudioSettingState::Kind::error:
            return !_inputs.empty();
        default:
            return std::nullopt;
    }
}

bool AudioSettingBloc::isOutputVolumeGuardActive() const {
    return _volumeGuardDeadline && _deps.clock->monotonic() < *_volumeGuardDeadline;
}

void AudioSettingBloc::armOutputVolumeGuard(const std::string& reason) {
    _volumeGuardDeadline = _deps.clock->monotonic() + kVolumeGuard;
    Log::d("AudioSettingBloc: output-volume guard armed for 6s (" + reason + ")");
}

void AudioSettingBloc::reapplyStoredOutputVolume(const std::string& reason, double stored) {
    try {
        const auto system = _deps.endpoints->systemVolume();
        if (system && std::abs(*system - stored) < kTolerance)
            return;
        Log::d("AudioSettingBloc: re-applying stored output volume " + percent(stored) + "% (" +
               reason + "; system reported " + (system ? percent(*system) + "%" : "n/a") + ")");
        _deps.endpoints->setSystemVolume(stored);
    } catch (const std::exception& e) {
        Log::d("AudioSettingBloc: re-applying the output volume failed (" + reason +
               "): " + e.what());
    }
}

QCoro::Task<> AudioSettingBloc::onOutputVolume(UpdateOutputVolumeEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const double v = event.volume;
    const double s = loaded()->outputVolume;
    const std::string mixer = event.fromMixer ? "true" : "false";
    if (std::abs(v - s) < kTolerance) {
        print("AudioSettingBloc: ⏭️ Volume already set to " + percent(v) +
              "%, skipping redundant call (fromMixer: " + mixer + ")");
        co_return;
    }
    if (event.fromMixer && isOutputVolumeGuardActive()) {
        Log::d("AudioSettingBloc: system mixer level " + percent(v) +
               "% ignored during the device-change window; the stored " + percent(s) +
               "% stays and is re-asserted");
        reapplyStoredOutputVolume("mixer event during device change", s);
        co_return;
    }
    try {
        print("AudioSettingBloc: Setting output volume to: " + percent(v) +
              "% (fromMixer: " + mixer + ")");
        AudioSettingLoaded next = loaded()->copy();
        next.outputVolume = v;
        emit(AudioSettingState::of(std::move(next)));
        auto token = lifeToken();
        co_await _deps.calls->setCallOutputVolume(v);
        if (!token.alive())
            co_return;
        persist([v](Json& r) { r["outputVolume"] = v; });
        print("AudioSettingBloc: 📝 State updated with volume: " + percent(v) + "%");
        if (!event.fromMixer)
            _deps.endpoints->setSystemVolume(v);
    } catch (const std::exception& e) {
        print(std::string("AudioSettingBloc: ❌ Error in _onUpdateOutputVolume: ") + e.what());
    }
}

QCoro::Task<> AudioSettingBloc::onInputVolume(UpdateInputVolumeEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const double v = event.volume;
    if (std::abs(v - loaded()->inputVolume) < kTolerance) {
        print("AudioSettingBloc: ⏭️ Input volume already set to " + percent(v) +
              "%, skipping redundant call");
        co_return;
    }
    print("AudioSettingBloc: Setting input volume to: " + percent(v) + "%");
    AudioSettingLoaded next = loaded()->copy();
    next.inputVolume = v;
    emit(AudioSettingState::of(next));
    try {
        auto token = lifeToken();
        if (_deps.calls->hasActiveCalls()) {
            co_await _deps.calls->setCallInputVolume(v);
            print("AudioSettingBloc: ✅ Set WebRTC input volume during call: " + percent(v) + "%");
        } else {
            co_await _deps.calls->setAppInputVolume(v);
            print("AudioSettingBloc: ✅ Set Windows microphone endpoint volume: " + percent(v) +
                  "%");
        }
        if (!token.alive())
            co_return;
        persist([v](Json& r) { r["inputVolume"] = v; });
    } catch (const std::exception& e) {
        print(std::string("AudioSettingBloc: ❌ Error setting input volume: ") + e.what());
        if (!emit.isDone() && loaded()) {
            AudioSettingLoaded again = loaded()->copy();
            again.inputVolume = v;
            emit(AudioSettingState::of(std::move(again)));
        }
    }
}

void AudioSettingBloc::onRingVolume(UpdateRingVolumeEvent event, Emit emit) {
    if (!loaded())
        return;
    try {
        AudioSettingLoaded next = loaded()->copy();
        next.ringVolume = event.volume;
        emit(AudioSettingState::of(next));
        const double v = event.volume;
        persist([v](Json& r) { r["ringVolume"] = v; });
        if (event.playPreview)
            add(TestRingtoneEvent{loaded()->ringDevice});
    } catch (const std::exception& e) {
        emit(AudioSettingState::of(
            loaded()->copy(std::string("Failed to set ring volume: ") + e.what())));
    }
}

// ---------------------------------------------------------------------------------------------
// Device choices and switching
// ---------------------------------------------------------------------------------------------

QCoro::Task<> AudioSettingBloc::onOutputDevice(UpdateOutputDeviceEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const OutputDeviceInfo d = event.device;
    try {
        _displacedDeviceName.clear();
        _lastDecidedOutput.reset();
        const AudioSettingLoaded before = *loaded();
        AudioSettingLoaded next = before.copy();
        next.outputDevice = d;
        emit(AudioSettingState::of(next));
        const std::string reason = "user selected output " + quoted(d.description);
        armOutputVolumeGuard(reason);
        auto token = lifeToken();
        if (event.isCallActive) {
            setInputFromOutput(d, true);
        } else {
            co_await setWebRTCAudioOutput(d.description);
            if (!token.alive() || !loaded())
                co_return;
            reapplyStoredOutputVolume(reason, loaded()->outputVolume);
        }
        auto dtmf = _deps.calls->setDtmfOutputDevice(d.description);
        auto ring = _deps.calls->setRingAudioOutput(d.description);
        co_await std::move(dtmf);
        co_await std::move(ring);
        if (!token.alive())
            co_return;
        print("AudioSettingBloc: Also saving device ID: " + d.name);
        persist([&](Json& r) {
            r["outputDevice"] = d.description;
            r["outputDeviceId"] = d.name;
            r["userPreferredOutputDevice"] = d.description;
        });
        _deps.prefs->markFirstRunBannerSeen();
        if (event.showToast)
            toast("Your preferred device has been saved successfully.");
        logCurrentDefaults("AudioSettingBloc: _onUpdateOutputDevice ->", before);
    } catch (const std::exception& e) {
        print(std::string("AudioSettingBloc: output device choice failed: ") + e.what());
    }
}

QCoro::Task<> AudioSettingBloc::onInputDevice(UpdateInputDeviceEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const InputDeviceInfo m = event.device;
    try {
        _displacedDeviceName.clear();
        _lastDecidedOutput.reset();
        const AudioSettingLoaded before = *loaded();
        AudioSettingLoaded next = before.copy();
        next.inputDevice = m;
        emit(AudioSettingState::of(next));
        auto token = lifeToken();
        if (event.isCallActive)
            setOutputFromInput(m, true);
        else
            co_await setWebRTCAudioInput(m.label);
        if (!token.alive())
            co_return;
        persist([&](Json& r) {
            r["inputDevice"] = m.label;
            r["userPreferredInputDevice"] = m.label;
        });
        _deps.prefs->markFirstRunBannerSeen();
        if (event.showToast)
            toast("Your preferred device has been saved successfully.");
        logCurrentDefaults("AudioSettingBloc: _onUpdateInputDevice ->", before);
    } catch (const std::exception& e) {
        print(std::string("AudioSettingBloc: ❌ Failed to set input device: ") + e.what());
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(
                loaded()->copy(std::string("Failed to set input device: ") + e.what())));
    }
}

void AudioSettingBloc::onRingDevice(UpdateRingDeviceEvent event, Emit emit) {
    if (!loaded())
        return;
    const OutputDeviceInfo r = event.device;
    try {
        const AudioSettingLoaded before = *loaded();
        const bool separate = !(r == before.outputDevice);
        AudioSettingLoaded next = before.copy();
        next.ringDevice = r;
        next.useSeparateRingDevice = separate;
        emit(AudioSettingState::of(next));
        persist([&](Json& map) {
            map["ringDevice"] = r.description;
            map["userPreferredRingDevice"] = r.description;
            map["useSeparateRingDevice"] = separate;
        });
        toast("Your preferred device has been saved successfully.");
        logCurrentDefaults("AudioSettingBloc: _onUpdateRingDevice ->", before);
    } catch (const std::exception& e) {
        emit(AudioSettingState::of(
            loaded()->copy(std::string("Failed to set ring device: ") + e.what())));
    }
}

void AudioSettingBloc::setInputFromOutput(const OutputDeviceInfo& o, bool isCallActive) {
    if (!loaded())
        return;
    const AudioSettingLoaded s = *loaded();
    try {
        const auto& outputs = s.availableOutputDevices;
        const bool isSystem = !outputs.empty() && outputs.front() == o;
        InputDeviceInfo input = firstOf(s.availableInputDevices, "input");
        if (!isSystem) {
            for (const auto& m : s.availableInputDevices) {
                const bool match = isMatchingDevice(m.label, o.description);
                Log::d("AudioSettingBloc: setInputFromOutput → Input=" + m.label +
                       ", Output=" + o.description + ", match=" + (match ? "true" : "false"));
                if (match) {
                    input = m;
                    break;
                }
            }
        }
        const auto* ring = findOutput(s.availableRingDevices, s.ringDevice.description, true);
        add(OnSetNewAudioDevicesOnCall{input, o, ring ? *ring : s.ringDevice, isCallActive});
    } catch (const std::exception& e) {
        Log::d(std::string("AudioSettingBloc: Error in setInputFromOutput ") + e.what() +
               ", stacktrace: -");
        fallbackToSystemDevice(s, s.availableInputDevices, s.availableOutputDevices,
                               s.availableRingDevices);
    }
}

void AudioSettingBloc::setOutputFromInput(const InputDeviceInfo& m, bool isCallActive) {
    if (!loaded())
        return;
    const AudioSettingLoaded s = *loaded();
    try {
        const auto& inputs = s.availableInputDevices;
        const bool isSystem = !inputs.empty() && inputs.front().id == m.id;
        OutputDeviceInfo output = firstOf(s.availableOutputDevices, "output");
        if (!isSystem) {
            const std::string label = QString::fromStdString(m.label).trimmed().toStdString();
            for (const auto& o : s.availableOutputDevices) {
                const bool match = isMatchingDevice(
                    label, QString::fromStdString(o.description).trimmed().toStdString());
                Log::d("AudioSettingBloc: setOutputFromInput → Input=" + m.label +
                       ", Output=" + o.description + ", match=" + (match ? "true" : "false"));
                if (match) {
                    output = o;
                    break;
                }
            }
        }
        const auto* ring = findOutput(s.availableRingDevices, s.ringDevice.description, true);
        add(OnSetNewAudioDevicesOnCall{m, output, ring ? *ring : s.ringDevice, isCallActive});
    } catch (const std::exception& e) {
        Log::d(std::string("AudioSettingBloc: Error in setOutputFromInput ") + e.what() +
               ", stacktrace: -");
        fallbackToSystemDevice(s, s.availableInputDevices, s.availableOutputDevices,
                               s.availableRingDevices);
    }
}

QCoro::Task<> AudioSettingBloc::onPairSwitch(OnSetNewAudioDevicesOnCall event, Emit emit) {
    if (!loaded())
        co_return;
    const auto m = event.inputDevice;
    const auto o = event.outputDevice;
    const auto r = event.ringDevice;
    try {
        AudioSettingLoaded next = loaded()->copy();
        next.inputDevice = m;
        next.outputDevice = o;
        emit(AudioSettingState::of(next));
        const std::string reason = "mid-call switch to " + quoted(o.description);
        armOutputVolumeGuard(reason);
        auto token = lifeToken();
        co_await setWebRTCAudioInput(m.label);
        if (!token.alive())
            co_return;
        co_await setWebRTCAudioOutput(o.description);
        if (!token.alive())
            co_return;
        auto dtmf = _deps.calls->setDtmfOutputDevice(o.description);
        auto ring = _deps.calls->setRingAudioOutput(r.description);
        co_await std::move(dtmf);
        co_await std::move(ring);
        if (!token.alive())
            co_return;
        if (loaded())
            reapplyStoredOutputVolume(reason, loaded()->outputVolume);
        logDefaultDevice("AudioSettingBloc: _onSetNewAudioDevicesOnCall ->", m.label, o.description,
                         r.description);
        persist([&](Json& map) {
            map["inputDevice"] = m.label;
            map["outputDevice"] = o.description;
            map["userPreferredInputDevice"] = m.label;
            map["userPreferredOutputDevice"] = o.description;
            map["outputDeviceId"] = o.name;
        });
    } catch (const std::exception& e) {
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(loaded()->copy("Failed to switch the call's audio to " +
                                                      o.description + ": " + e.what())));
    }
}

QCoro::Task<> AudioSettingBloc::onReset(ResetAudioSettingsEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const auto o = event.outputDevice;
    if (event.isFallback && _lastDecidedOutput &&
        lowerCase(_lastDecidedOutput->name) != lowerCase(o.name)) {
        Log::d("AudioSettingBloc: stale fallback to \"" + o.description +
               "\" skipped: a newer decision chose \"" + _lastDecidedOutput->description + "\"");
        add(RefreshAudioDevicesEvent{});
        co_return;
    }
    _lastDecidedOutput.reset();
    std::vector<InputDeviceInfo> inputs;
    try {
        const auto raw = co_await waitForInputDevices();
        if (emit.isDone() || !loaded())
            co_return;
        Log::d(buildInputDeviceListLog(
            "AudioSettingBloc: _onResetAudioSettings -> SYSTEM INPUT DEVICES", raw));
        inputs = systemFirstInputs(raw);
        Log::d(buildInputDeviceListLog(
            "AudioSettingBloc: _onResetAudioSettings -> FILTERED INPUT DEVICES", inputs));
        Log::d(buildOutputDeviceListLog(
            "AudioSettingBloc: _onResetAudioSettings-> FILTERED OUTPUT DEVICES", _liveOutputs));
        const AudioSettingLoaded s = *loaded();
        if (_liveOutputs.size() < s.availableOutputDevices.size()) {
            fallbackToSystemDevice(s, inputs, _liveOutputs, _liveOutputs);
            co_return;
        }
        InputDeviceInfo input = firstOf(inputs, "input");
        for (const auto& m : inputs) {
            const bool match = isMatchingDevice(m.label, o.description);
            Log::d("AudioSettingBloc: _onResetAudioSettings → Input=" + m.label +
                   ", Output=" + o.description + ", match=" + (match ? "true" : "false"));
            if (match) {
                input = m;
                break;
            }
        }
        const auto* found = findOutput(_liveOutputs, event.ringDevice.description, true);
        const OutputDeviceInfo ring = found ? *found : s.ringDevice;
        logDefaultDevice("AudioSettingBloc: _onResetAudioSettings -> NEW (old: " +
                             s.outputDevice.description + ")",
                         input.label, o.description, ring.description);
        add(SetNewAudioSettingsEvent{input, o, ring, inputs, _liveOutputs, _liveOutputs, false});
        logDefaultDevice("AudioSettingBloc: _switchToNewDevice -> NEW DEFAULT DEVICE APPLIED",
                         input.label, o.description, ring.description);
    } catch (...) {
        print("Error resetting audio settings: " + describe(std::current_exception()) + "\n-");
        if (!emit.isDone() && loaded())
            fallbackToSystemDevice(*loaded(), inputs, _liveOutputs, _liveOutputs);
    }
}

void AudioSettingBloc::fallbackToSystemDevice(const AudioSettingLoaded& state,
                                              const std::vector<InputDeviceInfo>& inputs,
                                              const std::vector<OutputDeviceInfo>& outputs,
                                              const std::vector<OutputDeviceInfo>& rings) {
    auto filteredOutputs = systemFirstOutputs(outputs);
    auto filteredInputs = systemFirstInputs(inputs);
    if (filteredOutputs.empty() || filteredInputs.empty()) {
        Log::d("AudioSettingBloc: _fallbackToSystemDevice -> no system device to fall back to");
        return;
    }
    const OutputDeviceInfo output = filteredOutputs.front();
    const InputDeviceInfo input = filteredInputs.front();
    const auto* found = findOutput(rings, state.ringDevice.description, true);
    const OutputDeviceInfo ring = found ? *found : output;
    add(SetNewAudioSettingsEvent{input, output, ring, inputs, outputs, rings, true});
    logDefaultDevice("AudioSettingBloc: _fallbackToSystemDevice -> FALLBACK APPLIED", input.label,
                     output.description, ring.description);
}

QCoro::Task<> AudioSettingBloc::onSetNew(SetNewAudioSettingsEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const auto m = event.inputDevice;
    const auto o = event.outputDevice;
    const auto r = event.ringDevice;
    const AudioSettingLoaded before = *loaded();
    try {
        armOutputVolumeGuard("hot-plug switch to " + quoted(o.description) +
                             (event.isFallback ? " (fallback)" : ""));
        auto token = lifeToken();
        co_await setWebRTCAudioInput(m.label);
        if (!token.alive())
            co_return;
        co_await setWebRTCAudioOutput(o.description);
        if (!token.alive())
            co_return;
        auto dtmf = _deps.calls->setDtmfOutputDevice(o.description);
        auto ring = _deps.calls->setRingAudioOutput(r.description);
        co_await std::move(dtmf);
        co_await std::move(ring);
        if (!token.alive() || !loaded())
            co_return;
        persist([&](Json& map) {
            map["inputDevice"] = m.label;
            map["outputDevice"] = o.description;
            map["ringDevice"] = r.description;
            if (event.isFallback) {
                map["previousInput"] = before.inputDevice.label;
                map["previousOutput"] = before.outputDevice.description;
                map["previousRing"] = before.ringDevice.description;
            }
        });
        AudioSettingLoaded next = loaded()->copy();
        next.inputDevice = m;
        next.outputDevice = o;
        next.ringDevice = r;
        next.availableInputDevices = event.availableInputDevices;
        next.availableOutputDevices = event.availableOutputDevices;
        next.availableRingDevices = event.availableRingDevices;
        emit(AudioSettingState::of(next));
        repairActiveCallAudioAfterDeviceChange();
        reapplyStoredOutputVolume("hot-plug switch to " + quoted(o.description), next.outputVolume);
        if (_correctionPending) {
            _correctionPending = false;
            co_return;
        }
        const Json record = _deps.prefs->record().value_or(Json::object());
        const std::string preferred = lowerCase(textOf(record, "userPreferredOutputDevice"));
        const std::string preferredRing = lowerCase(textOf(record, "userPreferredRingDevice"));
        if (preferred.empty() || lowerCase(o.description).find(preferred) != std::string::npos)
            co_return;
        for (const auto& candidate : event.availableOutputDevices) {
            if (lowerCase(candidate.description).find(preferred) == std::string::npos)
                continue;
            Log::d("AudioSettingBloc: post-switch correction toward the preferred output \"" +
                   candidate.description + "\"");
            _correctionPending = true;
            OutputDeviceInfo correctionRing;
            bool foundRing = false;
            for (const auto& d : event.availableRingDevices)
                if (lowerCase(d.description) == preferredRing) {
                    correctionRing = d;
                    foundRing = true;
                    break;
                }
            if (!foundRing && !event.availableRingDevices.empty())
                correctionRing = event.availableRingDevices.front();
            add(ResetAudioSettingsEvent{candidate, correctionRing, false});
            break;
        }
    } catch (const std::exception& e) {
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(loaded()->copy("Failed to switch the audio devices to " +
                                                      o.description + ": " + e.what())));
    }
}

void AudioSettingBloc::repairActiveCallAudioAfterDeviceChange() {
    if (!_deps.calls->hasActiveCalls())
        return;
    cancelTimer(_repairTimer);
    _repairTimer = _deps.clock->startTimer(1500ms, [this] {
        _repairTimer = 0;
        auto repairing = runRepair();
        (void)repairing;
    });
}

QCoro::Task<> AudioSettingBloc::runRepair() {
    if (!_deps.calls->hasConnectedCall())
        co_return;
    auto token = lifeToken();
    Log::d("AudioSettingBloc: device topology changed mid-call, repairing the active call's audio");
    armOutputVolumeGuard("mid-call device repair starting");
    try {
        co_await _deps.calls->reapplyAudioDeviceIds();
    } catch (const std::exception& e) {
        Log::d(std::string("AudioSettingBloc: mid-call reapplyAudioDeviceIds failed (continuing "
                           "to refresh): ") +
               e.what());
    }
    if (!token.alive())
        co_return;
    co_await delay(*_deps.clock, 300ms);
    if (!token.alive() || !_deps.calls->hasConnectedCall())
        co_return;
    _deps.calls->refreshAudioTracks();
    armOutputVolumeGuard("mid-call device repair completed");
    if (loaded())
        reapplyStoredOutputVolume("mid-call device repair", loaded()->outputVolume);
}

// ---------------------------------------------------------------------------------------------
// Output supervision
// ---------------------------------------------------------------------------------------------

void AudioSettingBloc::listenOutputDeviceChange() {
    _deps.endpoints->watchOutputs([this](std::vector<OutputDeviceInfo> list) {
        cancelTimer(_debounceTimer);
        _debounceTimer = _deps.clock->startTimer(300ms, [this, list = std::move(list)] {
            _debounceTimer = 0;
            if (!listsEqualByName(list, _liveOutputs))
                processDevices(list);
        });
    });
}

void AudioSettingBloc::processDevices(const std::vector<OutputDeviceInfo>& R) {
    std::vector<std::string> previous, current;
    for (const auto& d : _liveOutputs)
        previous.push_back(lowerCase(d.name));
    for (const auto& d : R)
        current.push_back(lowerCase(d.name));
    auto in = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<OutputDeviceInfo> added, removed;
    for (const auto& d : R)
        if (!in(previous, lowerCase(d.name)) && !isJunkDevice(d))
            added.push_back(d);
    for (const auto& d : _liveOutputs)
        if (!in(current, lowerCase(d.name)) && !isJunkDevice(d))
            removed.push_back(d);
    Log::d(buildOutputDeviceListLog("AudioSettingBloc: outputDevices", R));
    const auto F = systemFirstOutputs(R);
    Log::d(buildOutputDeviceListLog("AudioSettingBloc: _processDevices -> FILTERED OUTPUT DEVICES",
                                    F));
    if (!loaded()) {
        _liveOutputs = F;
        return;
    }
    const AudioSettingLoaded s = *loaded();
    logCurrentDefaults("AudioSettingBloc: _processDevices", s);
    if (!previous.empty() && (!added.empty() || !removed.empty())) {
        _deps.calls->notifyTopologyChanged();
        armOutputVolumeGuard("output topology changed (+" + std::to_string(added.size()) + "/-" +
                             std::to_string(removed.size()) + ")");
    }
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < R.size(); ++i)
        position[lowerCase(R[i].name)] = i;
    const auto record = _deps.prefs->record();
    if (!record) {
        _liveOutputs = F;
        return;
    }
    const std::string preferredRing = textOf(*record, "userPreferredRingDevice");
    const std::string preferredOutput = textOf(*record, "userPreferredOutputDevice");
    const auto firstPreferredRing = [&]() -> OutputDeviceInfo {
        for (const auto& d : F)
            if (d.description == preferredRing)
                return d;
        return F.empty() ? OutputDeviceInfo{} : F.front();
    };

    if (!added.empty()) {
        Log::d(buildOutputDeviceListLog(
            "AudioSettingBloc: _processDevices -> NEWLY CONNECTED DEVICES", added));
        if (_deps.deviceLost)
            for (const auto& d : added)
                _deps.deviceLost->dismissIfDeviceReturned(d.description);
        if (_graceTimer) {
            for (const auto& d : added) {
                if (lowerCase(d.name) != _graceDeviceName)
                    continue;
                Log::d(
                    "AudioSettingBloc: DEVICE RECONNECTED WITHIN GRACE PERIOD — keeping current "
                    "settings (device: \"" +
                    _graceDeviceName + "\")");
                cancelTimer(_graceTimer);
                _graceFallbackDevice.reset();
                _graceDeviceName.clear();
                _liveOutputs = F;
                add(RefreshAudioDevicesEvent{});
                return;
            }
        }
        const std::string outName = lowerCase(s.outputDevice.name);
        const bool currentPresent = std::any_of(F.begin(), F.end(), [&](const OutputDeviceInfo& d) {
            return lowerCase(d.name) == outName;
        });
        const bool onSystemNotPreferred =
            !F.empty() &&
            lowerCase(s.outputDevice.description) == lowerCase(F.front().description) &&
            lowerCase(s.outputDevice.description) != lowerCase(preferredOutput);
        const bool onlySystemBefore = onSystemNotPreferred && _liveOutputs.size() <= 1;
        const OutputDeviceInfo* displacedBack = nullptr;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            _deps.clock->monotonic() - _displacedTime);
        if (!_displacedDeviceName.empty() && elapsed.count() < 30)
            for (const auto& d : added)
                if (lowerCase(d.description) == _displacedDeviceName) {
                    displacedBack = &d;
                    break;
                }
        const OutputDeviceInfo* preferredBack = nullptr;
        for (const auto& d : added)
            if (!preferredOutput.empty() &&
                lowerCase(d.description) == lowerCase(preferredOutput)) {
                preferredBack = &d;
                break;
            }
        std::optional<OutputDeviceInfo> target;
        bool restoredDisplaced = false;
        if (displacedBack && preferredBack &&
            lowerCase(displacedBack->name) != lowerCase(preferredBack->name)) {
            Log::d(
                "AudioSettingBloc: the displaced and the preferred device both reconnected; "
                "choosing the preferred \"" +
                preferredBack->description + "\" (the user's explicit choice)");
            _displacedDeviceName.clear();
            target = *preferredBack;
        } else if (displacedBack) {
            Log::d("AudioSettingBloc: restoring the displaced device \"" +
                   displacedBack->description + "\" after " + std::to_string(elapsed.count()) +
                   "s");
            _displacedDeviceName.clear();
            target = *displacedBack;
            restoredDisplaced = true;
        } else if (preferredBack) {
            Log::d("AudioSettingBloc: auto-selecting the reconnected preferred device \"" +
                   preferredBack->description + "\"");
            target = *preferredBack;
        } else if (onlySystemBefore) {
            auto sorted = added;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
                auto pa = position.count(lowerCase(a.name)) ? position[lowerCase(a.name)] : 9999;
                auto pb = position.count(lowerCase(b.name)) ? position[lowerCase(b.name)] : 9999;
                return pa < pb;
            });
            for (const auto& d : sorted)
                if (isValidOutputDevice(d)) {
                    target = d;
                    break;
                }
        } else if (currentPresent && !onSystemNotPreferred) {
            // The current output stays.
        } else {
            if (!preferredOutput.empty())
                for (const auto& d : F)
                    if (lowerCase(d.description).find(lowerCase(preferredOutput)) !=
                        std::string::npos) {
                        target = d;
                        break;
                    }
            if (!target)
                for (const auto& d : added)
                    if (isValidOutputDevice(d)) {
                        target = d;
                        break;
                    }
        }
        if (!target) {
            Log::d(buildOutputDeviceListLog(
                "AudioSettingBloc: NO SUITABLE DEFAULT FOUND → REFRESH LISTS ONLY",
                systemFirstOutputs(added)));
            add(RefreshAudioDevicesEvent{});
        } else {
            if (!restoredDisplaced && !_displacedDeviceName.empty()) {
                Log::d("AudioSettingBloc: clearing the stale displaced device \"" +
                       _displacedDeviceName + "\" in favour of \"" + target->description + "\"");
                _displacedDeviceName.clear();
            }
            _lastDecidedOutput = *target;
            Log::d("AudioSettingBloc: NEW OUTPUT DEVICE FOUND -> PREPARE SWITCH TO -> " +
                   target->description + " (" + target->name + ")");
            OutputDeviceInfo ring = *target;
            for (const auto& d : F)
                if (d.description == preferredRing) {
                    ring = d;
                    break;
                }
            add(ResetAudioSettingsEvent{*target, ring, false});
        }
    }

    if (!removed.empty()) {
        std::string lines;
        for (const auto& d : removed)
            lines += "\n  " + d.description + " (" + d.name + ")";
        Log::d("AudioSettingBloc: _processDevices -> DISCONNECTED OUTPUT DEVICES, count " +
               std::to_string(removed.size()) + lines);
        if (!F.empty()) {
            const std::string outName = lowerCase(s.outputDevice.name);
            const bool stillPresent = std::any_of(
                F.begin(), F.end(), [&](const auto& d) { return lowerCase(d.name) == outName; });
            if (stillPresent) {
                Log::d(
                    "AudioSettingBloc: ACTION -> DISCONNECT event detected -> REFRESH UI devices "
                    "only");
                Log::d("AudioSettingBloc: CURRENT OUTPUT DEVICE STILL PRESENT: " +
                       s.outputDevice.description);
                add(RefreshAudioDevicesEvent{});
                repairActiveCallAudioAfterDeviceChange();
            } else if (_deps.calls->hasActiveCalls()) {
                const OutputDeviceInfo fallback = F.front();
                Log::d(
                    "AudioSettingBloc: CURRENT OUTPUT DEVICE DISCONNECTED\nFALLBACK -> on below "
                    "mentioned device: " +
                    fallback.description);
                _displacedDeviceName = lowerCase(s.outputDevice.description);
                _displacedTime = _deps.clock->monotonic();
                Log::d(
                    "AudioSettingBloc: IMMEDIATE FALLBACK (active call) — displaced device "
                    "stored: \"" +
                    _displacedDeviceName + "\"");
                if (_deps.deviceLost)
                    _deps.deviceLost->show(fallback, s.outputDevice.description,
                                           looksLikeBluetoothDevice(s.outputDevice.description),
                                           s.ringVolume);
                _lastDecidedOutput = fallback;
                add(ResetAudioSettingsEvent{fallback, firstPreferredRing(), true});
                _liveOutputs = F;
                return;
            } else {
                cancelTimer(_graceTimer);
                _graceFallbackDevice = F.front();
                _graceDeviceName = lowerCase(s.outputDevice.name);
                Log::d("AudioSettingBloc: DISCONNECT GRACE PERIOD STARTED (2000ms) for \"" +
                       _graceDeviceName + "\"");
                _graceTimer = _deps.clock->startTimer(
                    std::chrono::seconds(2), [this, current = s.outputDevice, F, preferredRing] {
                        _graceTimer = 0;
                        graceExpired(current, F, preferredRing);
                    });
            }
        }
    }
    _liveOutputs = F;
}

void AudioSettingBloc::graceExpired(OutputDeviceInfo currentOutput, std::vector<OutputDeviceInfo> F,
                                    std::string preferredRing) {
    Log::d("AudioSettingBloc: DISCONNECT GRACE PERIOD EXPIRED for \"" + _graceDeviceName +
           "\" — executing fallback");
    _displacedDeviceName = lowerCase(currentOutput.description);
    _displacedTime = _deps.clock->monotonic();
    if (_graceFallbackDevice) {
        Log::d("AudioSettingBloc: FALLBACK -> on below mentioned device: " +
               _graceFallbackDevice->description);
        _lastDecidedOutput = *_graceFallbackDevice;
        OutputDeviceInfo ring = F.empty() ? *_graceFallbackDevice : F.front();
        for (const auto& d : F)
            if (d.description == preferredRing) {
                ring = d;
                break;
            }
        add(ResetAudioSettingsEvent{*_graceFallbackDevice, ring, true});
    }
    _graceFallbackDevice.reset();
    _graceDeviceName.clear();
}

// ---------------------------------------------------------------------------------------------
// Ring and microphone tests
// ---------------------------------------------------------------------------------------------

void AudioSettingBloc::releaseRingTestPlayer() {
    auto player = std::move(_ringTestPlayer);
    if (!player)
        return;
    try {
        player->stop();
    } catch (...) {
    }
}

QCoro::Task<> AudioSettingBloc::onTestRingtone(TestRingtoneEvent event, Emit emit) {
    if (!loaded())
        co_return;
    if (_ringTestActive) {
        add(StopRingtoneTestEvent{});
        co_return;
    }
    AudioSettingLoaded next = loaded()->copy();
    next.isRingTestPlaying = true;
    emit(AudioSettingState::of(next));
    _ringTestActive = true;
    try {
        releaseRingTestPlayer();
        if (!_deps.createPlayer)
            throw std::runtime_error("no media player");
        _ringTestPlayer = _deps.createPlayer();
        if (!_ringTestPlayer)
            throw std::runtime_error("the media player is not available");
        _ringTestPlayer->setDevice(event.device);
        _ringTestPlayer->setVolume(loaded()->ringVolume * 100.0);
        if (auto error = _ringTestPlayer->play(_deps.ringtoneFile))
            throw std::runtime_error(*error);
        print("AudioSettingBloc: Ring test playback started successfully on: " +
              event.device.description);
        cancelTimer(_ringTestTimer);
        _ringTestTimer = _deps.clock->startTimer(std::chrono::seconds(3), [this] {
            _ringTestTimer = 0;
            releaseRingTestPlayer();
            add(StopRingtoneTestEvent{});
        });
    } catch (const std::exception& e) {
        print(std::string("AudioSettingBloc: Ring test failed, falling back to desktop manager: ") +
              e.what());
        releaseRingTestPlayer();
        _ringTestActive = false;
        if (loaded()) {
            AudioSettingLoaded failed =
                loaded()->copy(std::string("Ring test failed: ") + e.what());
            failed.isRingTestPlaying = false;
            emit(AudioSettingState::of(failed));
        }
    }
}

void AudioSettingBloc::onStopRingtone(StopRingtoneTestEvent, Emit emit) {
    if (!loaded())
        return;
    cancelTimer(_ringTestTimer);
    releaseRingTestPlayer();
    AudioSettingLoaded next = loaded()->copy();
    next.isRingTestPlaying = false;
    emit(AudioSettingState::of(next));
    _ringTestActive = false;
}

QCoro::Task<> AudioSettingBloc::stopTestRecording() {
    cancelTimer(_recordingTimer);
    if (_deps.recorder && _deps.recorder->isRecording())
        co_await _deps.recorder->stop();
}

QCoro::Task<> AudioSettingBloc::onStartMicTest(StartMicrophoneRecordingTestEvent, Emit emit) {
    if (!loaded())
        co_return;
    try {
        co_await stopTestRecording();
        if (emit.isDone() || !loaded())
            co_return;
        const auto failure = co_await startTestRecording(*loaded());
        if (emit.isDone() || !loaded())
            co_return;
        AudioSettingLoaded next = loaded()->copy();
        if (failure) {
            // Nothing records and no stop follows: the page must not stay on its countdown.
            next.isMicTestRecording = false;
            next.isMicTestPlaying = false;
            next.micTestCountdown = 0;
            next.errorMessage = "Failed to start microphone test: " + *failure;
        } else {
            next.isMicTestRecording = true;
            next.isMicTestPlaying = false;
            next.micTestCountdown = 5;
        }
        emit(AudioSettingState::of(next));
    } catch (...) {
        if (!emit.isDone() && loaded()) {
            AudioSettingLoaded next =
                loaded()->copy("Microphone test failed: " + describe(std::current_exception()));
            next.isMicTestRecording = false;
            next.isMicTestPlaying = false;
            emit(AudioSettingState::of(next));
        }
    }
}

QCoro::Task<std::optional<std::string>> AudioSettingBloc::startTestRecording(
    AudioSettingLoaded state) {
    if (!_deps.recorder)
        co_return std::string("no audio recorder");
    if (!_deps.recorder->hasPermission())
        co_return std::string("no permission to use the microphone");
    auto token = lifeToken();
    std::vector<InputDeviceInfo> list;
    try {
        list = co_await _deps.endpoints->inputDevices();
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    if (!token.alive())
        co_return std::string("closed");
    Log::d(buildInputDeviceListLog("AudioSettingBloc: _startTestRecording -> SYSTEM INPUT DEVICES",
                                   list));
    std::vector<InputDeviceInfo> matches;
    for (const auto& d : list)
        if (d.label == state.inputDevice.label)
            matches.push_back(d);
    if (matches.size() != 1)
        co_return matches.empty()
            ? "the microphone \"" + state.inputDevice.label + "\" is not connected"
            : "more than one microphone is named \"" + state.inputDevice.label + "\"";
    const InputDeviceInfo device = matches.front();
    Log::d("Performing voice recording test on Input=\"" + device.label + ", " + device.id + "\"");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(_deps.clock->now().time_since_epoch())
            .count();
    const std::string path = _deps.documentsFolder + "/audio_test_" + std::to_string(ms) + ".m4a";
    _testRecordingPath = path;
    if (auto error = _deps.recorder->start(device, path)) {
        _testRecordingPath.reset();
        co_return error;
    }
    cancelTimer(_recordingTimer);
    _recordingTimer = _deps.clock->startTimer(std::chrono::seconds(6), [this] {
        _recordingTimer = 0;
        auto finishing = finishTestRecording();
        (void)finishing;
    });
    co_return std::nullopt;
}

QCoro::Task<> AudioSettingBloc::finishTestRecording() {
    auto token = lifeToken();
    std::string path;
    try {
        path = co_await _deps.recorder->stop();
    } catch (const std::exception& e) {
        print(std::string("AudioSettingBloc: stopping the test recording failed: ") + e.what());
    }
    if (!token.alive())
        co_return;
    // Also without a recording: the playback step ends the test and says nothing was recorded,
    // instead of leaving the page on "Recording...".
    add(StopMicrophoneRecordingTestEvent{fileUri(path)});
}

void AudioSettingBloc::onStopMicRecording(StopMicrophoneRecordingTestEvent event, Emit) {
    if (!loaded())
        return;
    auto stopping = stopTestRecording();
    (void)stopping;
    add(StartMicrophonePlaybackTestEvent{event.recordingUri, loaded()->outputDevice});
}

void AudioSettingBloc::releasePlaybackPlayer() {
    auto player = std::move(_playbackPlayer);
    if (player)
        player->stop();
}

void AudioSettingBloc::onStartMicPlayback(StartMicrophonePlaybackTestEvent event, Emit emit) {
    if (!loaded())
        return;
    releasePlaybackPlayer();
    std::optional<std::string> failure;
    if (event.recordingUri.empty())
        failure = "nothing was recorded";
    else if (!_deps.createPlayer || !(_playbackPlayer = _deps.createPlayer()))
        failure = "the media player is not available";
    if (!failure) {
        _playbackPlayer->setDevice(event.outputDevice);
        _playbackPlayer->setVolume(loaded()->outputVolume * 100.0);
        const std::string uri = event.recordingUri;
        _playbackPlayer->onCompleted([this, uri] {
            cleanupTestRecording();
            add(StopMicrophonePlaybackTestEvent{uri});
            // Not from inside the player's own report: released on the next turn.
            _deps.clock->startTimer(Microseconds(0), [this] { releasePlaybackPlayer(); });
        });
        failure = _playbackPlayer->play(pathOfUri(uri));
    }
    AudioSettingLoaded next = loaded()->copy();
    if (failure) {
        releasePlaybackPlayer();
        cleanupTestRecording();
        next.errorMessage = "Microphone test failed: " + *failure;
        next.isMicTestPlaying = false;
    } else {
        next.isMicTestPlaying = true;
    }
    next.isMicTestRecording = false;
    emit(AudioSettingState::of(next));
}

void AudioSettingBloc::onStopMicPlayback(StopMicrophonePlaybackTestEvent, Emit emit) {
    if (!loaded())
        return;
    try {
        cleanupTestRecording();
        AudioSettingLoaded next = loaded()->copy();
        next.isMicTestPlaying = false;
        next.isMicTestRecording = false;
        emit(AudioSettingState::of(next));
    } catch (const std::exception& e) {
        print(std::string("Error stopping test audio: ") + e.what());
    }
}

void AudioSettingBloc::cleanupTestRecording() {
    if (!_testRecordingPath)
        return;
    const QString path = QString::fromStdString(*_testRecordingPath);
    if (QFile::exists(path) && !QFile::remove(path)) {
        print("Error cleaning up test recording: cannot delete " + *_testRecordingPath);
        return;
    }
    _testRecordingPath.reset();
}

}  // namespace vennari
