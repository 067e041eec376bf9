// The audio settings holder: volumes, device choices and the switch of a live call's devices.
#include "app/features/audio_settings/bloc/audio_setting_bloc.h"

#include <QFile>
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

// ---------------------------------------------------------------------------------------------
// Volumes
// ---------------------------------------------------------------------------------------------

std::optional<bool> AudioSettingBloc::microphoneAvailable() const {
    // An empty answer means "not known yet", which callers can tell apart from false, "known to
    // have no microphone". In the error state the list comes from the holder's own _inputs instead
    // of the loaded state.
    switch (state().kind) {
        case AudioSettingState::Kind::loaded:
            return !state().loaded.availableInputDevices.empty();
        case AudioSettingState::Kind::error:
            return !_inputs.empty();
        default:
            return std::nullopt;
    }
}

// The guard is a deadline on the monotonic clock, so it needs no timer and a change of the wall
// clock does not shift it. Once the deadline passes, the stored value stays but reads as inactive;
// a guard that was not armed is inactive too.
bool AudioSettingBloc::isOutputVolumeGuardActive() const {
    return _volumeGuardDeadline && _deps.clock->monotonic() < *_volumeGuardDeadline;
}

// Arming again replaces the deadline, so the window counts from the latest device change. Callers
// arm it before they start the switch, which covers mixer events that arrive while the switch is
// still being awaited.
void AudioSettingBloc::armOutputVolumeGuard(const std::string& reason) {
    _volumeGuardDeadline = _deps.clock->monotonic() + kVolumeGuard;
    Log::d("AudioSettingBloc: output-volume guard armed for 6s (" + reason + ")");
    reportAppEvent("output volume guard armed (" + reason + ")");
}

// Standard exceptions end here in a log line, so a failed volume write does not abort the device
// switch or volume handler that called this.
void AudioSettingBloc::reapplyStoredOutputVolume(const std::string& reason, double stored) {
    try {
        // An unreadable system level skips the comparison and the stored level is written anyway.
        // With 0.50 stored, a reading of 0.505 differs by 0.005 and is left alone, while 0.80 is
        // overwritten.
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
    // Levels run as fractions, so the tolerance is one percentage point: 0.505 against a stored
    // 0.50 is skipped, 0.52 goes on. A mixer event that reports the level just set also ends here,
    // which keeps the app and the system mixer from answering each other.
    if (std::abs(v - s) < kTolerance) {
        Log::printWrapped("AudioSettingBloc: ⏭️ Volume already set to " + percent(v) +
                          "%, skipping redundant call (fromMixer: " + mixer + ")");
        co_return;
    }
    // A device change can make the mixer report the new device's level, which would then replace
    // the user's stored one. Within the window such events are refused and the stored level is put
    // back; changes that do not come from the mixer still pass.
    if (event.fromMixer && isOutputVolumeGuardActive()) {
        Log::d("AudioSettingBloc: system mixer level " + percent(v) +
               "% ignored during the device-change window; the stored " + percent(s) +
               "% stays and is re-asserted");
        reapplyStoredOutputVolume("mixer event during device change", s);
        co_return;
    }
    try {
        Log::printWrapped("AudioSettingBloc: Setting output volume to: " + percent(v) +
                          "% (fromMixer: " + mixer + ")");
        AudioSettingLoaded next = loaded()->copy();
        next.outputVolume = v;
        // The new level is shown before the call has taken it. The record is written further down,
        // after the call returns without throwing, so a failure leaves the stored level as it was.
        emit(AudioSettingState::of(std::move(next)));
        // The token is taken before the wait because the holder can go while the coroutine is
        // suspended. After the wait no member may be touched until alive() has been checked; the
        // other handlers here follow the same order.
        auto token = lifeToken();
        co_await _deps.calls->setCallOutputVolume(v);
        if (!token.alive())
            co_return;
        persist([v](AudioSettingsRecord& r) { r.outputVolume = v; });
        Log::printWrapped("AudioSettingBloc: 📝 State updated with volume: " + percent(v) + "%");
        // A level that came from the mixer is already the system's, so writing it back would be an
        // echo. Other changes still have to reach the system.
        if (!event.fromMixer)
            _deps.endpoints->setSystemVolume(v);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AudioSettingBloc: ❌ Error in _onUpdateOutputVolume: ") +
                          e.what());
    }
}

