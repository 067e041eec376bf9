/*
 * Turns the system's device lists and the stored record into one loaded state, and sends the
 * chosen devices to the call layer. Events arrive through the handlers registered in the
 * constructor. A load waits until the microphone list settles, filters the lists with the system
 * device first, matches them against the record, applies the result and emits it. Picks made on
 * the screen change only the state until a confirm applies and stores them. The handlers are
 * coroutines, so after a wait they check that the holder is still alive, or the emitter still
 * open, before they touch members or emit.
 */
#include "app/features/audio_settings/bloc/audio_setting_bloc.h"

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
#include "app/core/state/run_detached.h"
#include "app/features/audio_settings/bloc/audio_setting_bloc_support.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace audio_setting_detail;

// Guesses from the name alone: true when one of the marks occurs anywhere in it, not just at the
// start. The name is lowered first, so a new mark must be written in lower case or it can never
// match. "Kitchen Buds" matches through "buds"; an empty name gives false.
bool looksLikeBluetoothDevice(const std::string& name) {
    const std::string n = ascii::lower(name);
    for (const char* mark : {"bluetooth", "hands-free", "handsfree", "airpod", "le audio",
                             "le-audio", "wh-", "wf-", "jabra", "tws", "buds"})
        if (n.find(mark) != std::string::npos)
            return true;
    return false;
}

// The parameter is moved into _deps first, so the supervisor and the sound checks are built from
// _deps and not from the emptied parameter. This relies on _deps being declared before them in the
// class.
AudioSettingBloc::AudioSettingBloc(Dependencies dependencies)
    : Bloc("AudioSettingBloc", AudioSettingState::initial()),
      _deps(std::move(dependencies)),
      _supervisor(*this,
                  {_deps.clock, _deps.prefs, _deps.endpoints, _deps.calls, _deps.deviceLost}),
      _checks({_deps.clock, _deps.endpoints, _deps.recorder, _deps.createPlayer,
               _deps.documentsFolder, _deps.ringtoneFile, [this] { return loaded(); }}) {
    // The handlers are registered before the volume watch and the supervisor start, because both
    // can add events to this holder.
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
    // The callback holds a bare this, so close() must remove it before the holder goes. It only
    // queues an event, and the true flag tells that level apart from one set by the user.
    _deps.endpoints->watchSystemVolume([this](double level) {
        add(UpdateOutputVolumeEvent{level, true});
    });
    _supervisor.start();
}

// Covers an owner that never called close(). After an explicit close the call returns at once.
AudioSettingBloc::~AudioSettingBloc() {
    close();
}

// The order matters: the sound checks and the two event sources are stopped while the base is
// still open, then the base is closed, and the pending waits are released last.
void AudioSettingBloc::close() {
    if (isClosed())
        return;
    _checks.close();
    _deps.endpoints->watchSystemVolume(nullptr);
    _correctionPending = false;
    _supervisor.stop();
    Bloc::close();
    // After the holder is marked closed: each load resumed here sees it and ends.
    _waits.close();
}

// Zero stands for "no timer". The id is taken by reference and zeroed, so cancelling twice is
// harmless and a stale id is not passed to the clock again.
void AudioSettingBloc::cancelTimer(Clock::TimerId& id) {
    if (id)
        _deps.clock->cancelTimer(id);
    id = 0;
}

// Null unless the state is a loaded one. The pointer leads into the current state, so callers copy
// what they need before a co_await and call this again afterwards instead of keeping the pointer.
const AudioSettingLoaded* AudioSettingBloc::loaded() const {
    return state().isLoaded() ? &state().loaded : nullptr;
}

void AudioSettingBloc::toast(const std::string& text) {
    if (_deps.toast)
        _deps.toast(text);
}

// Filters first, then moves the system's output to the front. The order is part of the result:
// loadWithDevices reads the front entry as the system device and uses the first entry when a
// stored one is not found.
std::vector<OutputDeviceInfo> AudioSettingBloc::systemFirstOutputs(
    std::vector<OutputDeviceInfo> raw) {
    auto list = filterOutputs(raw);
    putSystemFirst(list, _deps.endpoints->systemOutputName());
    return list;
}

