/*
 * Decides which output the application plays through when devices come and go. Endpoint notices
 * are debounced, then processDevices() compares the new list with _liveOutputs and either asks the
 * host to switch with resetTo() or only to refresh its lists. A lost output is replaced at once
 * during a call, but after a grace period otherwise, and is remembered for a while so that it can
 * be restored when it returns. If another device changed during a call, a delayed repair reapplies
 * the call's audio. stop() ends the watching, the timers and a waiting repair.
 */
#include "app/features/audio_settings/bloc/audio_output_supervisor.h"

#include <algorithm>
#include <map>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/audio_settings/bloc/audio_setting_bloc_support.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/loggers/app_logger.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace audio_setting_detail;

// Nothing is watched until start() is called.
AudioOutputSupervisor::AudioOutputSupervisor(Host& host, Dependencies dependencies)
    : _host(host), _deps(dependencies) {}

AudioOutputSupervisor::~AudioOutputSupervisor() {
    stop();
    _life->exists = false;
}

// Runs once; later calls, such as the destructor's after an explicit stop, return at the flag. The
// timers are cancelled and the endpoint callback replaced because they capture `this`.
void AudioOutputSupervisor::stop() {
    if (_life->closed)
        return;
    _life->closed = true;
    cancelTimer(_debounceTimer);
    cancelTimer(_graceTimer);
    cancelTimer(_repairTimer);
    _lastDecidedOutput.reset();
    _deps.endpoints->watchOutputs(nullptr);
    // Closed above: a repair resumed here ends at once.
    _waits.close();
}

// An id of 0 means that no timer is pending. The timer callbacks zero their own id first, which
// lets processDevices() read _graceTimer as "a grace period is running".
void AudioOutputSupervisor::cancelTimer(Clock::TimerId& id) {
    if (id)
        _deps.clock->cancelTimer(id);
    id = 0;
}

// A choice made by hand outranks an automatic restore: with the displaced name forgotten, that
// device's return within its 30 seconds no longer counts as a restore.
void AudioOutputSupervisor::userChose() {
    _displacedDeviceName.clear();
    _lastDecidedOutput.reset();
}

void AudioOutputSupervisor::start() {
    _deps.endpoints->watchOutputs([this](std::vector<OutputDeviceInfo> list) {
        // Each notice restarts the wait, so a burst is handled once, with its last list: notices
        // at 0, 100 and 200 ms lead to one pass at 500 ms.
        cancelTimer(_debounceTimer);
        _debounceTimer = _deps.clock->startTimer(300ms, [this, list = std::move(list)] {
            _debounceTimer = 0;
            if (!listsEqualByName(list, _liveOutputs))
                processDevices(list);
        });
    });
}