QCoro::Task<> AudioSettingBloc::onInputVolume(UpdateInputVolumeEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const double v = event.volume;
    if (std::abs(v - loaded()->inputVolume) < kTolerance) {
        Log::printWrapped("AudioSettingBloc: ⏭️ Input volume already set to " + percent(v) +
                          "%, skipping redundant call");
        co_return;
    }
    Log::printWrapped("AudioSettingBloc: Setting input volume to: " + percent(v) + "%");
    AudioSettingLoaded next = loaded()->copy();
    next.inputVolume = v;
    emit(AudioSettingState::of(next));
    try {
        auto token = lifeToken();
        // The target is picked once, when the event is handled: a live call gets the level on its
        // own input, otherwise it goes to the app's input. Both paths then store the same value.
        if (_deps.calls->hasActiveCalls()) {
            co_await _deps.calls->setCallInputVolume(v);
            Log::printWrapped(
                "AudioSettingBloc: ✅ Set WebRTC input volume during call: " + percent(v) + "%");
        } else {
            co_await _deps.calls->setAppInputVolume(v);
            Log::printWrapped(
                "AudioSettingBloc: ✅ Set Windows microphone endpoint volume: " + percent(v) + "%");
        }
        if (!token.alive())
            co_return;
        persist([v](AudioSettingsRecord& r) { r.inputVolume = v; });
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AudioSettingBloc: ❌ Error setting input volume: ") +
                          e.what());
        // The copy is taken afresh because the state may have changed during the wait. The
        // requested level stays on show but is not stored, since the throw skipped persist().
        if (!emit.isDone() && loaded()) {
            AudioSettingLoaded again = loaded()->copy();
            again.inputVolume = v;
            emit(AudioSettingState::of(std::move(again)));
        }
    }
}

// Unlike the other two volumes, this one has no tolerance check, so an event with an unchanged
// level is still emitted, stored and, if asked for, previewed.
void AudioSettingBloc::onRingVolume(UpdateRingVolumeEvent event, Emit emit) {
    if (!loaded())
        return;
    try {
        AudioSettingLoaded next = loaded()->copy();
        next.ringVolume = event.volume;
        emit(AudioSettingState::of(next));
        const double v = event.volume;
        persist([v](AudioSettingsRecord& r) { r.ringVolume = v; });
        // The preview is queued after the new level has been emitted and stored, and it takes the
        // ring device from the current state.
        if (event.playPreview)
            _checks.add(TestRingtoneEvent{loaded()->ringDevice});
    } catch (const std::exception& e) {
        // The error text goes onto a copy of the loaded state, so the state stays loaded and the
        // device lists and levels remain available beside the message.
        emit(AudioSettingState::of(
            loaded()->copy(std::string("Failed to set ring volume: ") + e.what())));
    }
}

// ---------------------------------------------------------------------------------------------
// Device choices and switching
// ---------------------------------------------------------------------------------------------

QCoro::Task<> AudioSettingBloc::onOutputDevice(UpdateOutputDeviceEvent event, Emit emit) {
    // Both choice handlers fill the same struct. The first field tells choose() which side is
    // meant, and the device slot of the other side stays default-constructed and must not be
    // applied or stored.
    DeviceChoice choice{true, event.device, {}, event.isCallActive, event.showToast};
    co_await choose(std::move(choice), emit);
}

QCoro::Task<> AudioSettingBloc::onInputDevice(UpdateInputDeviceEvent event, Emit emit) {
    DeviceChoice choice{false, {}, event.device, event.isCallActive, event.showToast};
    co_await choose(std::move(choice), emit);
}