// Same as for the outputs, except that the system microphone is looked up by id and not by name.
std::vector<InputDeviceInfo> AudioSettingBloc::systemFirstInputs(std::vector<InputDeviceInfo> raw) {
    auto list = filterInputs(raw);
    putSystemFirst(list, _deps.endpoints->systemInputId());
    return list;
}

// ---------------------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------------------

AudioSettingsRecord AudioSettingBloc::recordOf(const AudioSettingLoaded& s) const {
    // The devices in use are also written as the previous ones, and the Bluetooth flag is set to
    // false after writeChoices so that false is what the record ends up with.
    AudioSettingsRecord record;
    writeChoices(record, s);
    record.isBluetooth = false;
    record.previousInputDevice = s.inputDevice.label;
    record.previousOutputDevice = s.outputDevice.description;
    return record;
}

// The store receives the change together with a whole record to start from: one built from the
// loaded state, or a blank one while nothing is loaded. Callers therefore need not check whether a
// record exists.
bool AudioSettingBloc::persist(const std::function<void(AudioSettingsRecord&)>& change) {
    const AudioSettingsRecord fresh = loaded() ? recordOf(*loaded()) : AudioSettingsRecord();
    return _deps.prefs->update(change, fresh);
}

// Writes a first record at 0.8 for all three volumes, with the current devices doubling as the
// previous ones. The user-preferred names are left unset, so a later application launch does not
// take this automatic choice for one the user confirmed.
void AudioSettingBloc::bootstrapSettingsIfMissing(const InputDeviceInfo& input,
                                                  const OutputDeviceInfo& output,
                                                  const OutputDeviceInfo& ring) {
    AudioSettingsRecord record;
    record.ringDevice = ring.description;
    record.outputDevice = output.description;
    record.outputDeviceId = output.name;
    record.inputDevice = input.label;
    record.inputVolume = 0.8;
    record.outputVolume = 0.8;
    record.ringVolume = 0.8;
    record.isBluetooth = false;
    record.useSeparateRingDevice = false;
    record.previousInputDevice = input.label;
    record.previousOutputDevice = output.description;
    if (_deps.prefs->createIfMissing(std::move(record)))
        Log::d("AudioSettingBloc: bootstrapped audio settings prefs (no prior saved settings)");
}

// ---------------------------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------------------------

QCoro::Task<std::vector<InputDeviceInfo>> AudioSettingBloc::waitForInputDevices() {
    // The token outlives the holder, so it can be asked after a wait whether members may still be
    // used.
    auto token = lifeToken();
    co_await _waits.delay(1200ms);
    std::vector<InputDeviceInfo> previous;
    int stable = 0;
    // With 40 polls 150 ms apart after the first 1200 ms, the waits add up to at most 7.2 s, plus
    // the time the listings take. The quickest answer needs three listings, so 1200 + 2 * 150 =
    // 1500 ms.
    for (int poll = 0; poll < 40 && token.alive(); ++poll) {
        std::vector<InputDeviceInfo> list;
        // A listing that throws leaves the list empty and is handled like an empty one: the poll
        // is used up but the loop goes on.
        try {
            list = co_await _deps.endpoints->inputDevices();
        } catch (const std::exception& e) {
            Log::d(std::string("_waitForInputDevices error: ") + e.what());
        }
        if (!token.alive())
            co_return {};
        // An empty listing is passed over without resetting the count, so a momentary gap between
        // two equal listings does not start the wait again.
        if (!list.empty()) {
            // Two listings count as equal when they have the same size and each earlier id is
            // found in the new one. The order is ignored, since the system may list the same
            // devices in another sequence.
            bool same = !previous.empty() && previous.size() == list.size();
            for (size_t i = 0; same && i < previous.size(); ++i)
                same = std::any_of(list.begin(), list.end(), [&](const InputDeviceInfo& d) {
                    return d.id == previous[i].id;
                });
            // Counts repeats, not listings. For A, then A+B three times, the count runs 0, 0, 1, 2
            // and the fourth listing is returned.
            stable = same ? stable + 1 : 0;
            if (stable >= 2)
                co_return list;
            previous = list;
        }
        co_await _waits.delay(150ms);
    }
    // Reached when the polls run out or the holder goes during a delay. The result is the last
    // non-empty listing, or an empty list if there was none, so callers must cope with both.
    co_return previous;
}