// Names are compared without regard to case, and junk entries count neither as added nor as
// removed. Additions are handled before removals. Each way out stores F in _liveOutputs, the
// baseline for the next comparison; a return that skipped this would report the same changes
// again.
void AudioOutputSupervisor::processDevices(const std::vector<OutputDeviceInfo>& R) {
    std::vector<std::string> previous, current;
    for (const auto& d : _liveOutputs)
        previous.push_back(ascii::lower(d.name));
    for (const auto& d : R)
        current.push_back(ascii::lower(d.name));
    auto in = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<OutputDeviceInfo> added, removed;
    for (const auto& d : R)
        if (!in(previous, ascii::lower(d.name)) && !isJunkDevice(d))
            added.push_back(d);
    for (const auto& d : _liveOutputs)
        if (!in(current, ascii::lower(d.name)) && !isJunkDevice(d))
            removed.push_back(d);
    Log::d(buildOutputDeviceListLog("AudioSettingBloc: outputDevices", R));
    const auto F = _host.systemFirstOutputs(R);
    Log::d(buildOutputDeviceListLog("AudioSettingBloc: _processDevices -> FILTERED OUTPUT DEVICES",
                                    F));
    // Until the settings are loaded there is no current output to judge, so the list only becomes
    // the baseline and its devices won't count as newly connected later.
    if (!_host.loaded()) {
        _liveOutputs = F;
        return;
    }
    // A copy, so the tests further down still see the settings as they were before this pass calls
    // resetTo() or refreshDevices().
    const AudioSettingLoaded s = *_host.loaded();
    Log::d(defaultsText("AudioSettingBloc: _processDevices", s.inputDevice.label,
                        s.outputDevice.description, s.ringDevice.description));
    // The first list ever seen has no predecessor and isn't a change of topology. The volume guard
    // is armed here, before a switch is requested below.
    if (!previous.empty() && (!added.empty() || !removed.empty())) {
        _deps.calls->notifyTopologyChanged();
        _host.armOutputVolumeGuard("output topology changed (+" + std::to_string(added.size()) +
                                   "/-" + std::to_string(removed.size()) + ")");
    }
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < R.size(); ++i)
        position[ascii::lower(R[i].name)] = i;
    const auto record = _deps.prefs->record();
    if (!record) {
        _liveOutputs = F;
        return;
    }
    const std::string preferredRing = record->userPreferredRingDevice.value_or("");
    const std::string preferredOutput = record->userPreferredOutputDevice.value_or("");
    // Falls back to the first entry of F when the preferred ring device is absent, and to an empty
    // device when F is empty.
    const auto firstPreferredRing = [&]() -> OutputDeviceInfo {
        for (const auto& d : F)
            if (d.description == preferredRing)
                return d;
        return F.empty() ? OutputDeviceInfo{} : F.front();
    };

    if (!added.empty()) {
        Log::d(buildOutputDeviceListLog(
            "AudioSettingBloc: _processDevices -> NEWLY CONNECTED DEVICES", added));
        // Done before the grace check, which may return early, so that a notice about the lost
        // device is dismissed in that case too.
        if (_deps.deviceLost)
            for (const auto& d : added)
                _deps.deviceLost->dismissIfDeviceReturned(d.description);
        // The lost output came back before the fallback ran, so the settings still point at it:
        // dropping the timer and refreshing the lists is enough. The return also skips the rest of
        // the pass, so other devices added with it don't cause a switch.
        if (_graceTimer) {
            for (const auto& d : added) {
                if (ascii::lower(d.name) != _graceDeviceName)
                    continue;
                Log::d(
                    "AudioSettingBloc: DEVICE RECONNECTED WITHIN GRACE PERIOD — keeping current "
                    "settings (device: \"" +
                    _graceDeviceName + "\")");
                cancelTimer(_graceTimer);
                _graceFallbackDevice.reset();
                _graceDeviceName.clear();
                _liveOutputs = F;
                _host.refreshDevices();
                return;
            }
        }
        const std::string outName = ascii::lower(s.outputDevice.name);
        const bool currentPresent = std::any_of(F.begin(), F.end(), [&](const OutputDeviceInfo& d) {
            return ascii::lower(d.name) == outName;
        });
        // True when playback is on the first entry of F and that isn't the user's preferred
        // output, as when no preference is stored. Only then may a new device take over from an
        // output that is still present.
        const bool onSystemNotPreferred =
            !F.empty() &&
            ascii::lower(s.outputDevice.description) == ascii::lower(F.front().description) &&
            ascii::lower(s.outputDevice.description) != ascii::lower(preferredOutput);
        const bool onlySystemBefore = onSystemNotPreferred && _liveOutputs.size() <= 1;
        const OutputDeviceInfo* displacedBack = nullptr;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            _deps.clock->monotonic() - _displacedTime);
        // The elapsed time is cut to whole seconds, so 29.9 s counts as 29 and still qualifies,
        // while 30 s doesn't. The match is by description, which is what _displacedDeviceName
        // holds, unlike the grace check's match by name.
        if (!_displacedDeviceName.empty() && elapsed.count() < 30)
            for (const auto& d : added)
                if (ascii::lower(d.description) == _displacedDeviceName) {
                    displacedBack = &d;
                    break;
                }
        // The preferred output has no time limit: whenever it appears among the added devices it
        // is a candidate.
        const OutputDeviceInfo* preferredBack = nullptr;
        for (const auto& d : added)
            if (!preferredOutput.empty() &&
                ascii::lower(d.description) == ascii::lower(preferredOutput)) {
                preferredBack = &d;
                break;
            }
        std::optional<OutputDeviceInfo> target;
        bool restoredDisplaced = false;
        // The order of these branches is the priority: the preferred device, if a different
        // displaced one returned with it, then the displaced one, then the preferred one alone.
        // When both pointers mean the same device, the second branch takes it and marks it as
        // restored.
        if (displacedBack && preferredBack &&
            ascii::lower(displacedBack->name) != ascii::lower(preferredBack->name)) {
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
            // With at most one output known before, the first valid new device in the order of the
            // unfiltered list R is taken. If none passes isValidOutputDevice(), there is no target
            // and only the lists are refreshed.
            auto sorted = added;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
                auto pa =
                    position.count(ascii::lower(a.name)) ? position[ascii::lower(a.name)] : 9999;
                auto pb =
                    position.count(ascii::lower(b.name)) ? position[ascii::lower(b.name)] : 9999;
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
            // Reached when the current output is missing, or is the unpreferred system device and
            // several outputs were known. The preference is now looked for in all of F and by
            // containment, so a stored "USB Headset" also finds "USB Headset (2)". After that the
            // first valid new device is taken.
            if (!preferredOutput.empty())
                for (const auto& d : F)
                    if (ascii::lower(d.description).find(ascii::lower(preferredOutput)) !=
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
                _host.systemFirstOutputs(added)));
            _host.refreshDevices();
        } else {
            // Another device has been chosen, so the displaced one must not pull the output back
            // later. Without a target its name is kept and it can still be restored within its 30
            // seconds.
            if (!restoredDisplaced && !_displacedDeviceName.empty()) {
                Log::d("AudioSettingBloc: clearing the stale displaced device \"" +
                       _displacedDeviceName + "\" in favour of \"" + target->description + "\"");
                _displacedDeviceName.clear();
            }
            _lastDecidedOutput = *target;
            Log::d("AudioSettingBloc: NEW OUTPUT DEVICE FOUND -> PREPARE SWITCH TO -> " +
                   target->description + " (" + target->name + ")");
            // Ringing follows the new output unless the preferred ring device is present. The
            // event's last argument is false here and true in the two fallbacks after a loss.
            OutputDeviceInfo ring = *target;
            for (const auto& d : F)
                if (d.description == preferredRing) {
                    ring = d;
                    break;
                }
            _host.resetTo(ResetAudioSettingsEvent{*target, ring, false});
        }
    }

    if (!removed.empty()) {
        std::string lines;
        for (const auto& d : removed)
            lines += "\n  " + d.description + " (" + d.name + ")";
        Log::d("AudioSettingBloc: _processDevices -> DISCONNECTED OUTPUT DEVICES, count " +
               std::to_string(removed.size()) + lines);
        // With no output left there is nothing to fall back to, so the settings keep naming the
        // lost device.
        if (!F.empty()) {
            const std::string outName = ascii::lower(s.outputDevice.name);
            const bool stillPresent = std::any_of(
                F.begin(), F.end(), [&](const auto& d) { return ascii::lower(d.name) == outName; });
            // Some other device went away. The output needn't change, but a running call may still
            // have been disturbed, hence the repair.
            if (stillPresent) {
                Log::d(
                    "AudioSettingBloc: ACTION -> DISCONNECT event detected -> REFRESH UI devices "
                    "only");
                Log::d("AudioSettingBloc: CURRENT OUTPUT DEVICE STILL PRESENT: " +
                       s.outputDevice.description);
                _host.refreshDevices();
                repairActiveCallAudioAfterDeviceChange();
            } else if (_deps.calls->hasActiveCalls()) {
                const OutputDeviceInfo fallback = F.front();
                Log::d(
                    "AudioSettingBloc: CURRENT OUTPUT DEVICE DISCONNECTED\nFALLBACK -> on below "
                    "mentioned device: " +
                    fallback.description);
                _displacedDeviceName = ascii::lower(s.outputDevice.description);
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
                _host.resetTo(ResetAudioSettingsEvent{fallback, firstPreferredRing(), true});
                _liveOutputs = F;
                return;
            } else {
                // Without a call, a short dropout should not change the settings. A return is
                // noticed only after the 300 ms debounce, so the device has to reappear within
                // about 1.7 s to beat the 2 s timer.
                cancelTimer(_graceTimer);
                _graceFallbackDevice = F.front();
                _graceDeviceName = ascii::lower(s.outputDevice.name);
                Log::d("AudioSettingBloc: DISCONNECT GRACE PERIOD STARTED (2000ms) for \"" +
                       _graceDeviceName + "\"");
                // The callback outlives this pass, so it takes copies of the output, the list and
                // the ring preference instead of referring to locals.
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

// The 30-second window starts here and not at the disconnection, so a device can be restored until
// about 32 s after its loss was processed. The name is stored before resetTo(), and the grace
// fields are cleared last because the log and the switch read them.
void AudioOutputSupervisor::graceExpired(OutputDeviceInfo currentOutput,
                                         std::vector<OutputDeviceInfo> F,
                                         std::string preferredRing) {
    Log::d("AudioSettingBloc: DISCONNECT GRACE PERIOD EXPIRED for \"" + _graceDeviceName +
           "\" — executing fallback");
    _displacedDeviceName = ascii::lower(currentOutput.description);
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
        _host.resetTo(ResetAudioSettingsEvent{*_graceFallbackDevice, ring, true});
    }
    _graceFallbackDevice.reset();
    _graceDeviceName.clear();
}

// Each further change restarts the 1.5 s wait, so several in a row cause one repair. Any active
// call is enough to schedule it; runRepair() then requires a connected one, so a call answered
// during the wait is still repaired.
void AudioOutputSupervisor::repairActiveCallAudioAfterDeviceChange() {
    if (!_deps.calls->hasActiveCalls())
        return;
    cancelTimer(_repairTimer);
    _repairTimer = _deps.clock->startTimer(1500ms, [this] {
        _repairTimer = 0;
        runDetached(runRepair());
    });
}

QCoro::Task<> AudioOutputSupervisor::runRepair() {
    if (!_deps.calls->hasConnectedCall())
        co_return;
    // Taken before the first co_await: after each suspension the token tells whether the
    // supervisor may still be used.
    LifeToken token(_life);
    Log::d("AudioSettingBloc: device topology changed mid-call, repairing the active call's audio");
    _host.armOutputVolumeGuard("mid-call device repair starting");
    // A failure to reapply the device ids is logged and doesn't stop the repair, so the tracks are
    // still refreshed.
    try {
        co_await _deps.calls->reapplyAudioDeviceIds();
    } catch (const std::exception& e) {
        Log::d(std::string("AudioSettingBloc: mid-call reapplyAudioDeviceIds failed (continuing "
                           "to refresh): ") +
               e.what());
    }
    if (!token.alive())
        co_return;
    co_await _waits.delay(300ms);
    // Both conditions are tested again because the supervisor may have been stopped, or the call
    // may have ended, during the 300 ms.
    if (!token.alive() || !_deps.calls->hasConnectedCall())
        co_return;
    _deps.calls->refreshAudioTracks();
    // The guard is armed again after the tracks are refreshed, and the stored volume is put back
    // last. The loaded state is read anew because it may have changed since the repair began.
    _host.armOutputVolumeGuard("mid-call device repair completed");
    if (_host.loaded())
        _host.reapplyStoredOutputVolume("mid-call device repair", _host.loaded()->outputVolume);
}

}  // namespace vennari