// The user's choice of an output or a microphone: shown at once; in a call the pair is switched
// together (the other side follows by name), otherwise the engine takes the device; stored as
// the user's preference. A failure is logged and shown, whichever side was chosen.
QCoro::Task<> AudioSettingBloc::choose(DeviceChoice choice, Emit emit) {
    if (!loaded())
        co_return;
    const OutputDeviceInfo d = choice.output;
    const InputDeviceInfo m = choice.input;
    const char* side = choice.isOutput ? "output" : "input";
    try {
        _supervisor.userChose();
        // The old state is kept for the closing log line, which names the devices in force before
        // the choice.
        const AudioSettingLoaded before = *loaded();
        AudioSettingLoaded next = before.copy();
        if (choice.isOutput)
            next.outputDevice = d;
        else
            next.inputDevice = m;
        emit(AudioSettingState::of(next));
        const std::string reason = "user selected output " + quoted(d.description);
        // Armed ahead of the switch, for outputs alone: a new output brings its own level, whereas
        // a new microphone leaves the output level alone.
        if (choice.isOutput)
            armOutputVolumeGuard(reason);
        auto token = lifeToken();
        // In a call these helpers work out the other side and queue an OnSetNewAudioDevicesOnCall
        // event. The switch itself happens in onPairSwitch, so this handler goes on to store the
        // choice without waiting for it.
        if (choice.isCallActive) {
            if (choice.isOutput)
                setInputFromOutput(d, true);
            else
                setOutputFromInput(m, true);
        } else if (choice.isOutput) {
            co_await setWebRTCAudioOutput(d.description);
            if (!token.alive() || !loaded())
                co_return;
            // The level is read from the state after the wait, not from the earlier copy, so a
            // volume change made meanwhile is the one re-applied.
            reapplyStoredOutputVolume(reason, loaded()->outputVolume);
        } else {
            co_await setWebRTCAudioInput(m.label);
        }
        if (!token.alive())
            co_return;
        bool stored = false;
        if (choice.isOutput) {
            // QCoro tasks start running when they are created, so both device calls are under way
            // before the first is awaited.
            auto dtmf = _deps.calls->setDtmfOutputDevice(d.description);
            auto ring = _deps.calls->setRingAudioOutput(d.description);
            co_await std::move(dtmf);
            co_await std::move(ring);
            if (!token.alive())
                co_return;
            Log::printWrapped("AudioSettingBloc: Also saving device ID: " + d.name);
            // The device in use and the user's preference are stored as separate fields. A later
            // hot-plug switch in onSetNew rewrites the first and leaves the second, which is how
            // it can find its way back to this choice.
            stored = persist([&](AudioSettingsRecord& r) {
                r.outputDevice = d.description;
                r.outputDeviceId = d.name;
                r.userPreferredOutputDevice = d.description;
            });
        } else {
            stored = persist([&](AudioSettingsRecord& r) {
                r.inputDevice = m.label;
                r.userPreferredInputDevice = m.label;
            });
        }
        _deps.prefs->markFirstRunBannerSeen();
        // A refused write is not called saved: the store's own notice has told the user.
        if (choice.showToast && stored)
            toast("Your preferred device has been saved successfully.");
        Log::d(defaultsText(choice.isOutput ? "AudioSettingBloc: _onUpdateOutputDevice ->"
                                            : "AudioSettingBloc: _onUpdateInputDevice ->",
                            before.inputDevice.label, before.outputDevice.description,
                            before.ringDevice.description));
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AudioSettingBloc: ❌ Failed to set ") + side +
                          " device: " + e.what());
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(
                loaded()->copy(std::string("Failed to set ") + side + " device: " + e.what())));
    }
}