// The strings are taken by value because the coroutine outlives the call that started it. After
// its single await it works on locals only, which is why it needs no life check of its own.
QCoro::Task<std::string> AudioSettingBloc::getWebRTCDeviceId(std::string name, std::string kind) {
    try {
        const auto all = co_await _deps.calls->webRtcDevices();
        std::vector<WebRtcDeviceEntry> kept;
        for (const auto& e : all)
            if (e.kind == kind)
                kept.push_back(e);
        // An exact label wins before the looser search runs. Otherwise "Headset" could be answered
        // with the id of "Headset 2" if that one were listed first.
        for (const auto& e : kept)
            if (e.label == name)
                co_return e.deviceId;
        const std::string id = findWebRtcDeviceId(kept, name, kind);
        if (!id.empty()) {
            for (const auto& e : kept)
                if (e.deviceId == id)
                    Log::printWrapped("Found partial match for " + name + ": " + e.label + " -> " +
                                      id);
            co_return id;
        }
        // The candidates are logged because labels here come from WebRTC while the wanted name
        // comes from the system's list, and the two can be spelled differently.
        std::string available;
        for (const auto& e : kept)
            available += (available.empty() ? "" : ", ") + e.label + " (" + e.deviceId + ")";
        Log::printWrapped("No WebRTC device found for: " + name + " (kind: " + kind + ")");
        Log::printWrapped("Available devices: " + available);
    } catch (const std::exception& e) {
        Log::printWrapped("Error getting WebRTC device ID for " + name + ": " + e.what());
    }
    co_return std::string();
}

QCoro::Task<std::string> AudioSettingBloc::selectWebRtcDevice(std::string name, std::string kind) {
    // Any kind other than "audiooutput" is treated as an input, both in the log and in the call
    // chosen below.
    const std::string word = kind == "audiooutput" ? "output" : "input";
    auto token = lifeToken();
    try {
        auto finding = getWebRTCDeviceId(name, kind);
        const std::string id = co_await std::move(finding);
        // With no id found the call layer is not asked to change anything, and the caller sees
        // only the empty result.
        if (id.empty()) {
            Log::printWrapped("Skipping WebRTC " + word +
                              " device selection - device not found: " + name);
            co_return std::string();
        }
        // The holder may have gone while the call layer listed its devices.
        if (!token.alive())
            co_return std::string();
        // One await per branch: an await inside a conditional expression is miscompiled.
        if (word == "output")
            co_await _deps.calls->selectWebRtcOutput(id);
        else
            co_await _deps.calls->selectWebRtcInput(id);
        Log::printWrapped("Successfully set WebRTC " + word + " device: " + name + " -> " + id);
        co_return id;
    } catch (const std::exception& e) {
        Log::printWrapped("Error setting WebRTC audio " + word + " device: " + e.what());
    }
    co_return std::string();
}

QCoro::Task<> AudioSettingBloc::setWebRTCAudioOutput(std::string description) {
    auto selecting = selectWebRtcDevice(std::move(description), "audiooutput");
    const std::string id = co_await std::move(selecting);
    // Reported only after a selection that worked; an empty id means the device was not found, the
    // call failed or the holder is gone.
    if (!id.empty())
        reportAppEvent("call audio output " + id);
}

QCoro::Task<> AudioSettingBloc::setWebRTCAudioInput(std::string label) {
    auto selecting = selectWebRtcDevice(std::move(label), "audioinput");
    // The id is dropped: a microphone that could not be selected is logged by selectWebRtcDevice
    // and does not stop the caller.
    co_await std::move(selecting);
}