void AudioSettingBloc::onRingDevice(UpdateRingDeviceEvent event, Emit emit) {
    if (!loaded())
        return;
    const OutputDeviceInfo r = event.device;
    try {
        const AudioSettingLoaded before = *loaded();
        // Choosing the device that is already the output turns the separate-ring flag off. With
        // "Speakers" as output, ring "Speakers" gives false and ring "Headset" gives true.
        const bool separate = !(r == before.outputDevice);
        AudioSettingLoaded next = before.copy();
        next.ringDevice = r;
        next.useSeparateRingDevice = separate;
        emit(AudioSettingState::of(next));
        const bool stored = persist([&](AudioSettingsRecord& record) {
            record.ringDevice = r.description;
            record.userPreferredRingDevice = r.description;
            record.useSeparateRingDevice = separate;
        });
        // A refused write is not called saved: the store's own notice has told the user.
        if (stored)
            toast("Your preferred device has been saved successfully.");
        Log::d(defaultsText("AudioSettingBloc: _onUpdateRingDevice ->", before.inputDevice.label,
                            before.outputDevice.description, before.ringDevice.description));
    } catch (const std::exception& e) {
        emit(AudioSettingState::of(
            loaded()->copy(std::string("Failed to set ring device: ") + e.what())));
    }
}

// Finds the microphone that belongs to output `o` and queues both for the call. The work is done
// inside the callback so that switchCallPair can catch its exceptions and fall back.
void AudioSettingBloc::setInputFromOutput(const OutputDeviceInfo& o, bool isCallActive) {
    switchCallPair("setInputFromOutput", isCallActive, [&](const AudioSettingLoaded& s) {
        const auto& outputs = s.availableOutputDevices;
        // The front of the list stands for the system device. Choosing it keeps the system
        // microphone at the front of the input list, with no search by name.
        const bool isSystem = !outputs.empty() && outputs.front() == o;
        // Throws when there are no microphones, which switchCallPair catches. Otherwise the front
        // entry is the default that stays if the search below finds no partner.
        InputDeviceInfo input = firstOf(s.availableInputDevices, "input");
        if (!isSystem)
            if (auto paired =
                    inputMatching(s.availableInputDevices, o, pairingLog("setInputFromOutput")))
                input = std::move(*paired);
        return CallPair{std::move(input), o};
    });
}

// The mirror of setInputFromOutput: the microphone is given and the output is looked up. The
// system entry is recognised here by device id instead of by comparing whole devices.
void AudioSettingBloc::setOutputFromInput(const InputDeviceInfo& m, bool isCallActive) {
    switchCallPair("setOutputFromInput", isCallActive, [&](const AudioSettingLoaded& s) {
        const auto& inputs = s.availableInputDevices;
        const bool isSystem = !inputs.empty() && inputs.front().id == m.id;
        OutputDeviceInfo output = firstOf(s.availableOutputDevices, "output");
        if (!isSystem)
            if (auto paired =
                    outputMatching(s.availableOutputDevices, m, pairingLog("setOutputFromInput")))
                output = std::move(*paired);
        return CallPair{m, std::move(output)};
    });
}

// Both pairings: the pair `pick` chooses from the loaded state goes to the call with the ring
// device kept where it is still there; an error falls back to the system devices.
void AudioSettingBloc::switchCallPair(
    const char* step, bool isCallActive,
    const std::function<CallPair(const AudioSettingLoaded&)>& pick) {
    if (!loaded())
        return;
    // A copy, not a reference: the pair, the ring lookup and the fallback all work on the same
    // lists, and the `ring` pointer below points into this copy.
    const AudioSettingLoaded s = *loaded();
    try {
        CallPair pair = pick(s);
        // The label must match exactly. A hit hands over the list's entry and a miss the state's
        // own copy, so the ring keeps its label either way.
        const auto* ring = findDevice(s.availableRingDevices, s.ringDevice.description, true);
        add(OnSetNewAudioDevicesOnCall{std::move(pair.input), std::move(pair.output),
                                       ring ? *ring : s.ringDevice, isCallActive});
    } catch (const std::exception& e) {
        Log::d(std::string("AudioSettingBloc: Error in ") + step + " " + e.what() +
               ", stacktrace: -");
        // The fallback needs an entry on both sides. With no microphones, firstOf throws "no input
        // device", the fallback finds the same empty list, logs it and queues nothing.
        fallbackToSystemDevice(s, s.availableInputDevices, s.availableOutputDevices,
                               s.availableRingDevices);
    }
}