// Input first, then output, with a life check after each because the next step uses _deps. A
// failed WebRTC selection is only logged, but an exception from the DTMF or ring call reaches the
// caller, which in loadWithDevices leads to the fallback state.
QCoro::Task<> AudioSettingBloc::applyDevices(InputDeviceInfo input, OutputDeviceInfo output) {
    auto token = lifeToken();
    co_await setWebRTCAudioInput(input.label);
    if (!token.alive())
        co_return;
    co_await setWebRTCAudioOutput(output.description);
    if (!token.alive())
        co_return;
    // Both calls are made before either is waited for, so neither has to wait for the other to
    // finish. Nothing after them touches a member, so no further check is needed.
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
        // With a user preference on record there is nothing to default, so the slow microphone
        // wait is skipped too.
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
        co_await _waits.delay(500ms);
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
        // The lists have the system devices in front, so taking the first of each makes the
        // system's own choice the first-launch default.
        const OutputDeviceInfo output = firstOf(_loadedOutputs, "output");
        const InputDeviceInfo input = firstOf(inputs, "input");
        const OutputDeviceInfo ring = firstOf(_loadedRings, "ring");
        Log::d(defaultDeviceText(
            "AudioSettingBloc: _onSetDefaultAudioSettingsEvent -> FIRST LAUNCH DEFAULTS",
            input.label, output.description, ring.description));
        reportAppEvent("audio defaults output \"" + output.description + "\" input \"" +
                       input.label + "\" ring \"" + ring.description + "\"");
        co_await applyDevices(input, output);
        if (emit.isDone())
            co_return;
        // Stored only after the devices were applied, so an exception there leaves no record from
        // this handler. Success emits no state either: the loaded state comes from onInitialize.
        AudioSettingsRecord record;
        record.ringDevice = ring.description;
        record.outputDevice = output.description;
        record.inputDevice = input.label;
        record.inputVolume = 0.8;
        record.previousInputDevice = input.label;
        record.previousOutputDevice = output.description;
        record.outputVolume = 0.8;
        record.ringVolume = 0.8;
        record.isBluetooth = false;
        record.useSeparateRingDevice = false;
        // The load that runs beside this one may have stored first: its record stays.
        if (_deps.prefs->createIfMissing(std::move(record)))
            Log::printWrapped(
                "AudioSettingBloc: SetDefaultAudioSettingsEvent: ✅ Saved enhanced system default");
    } catch (...) {
        emit(AudioSettingState::error("Error initializing audio settings: " +
                                      describeException(std::current_exception())));
    }
}

QCoro::Task<> AudioSettingBloc::onInitialize(InitializeAudioSettingsEvent event, Emit emit) {
    emit(AudioSettingState::loading());
    try {
        co_await fetchAvailableDevices(event, emit);
    } catch (...) {
        emit(AudioSettingState::error("Error initializing audio settings: " +
                                      describeException(std::current_exception())));
    }
}

QCoro::Task<> AudioSettingBloc::fetchAvailableDevices(InitializeAudioSettingsEvent event,
                                                      Emit emit) {
    try {
        // The fixed waits of a load add up: 300 ms here, at least 1500 ms for the microphones and
        // 500 ms for the outputs, so a load takes no less than 2.3 s.
        co_await _waits.delay(300ms);
        if (emit.isDone())
            co_return;
        const auto raw = co_await waitForInputDevices();
        if (emit.isDone())
            co_return;
        Log::d(buildInputDeviceListLog("AudioSettingBloc: inputDevices", raw));
        _inputs = systemFirstInputs(raw);
        Log::d(buildInputDeviceListLog("AudioSettingBloc: filteredInputDevices", _inputs));
        // This first listing only decides the source. If it is empty, the supervisor's outputs are
        // used after the pause; if not, the system is asked again and the newer answer counts.
        const auto taken = _deps.endpoints->outputDevices();
        co_await _waits.delay(500ms);
        if (emit.isDone())
            co_return;
        const auto outputs =
            taken.empty() ? _supervisor.liveOutputs() : _deps.endpoints->outputDevices();
        // The supervisor's list is already filtered, so only a raw system listing goes through
        // systemFirstOutputs.
        _loadedOutputs = taken.empty() ? outputs : systemFirstOutputs(outputs);
        Log::d(buildOutputDeviceListLog("AudioSettingBloc:", _loadedOutputs));
        _loadedRings = _loadedOutputs;
        // The lists are passed by value, so the load keeps working on one consistent set even if
        // another handler replaces the members while it is suspended.
        co_await loadWithDevices(_inputs, _loadedOutputs, _loadedRings, event.isCallActive,
                                 event.isUserLaunch, emit);
    } catch (...) {
        const std::string error = describeException(std::current_exception());
        Log::printWrapped("Error fetching audio devices: " + error);
        emit(AudioSettingState::error("Failed to load audio devices: " + error));
    }
}

// Chooses one device of each type, stores the choice, applies it unless a call is active, and
// emits the loaded state. A device pointer left null means "not found" and ends as the first of
// its list, so an unplugged device does not make the load fail.
QCoro::Task<> AudioSettingBloc::loadWithDevices(std::vector<InputDeviceInfo> I,
                                                std::vector<OutputDeviceInfo> O,
                                                std::vector<OutputDeviceInfo> R, bool isCallActive,
                                                bool userLaunch, Emit emit) {
    const char* loader =
        userLaunch ? "_loadAudioSettingsWithDevices" : "_loadAudioSettingsWithNewDefaultDevices";
    try {
        AudioSettingLoaded next;
        const auto stored = _deps.prefs->record();
        // No record yet: the first devices are taken and stored. If another handler creates a
        // record in the meantime, that one is kept.
        if (!stored) {
            const auto& input = firstOf(I, "input");
            const auto& output = firstOf(O, "output");
            const auto& ring = firstOf(R, "ring");
            bootstrapSettingsIfMissing(input, output, ring);
            next.inputDevice = input;
            next.outputDevice = output;
            next.ringDevice = ring;
        } else {
            const AudioSettingsRecord& s = *stored;
            next.inputVolume = s.inputLevel();
            next.outputVolume = s.outputLevel();
            next.ringVolume = s.ringLevel();
            next.useSeparateRingDevice = s.useSeparateRingDevice.value_or(false);
            const bool isBluetooth = s.isBluetooth.value_or(false);
            const auto ringName = s.ringDevice;
            const auto outputName = s.outputDevice;
            const auto inputName = s.inputDevice;
            // These point into the I, O and R copies held by this coroutine, so they stay valid
            // until the choice has been copied into next.
            const OutputDeviceInfo *ring = nullptr, *output = nullptr;
            const InputDeviceInfo* input = nullptr;
            if (userLaunch) {
                // A user launch takes the stored names as they are. A record without one of them
                // throws and ends in the fallback below, while a name that is merely not listed
                // goes on to the first device.
                if (!ringName || !outputName || !inputName)
                    throw std::runtime_error("the stored audio settings name no device");
                ring = findDevice(R, ringName);
                output = findDevice(O, outputName);
                input = findDevice(I, inputName);
                Log::d(std::string("AudioSettingBloc: Launch Source -> USER triggered: ring=") +
                       (ring ? ring->description : "-") +
                       ", output=" + (output ? output->description : "-") +
                       ", input=" + (input ? input->label : "-"));
            } else {
                const auto preferredOutput = s.userPreferredOutputDevice;
                const auto preferredInput = s.userPreferredInputDevice;
                const auto* storedInput = findDevice(I, inputName, true);
                const auto* storedOutput = findDevice(O, outputName, true);
                // The preferred names are used only when both are set and neither stored device is
                // listed. If just the stored microphone is still plugged in, the stored choice
                // wins over the preferred pair.
                if (!preferredOutput || preferredOutput->empty() || !preferredInput ||
                    preferredInput->empty() || storedInput || storedOutput) {
                    // True when the record names exactly the system's current input and output,
                    // which is also how it looks after a fallback to the system devices.
                    const bool onSystem = !I.empty() && !O.empty() && inputName &&
                                          *inputName == I.front().label && outputName &&
                                          *outputName == O.front().description;
                    if (onSystem) {
                        const bool systemPreferred = storedOutput &&
                                                     ascii::lower(storedOutput->description) ==
                                                         ascii::lower(O.front().description) &&
                                                     ascii::lower(storedOutput->description) ==
                                                         ascii::lower(preferredOutput.value_or(""));
                        const auto prevInput = s.previousInput;
                        const auto prevOutput = s.previousOutput;
                        const auto prevRing = s.previousRing;
                        // On the system devices, the previous ones are restored unless the user
                        // prefers the system output or one of the three names is unset. With
                        // outputs Speakers and Headset, "Speakers" stored, "Headset" preferred and
                        // "Headset" as previous output, the Headset is chosen. With "speakers"
                        // preferred, the first entries are taken.
                        if (systemPreferred || !prevInput || !prevOutput || !prevRing) {
                            ring = &firstOf(R, "ring");
                            output = &firstOf(O, "output");
                            input = &firstOf(I, "input");
                        } else {
                            // The previousInput, previousOutput and previousRing fields are
                            // separate from previousInputDevice and previousOutputDevice, which
                            // bootstrapSettingsIfMissing fills. A previous device that is no
                            // longer listed gives null and so becomes the first entry.
                            input = findDevice(I, prevInput, true);
                            output = findDevice(O, prevOutput, true);
                            ring = findDevice(R, prevRing, true);
                        }
                    } else {
                        ring = findDevice(R, ringName);
                        output = findDevice(O, outputName);
                        input = findDevice(I, inputName);
                    }
                } else {
                    output = findDevice(O, preferredOutput, true);
                    input = findDevice(I, preferredInput, true);
                    // The ring preference is optional here; without one the ring pointer stays
                    // null and the first ring device is used.
                    const auto preferredRing = s.userPreferredRingDevice;
                    if (preferredRing && !preferredRing->empty())
                        ring = findDevice(R, preferredRing, true);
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
            AudioSettingsRecord record = s;
            // The flag is put back after writeChoices, here and in the update below, so the value
            // read from the record is the one stored.
            writeChoices(record, next);
            record.isBluetooth = isBluetooth;
            // Written onto the record as it is now, not as it was read: a choice stored while
            // the microphones were being listed stays.
            _deps.prefs->update(
                [&](AudioSettingsRecord& r) {
                    writeChoices(r, next);
                    r.isBluetooth = isBluetooth;
                },
                record);
            Log::d(defaultDeviceText(std::string("AudioSettingBloc: ") + loader + " -> NEW DEVICES",
                                     next.inputDevice.label, next.outputDevice.description,
                                     next.ringDevice.description));
        }
        // During a call the load changes only the record and the state; it does not switch the
        // call layer's devices.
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
        // The fallback is a loaded state carrying a message, not an error state, so the devices
        // stay usable. Should one of the firstOf calls below throw, the exception goes on to
        // fetchAvailableDevices, which emits an error state instead.
        const std::string error = describeException(std::current_exception());
        Log::printWrapped("Error loading audio settings: " + error);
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
        // Copied, not moved, because the fallback is still read for the record and the log. An
        // existing record is not replaced by it.
        emit(AudioSettingState::of(fallback));
        bootstrapSettingsIfMissing(fallback.inputDevice, fallback.outputDevice,
                                   fallback.ringDevice);
        Log::d(defaultDeviceText(std::string("AudioSettingBloc: ") + loader +
                                     ": Fallback triggered (catch exception) -> AudioSettings "
                                     "initialized via recovery path",
                                 fallback.inputDevice.label, fallback.outputDevice.description,
                                 fallback.ringDevice.description));
    }
}

QCoro::Task<> AudioSettingBloc::onRefresh(RefreshAudioDevicesEvent, Emit emit) {
    // Refreshing builds on the loaded devices, so it does nothing before a load. The check is
    // repeated after each wait because the state may have changed by then.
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
            _supervisor.liveOutputs()));
        const AudioSettingLoaded s = *loaded();
        // Presence is decided by the device's name, ignoring case, whereas the record and the call
        // layer are given its description.
        const std::string ringName = ascii::lower(s.ringDevice.name);
        const bool ringPresent = std::any_of(
            _supervisor.liveOutputs().begin(), _supervisor.liveOutputs().end(),
            [&](const OutputDeviceInfo& d) { return ascii::lower(d.name) == ringName; });
        const AudioSettingsRecord record = _deps.prefs->record().value_or(recordOf(s));
        OutputDeviceInfo ring = s.ringDevice;
        // Three outcomes: a ring device that is gone is replaced by the first live output;
        // otherwise a listed preferred ring device takes over; otherwise the current one stays. An
        // empty output list lands in the last case, so a moment without outputs does not lose the
        // choice.
        if (!ringPresent && !_supervisor.liveOutputs().empty()) {
            ring = _supervisor.liveOutputs().front();
            Log::d("AudioSettingBloc: ring device \"" + s.ringDevice.description +
                   "\" is no longer available, ringing falls back to \"" + ring.description + "\"");
        } else if (const auto* preferred =
                       findDevice(_supervisor.liveOutputs(),
                                  record.userPreferredRingDevice.value_or(""), true)) {
            ring = *preferred;
        }
        // Derived from the devices and not from a user switch: ring "Speakers" with output
        // "Headset" gives true, the same description for both gives false.
        const bool separate = ring.description != s.outputDevice.description;
        persist([&](AudioSettingsRecord& r) {
            r.ringDevice = ring.description;
            r.useSeparateRingDevice = separate;
        });
        co_await _deps.calls->setRingAudioOutput(ring.description);
        if (emit.isDone() || !loaded())
            co_return;
        // Taken from the state as it is now and not from s, so a volume or device changed during
        // the ring call is not undone.
        AudioSettingLoaded next = loaded()->copy();
        next.availableInputDevices = inputs;
        next.availableOutputDevices = _supervisor.liveOutputs();
        next.availableRingDevices = _supervisor.liveOutputs();
        next.ringDevice = ring;
        next.useSeparateRingDevice = separate;
        emit(AudioSettingState::of(std::move(next)));
    } catch (...) {
        // The devices shown before the failure are kept and only the message is added.
        if (!emit.isDone() && loaded())
            emit(
                AudioSettingState::of(loaded()->copy("Failed to refresh audio devices: " +
                                                     describeException(std::current_exception()))));
    }
}