// Carries out the pair that switchCallPair queued: show it, arm the guard, apply it, restore the
// volume, then store it. The ring device is passed to the calls, but its state and record fields
// are not changed here.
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
        auto applying = applyDevices(m.label, o.description, r.description);
        co_await std::move(applying);
        if (!token.alive())
            co_return;
        // The state may have stopped being loaded during the wait, so it is tested again. The
        // volume comes after the devices because a level set earlier would land on the old output.
        if (loaded())
            reapplyStoredOutputVolume(reason, loaded()->outputVolume);
        Log::d(defaultDeviceText("AudioSettingBloc: _onSetNewAudioDevicesOnCall ->", m.label,
                                 o.description, r.description));
        reportAppEvent("call devices set output \"" + o.description + "\"");
        // Both sides become the user's preference, including the one found by name. A throw while
        // applying skips this, so a failed switch stores nothing from this handler.
        persist([&](AudioSettingsRecord& record) {
            record.inputDevice = m.label;
            record.outputDevice = o.description;
            record.userPreferredInputDevice = m.label;
            record.userPreferredOutputDevice = o.description;
            record.outputDeviceId = o.name;
        });
    } catch (const std::exception& e) {
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(loaded()->copy("Failed to switch the call's audio to " +
                                                      o.description + ": " + e.what())));
    }
}

// The media's input and output first, then the calls' DTMF and ring outputs together. Stops
// early when the holder goes meanwhile; the caller checks its own token once this returns.
QCoro::Task<> AudioSettingBloc::applyDevices(std::string input, std::string output,
                                             std::string ring) {
    // The names are taken by value so that they live in the coroutine's own frame; references to a
    // caller's strings could dangle across the waits below.
    auto token = lifeToken();
    co_await setWebRTCAudioInput(input);
    if (!token.alive())
        co_return;
    co_await setWebRTCAudioOutput(output);
    if (!token.alive())
        co_return;
    // Both calls are started before either is awaited, so the ring output does not wait for the
    // DTMF one to finish.
    auto dtmf = _deps.calls->setDtmfOutputDevice(output);
    auto ringing = _deps.calls->setRingAudioOutput(ring);
    co_await std::move(dtmf);
    co_await std::move(ringing);
}