QCoro::Task<> AudioSettingBloc::onConfirm(ConfirmAudioDevicesEvent, Emit emit) {
    if (!loaded())
        co_return;
    // A copy, so that exactly the same devices are applied, stored and shown even if the screen's
    // pick changes during the wait.
    const AudioSettingLoaded s = *loaded();
    try {
        // Applied before being stored: if this throws, nothing is saved and no success message
        // appears.
        co_await applyDevices(s.inputDevice, s.outputDevice);
        if (emit.isDone())
            co_return;
        // Confirming makes the output the ring device as well. The user-preferred names written
        // here are the ones an application launch and a refresh look up later.
        const bool stored = persist([&](AudioSettingsRecord& r) {
            r.inputDevice = s.inputDevice.label;
            r.userPreferredInputDevice = s.inputDevice.label;
            r.outputDevice = s.outputDevice.description;
            r.ringDevice = s.outputDevice.description;
            r.userPreferredOutputDevice = s.outputDevice.description;
            r.userPreferredRingDevice = s.outputDevice.description;
        });
        Log::d(defaultDeviceText("AudioSettingBloc: _onConfirmAudioDevicesEvent -> CONFIRMED",
                                 s.inputDevice.label, s.outputDevice.description,
                                 s.outputDevice.description));
        // A refused write is not called saved: the store's own notice has told the user.
        if (stored)
            toast(
                "Your preferred audio devices have been successfully saved and are ready to use.");
        if (!loaded())
            co_return;
        // Volumes and lists come from the current state, but the confirmed devices are put back
        // over any pick shown in the meantime. This also happens when the store refused the write,
        // since the devices are already applied.
        AudioSettingLoaded next = loaded()->copy();
        next.inputDevice = s.inputDevice;
        next.outputDevice = s.outputDevice;
        next.ringDevice = s.outputDevice;
        emit(AudioSettingState::of(std::move(next)));
    } catch (...) {
        // A failure is only logged: the state stays as it was, with the pick still shown but not
        // saved.
        Log::printWrapped("AudioSettingBloc: confirm failed: " +
                          describeException(std::current_exception()));
    }
}

// Only the state changes here; onConfirm later reads the pick from it. The member pointer selects
// which device is replaced, and its type must equal that of the device passed in, so an input
// cannot be put into an output field.
template <class Device>
void AudioSettingBloc::showPicked(const char* step, Device AudioSettingLoaded::*field,
                                  Device device, Emit& emit) {
    if (!loaded())
        return;
    // Logged before the copy is changed, so the line shows the devices being replaced and not the
    // new pick.
    Log::d(defaultsText(step, loaded()->inputDevice.label, loaded()->outputDevice.description,
                        loaded()->ringDevice.description));
    AudioSettingLoaded next = loaded()->copy();
    next.*field = std::move(device);
    emit(AudioSettingState::of(std::move(next)));
}

// The ring device is left alone at this point; it follows the output only on confirm.
void AudioSettingBloc::onOutputUi(UpdateOutputDeviceUIEvent event, Emit emit) {
    showPicked("AudioSettingBloc: _onUpdateOutputDeviceUI ->", &AudioSettingLoaded::outputDevice,
               std::move(event.device), emit);
}

void AudioSettingBloc::onInputUi(UpdateInputDeviceUIEvent event, Emit emit) {
    showPicked("AudioSettingBloc: _onUpdateInputDeviceUI ->", &AudioSettingLoaded::inputDevice,
               std::move(event.device), emit);
}

}  // namespace vennari