// Prepares a switch to the event's output without making it: it gathers the current devices, finds
// a matching microphone and ring device, and queues a SetNewAudioSettingsEvent that onSetNew
// applies.
QCoro::Task<> AudioSettingBloc::onReset(ResetAudioSettingsEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const auto o = event.outputDevice;
    const auto& decided = _supervisor.lastDecidedOutput();
    // A fallback can be overtaken while it waits in the queue. If it asks for "A" and the
    // supervisor has since decided on "B", it is dropped and a refresh is queued instead. Names
    // are compared without regard to case; a reset that is not a fallback, or one with no decision
    // on record, goes on.
    if (event.isFallback && decided && ascii::lower(decided->name) != ascii::lower(o.name)) {
        Log::d("AudioSettingBloc: stale fallback to \"" + o.description +
               "\" skipped: a newer decision chose \"" + decided->description + "\"");
        add(RefreshAudioDevicesEvent{});
        co_return;
    }
    // Cleared after the comparison above, which reads the decision through a reference; `decided`
    // must not be used past this point.
    _supervisor.forgetDecision();
    // Declared outside the try so that the handler below can pass on what was gathered. If the
    // failure comes before the list is filled, it is still empty and the fallback logs that and
    // stops.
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
            "AudioSettingBloc: _onResetAudioSettings-> FILTERED OUTPUT DEVICES",
            _supervisor.liveOutputs()));
        const AudioSettingLoaded s = *loaded();
        // Fewer live outputs than the state lists means that a device has gone, so the system
        // devices are taken instead of the requested one. With three listed and two live it falls
        // back; with three or more live it goes on. The test compares counts, not names.
        if (_supervisor.liveOutputs().size() < s.availableOutputDevices.size()) {
            fallbackToSystemDevice(s, inputs, _supervisor.liveOutputs(), _supervisor.liveOutputs());
            co_return;
        }
        // The front microphone is the default, replaced when one matches the output by name. With
        // no microphones this throws into the handler below.
        InputDeviceInfo input = firstOf(inputs, "input");
        if (auto paired = inputMatching(inputs, o, pairingLog("_onResetAudioSettings")))
            input = std::move(*paired);
        // The wanted ring device is looked up among the live outputs by exact label. If it is
        // absent, the ring device from the state is kept.
        const auto* found =
            findDevice(_supervisor.liveOutputs(), event.ringDevice.description, true);
        const OutputDeviceInfo ring = found ? *found : s.ringDevice;
        Log::d(defaultDeviceText("AudioSettingBloc: _onResetAudioSettings -> NEW (old: " +
                                     s.outputDevice.description + ")",
                                 input.label, o.description, ring.description));
        // The closing false marks an ordinary switch, so onSetNew will not record the old devices
        // as the previous ones. The live outputs serve as both the output and the ring list.
        add(SetNewAudioSettingsEvent{input, o, ring, inputs, _supervisor.liveOutputs(),
                                     _supervisor.liveOutputs(), false});
        Log::d(
            defaultDeviceText("AudioSettingBloc: _switchToNewDevice -> NEW DEFAULT DEVICE APPLIED",
                              input.label, o.description, ring.description));
    } catch (...) {
        // Catches exceptions that do not derive from std::exception as well, so those also end in
        // the fallback below.
        Log::printWrapped("Error resetting audio settings: " +
                          describeException(std::current_exception()) + "\n-");
        if (!emit.isDone() && loaded())
            fallbackToSystemDevice(*loaded(), inputs, _supervisor.liveOutputs(),
                                   _supervisor.liveOutputs());
    }
}

// Queues a switch to the system devices and does not apply it itself. It takes the lists as
// parameters because onReset has fresher ones than the state holds.
void AudioSettingBloc::fallbackToSystemDevice(const AudioSettingLoaded& state,
                                              const std::vector<InputDeviceInfo>& inputs,
                                              const std::vector<OutputDeviceInfo>& outputs,
                                              const std::vector<OutputDeviceInfo>& rings) {
    auto filteredOutputs = systemFirstOutputs(outputs);
    auto filteredInputs = systemFirstInputs(inputs);
    // Checked before front() is called, which is undefined on an empty vector. Both sides are
    // required, so one missing side leaves the current devices as they are.
    if (filteredOutputs.empty() || filteredInputs.empty()) {
        Log::d("AudioSettingBloc: _fallbackToSystemDevice -> no system device to fall back to");
        return;
    }
    const OutputDeviceInfo output = filteredOutputs.front();
    const InputDeviceInfo input = filteredInputs.front();
    // The ring device survives a fallback if its exact label is still listed; otherwise ringing
    // moves to the system output.
    const auto* found = findDevice(rings, state.ringDevice.description, true);
    const OutputDeviceInfo ring = found ? *found : output;
    // The event carries the lists as they were passed in, not the reordered copies, which serve to
    // pick the front device. The closing true makes onSetNew remember the devices being left.
    add(SetNewAudioSettingsEvent{input, output, ring, inputs, outputs, rings, true});
    Log::d(defaultDeviceText("AudioSettingBloc: _fallbackToSystemDevice -> FALLBACK APPLIED",
                             input.label, output.description, ring.description));
    reportAppEvent("audio fallback output \"" + output.description + "\"");
}

// The last step of the hot-plug and fallback paths. Unlike onPairSwitch, it applies the devices
// first and shows them afterwards, so the state changes once the switch has gone through.
QCoro::Task<> AudioSettingBloc::onSetNew(SetNewAudioSettingsEvent event, Emit emit) {
    if (!loaded())
        co_return;
    const auto m = event.inputDevice;
    const auto o = event.outputDevice;
    const auto r = event.ringDevice;
    // Taken before the wait, so that the previous-device fields below name what was in use when
    // the switch began.
    const AudioSettingLoaded before = *loaded();
    try {
        armOutputVolumeGuard("hot-plug switch to " + quoted(o.description) +
                             (event.isFallback ? " (fallback)" : ""));
        auto token = lifeToken();
        auto applying = applyDevices(m.label, o.description, r.description);
        co_await std::move(applying);
        if (!token.alive() || !loaded())
            co_return;
        // The user's preferred devices are left out on purpose of the write: a hot-plug switch
        // must not replace them, as the correction further down depends on them.
        persist([&](AudioSettingsRecord& record) {
            record.inputDevice = m.label;
            record.outputDevice = o.description;
            record.ringDevice = r.description;
            if (event.isFallback) {
                record.previousInput = before.inputDevice.label;
                record.previousOutput = before.outputDevice.description;
                record.previousRing = before.ringDevice.description;
            }
        });
        // Built on the current state instead of `before`, so that a volume changed during the wait
        // is not undone.
        AudioSettingLoaded next = loaded()->copy();
        next.inputDevice = m;
        next.outputDevice = o;
        next.ringDevice = r;
        next.availableInputDevices = event.availableInputDevices;
        next.availableOutputDevices = event.availableOutputDevices;
        next.availableRingDevices = event.availableRingDevices;
        emit(AudioSettingState::of(next));
        _supervisor.repairActiveCallAudioAfterDeviceChange();
        reapplyStoredOutputVolume("hot-plug switch to " + quoted(o.description), next.outputVolume);
        // Allows one correction per round. A correction queued below returns here through onReset,
        // clears the flag and stops. Without this, a preferred output that does not stick could
        // keep the two handlers queueing events for each other.
        if (_correctionPending) {
            _correctionPending = false;
            co_return;
        }
        const AudioSettingsRecord record = _deps.prefs->record().value_or(AudioSettingsRecord());
        const std::string preferred = ascii::lower(record.userPreferredOutputDevice.value_or(""));
        const std::string preferredRing = ascii::lower(record.userPreferredRingDevice.value_or(""));
        // The preferred name may be part of the label, ignoring case: "headset" is satisfied by
        // "Headset (USB)". The empty test has to be there because an empty string is found in any
        // label and would mean nothing.
        if (preferred.empty() || ascii::lower(o.description).find(preferred) != std::string::npos)
            co_return;
        // The first output that contains the preferred name wins. If none does, the device just
        // applied stays and no correction is queued.
        for (const auto& candidate : event.availableOutputDevices) {
            if (ascii::lower(candidate.description).find(preferred) == std::string::npos)
                continue;
            Log::d("AudioSettingBloc: post-switch correction toward the preferred output \"" +
                   candidate.description + "\"");
            _correctionPending = true;
            // The ring device needs a full match with the preferred name, ignoring case. Failing
            // that, the first ring device is used, and with an empty list it stays blank; onReset
            // then keeps the state's ring if it finds no such label.
            OutputDeviceInfo correctionRing;
            bool foundRing = false;
            for (const auto& d : event.availableRingDevices)
                if (ascii::lower(d.description) == preferredRing) {
                    correctionRing = d;
                    foundRing = true;
                    break;
                }
            if (!foundRing && !event.availableRingDevices.empty())
                correctionRing = event.availableRingDevices.front();
            // Sent with isFallback false, so the stale-decision test in onReset does not drop it.
            add(ResetAudioSettingsEvent{candidate, correctionRing, false});
            break;
        }
    } catch (const std::exception& e) {
        // If applying the devices throws, the state has not been changed yet, so the message
        // appears beside the devices shown before the switch.
        if (!emit.isDone() && loaded())
            emit(AudioSettingState::of(loaded()->copy("Failed to switch the audio devices to " +
                                                      o.description + ": " + e.what())));
    }
}

}  // namespace vennari
