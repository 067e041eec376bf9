// The audio manager on the sound server. This process's "session" is its own playback streams
// (sink-inputs) and recording streams (source-outputs), found by their process id. Routing moves
// them to the chosen sink or source and keeps moving new ones there; volumes are the streams'
// own; the server's change events (no polling) report new default devices, streams moved by
// someone else and volume changes. Events are handled on a worker thread of the manager, since
// the server's callbacks may not wait for the server.
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "platform/pulse/pulse_client.h"
#include "plugin/audio_manager.h"
#include "plugin/wide_text.h"

namespace vennari_kit {
namespace {

// A queued server notice: the facility and kind bits plus the index. It carries no stream data, so
// the handlers ask the server for the current state.
struct Event {
    pa_subscription_event_type_t type;
    uint32_t index;
};

// The last state seen of one stream. streamChanged() compares the server's current values with it
// to tell a move from a volume change.
struct StreamState {
    // PA_INVALID_INDEX equals no real device, so an entry without a known device never passes for
    // one that is already in place.
    uint32_t device = PA_INVALID_INDEX;
    float volume = 1.0f;
    bool muted = false;
};

// Public calls run on the caller's thread and talk to the server directly. Server events go
// through _events to the worker, which compares the server's state with _outputs, _inputs and the
// default names and notifies the caller of differences. What route() changes is recorded first, so
// that the worker does not take it for a move made by someone else.
class PulseAppAudioManager final : public AppAudioManager {
public:
    PulseAppAudioManager() : _processId(int64_t(getpid())) {}
    ~PulseAppAudioManager() override { cleanup(); }

    AudioResult initialize() override {
        if (_initialized)
            return kAudioOk;
        // On failure _initialized stays false, so the device lists and route() try to connect
        // again at their next call.
        _client = pulse::Client::connect("Vennari audio manager");
        if (!_client) {
            audioLog(L"Sound server not available");
            return kAudioFail;
        }
        audioLog(L"===== INITIALIZING EVENT-DRIVEN DEVICE MONITORING =====");
        const auto defaults = _client->defaults();
        {
            std::lock_guard lock(_stateMutex);
            _defaultSink = defaults.sink;
            _defaultSource = defaults.source;
            for (const auto& s : _client->sinkInputs()) {
                // Streams that already exist become the baseline. Their first change event is then
                // compared with these values instead of being treated as a new stream.
                if (s.processId == _processId)
                    _outputs[s.index] = {s.device, s.volume, s.muted};
            }
            for (const auto& s : _client->sourceOutputs()) {
                if (s.processId == _processId)
                    _inputs[s.index] = {s.device, s.volume, s.muted};
            }
        }
        // Started only after the baseline is filled and _client is set, since the worker uses both
        // from its first event on.
        _worker = std::thread([this] { work(); });
        const auto mask =
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                   PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
        // The callback only queues the event and wakes the worker. It must neither query the
        // server nor take _stateMutex, which streamChanged() holds during a server query. It
        // captures this, so cleanup() ends the subscription before the members go.
        const bool subscribed =
            _client->subscribe(mask, [this](pa_subscription_event_type_t type, uint32_t index) {
                {
                    std::lock_guard lock(_eventMutex);
                    _events.push_back({type, index});
                }
                _eventReady.notify_one();
            });
        // Set even when the subscription was refused: the client and the worker exist by now, and
        // a second pass would assign to a joinable _worker, which terminates the process.
        _initialized = true;
        if (!subscribed) {
            audioLog(L"FAILED to register notification callback: HRESULT = 0x" + hex(kAudioFail));
            return kAudioFail;
        }
        audioLog(L"Successfully registered for device change notifications");
        audioLog(L"Will receive instant notifications when default device changes");
        audioLog(L"===== EVENT-DRIVEN MONITORING INITIALIZED =====");
        return kAudioOk;
    }

    std::vector<AudioDeviceInfo> getAvailableAudioDevices() override {
        if (!_initialized)
            initialize();
        std::vector<AudioDeviceInfo> out;
        if (!_client)
            return out;
        // The sink's name serves as the id, because route() finds its target by that name; the
        // description is what people read.
        for (const auto& d : _client->sinks())
            out.push_back({fromUtf8(d.name), fromUtf8(d.description), {}, false});
        return out;
    }

    std::vector<AudioDeviceInfo> getAvailableInputDevices() override {
        if (!_initialized)
            initialize();
        std::vector<AudioDeviceInfo> out;
        if (!_client)
            return out;
        for (const auto& d : _client->sources())
            out.push_back({fromUtf8(d.name), fromUtf8(d.description), {}, true});
        return out;
    }

    std::wstring getCurrentAudioSessionDevice() override {
        audioLog(L"===== GET CURRENT AUDIO SESSION DEVICE =====");
        if (!_client) {
            audioLog(L"Device enumerator not available");
            return {};
        }
        std::wstring found;
        // The first stream of this process decides, even if others play elsewhere. The result is
        // empty when there is no such stream or its sink is no longer listed.
        for (const auto& s : _client->sinkInputs()) {
            if (s.processId != _processId)
                continue;
            found = fromUtf8(sinkName(s.device));
            audioLog(L"FOUND OUR PROCESS SESSION!");
            audioLog(L"Our app is playing on device: \"" + found + L"\"");
            break;
        }
        if (found.empty())
            audioLog(L"No audio session found for our process ID: " + std::to_wstring(_processId));
        audioLog(L"===== GET CURRENT AUDIO SESSION DEVICE COMPLETED =====");
        return found;
    }

    AudioResult setApplicationAudioDevice(const std::wstring& id) override {
        audioLogRaw(L"[Manager] ===== DEVICE SWITCH REQUEST (POST-REBUILD) =====");
        audioLogRaw(L"[Manager] Target Device ID: " + id);
        audioLogRaw(L"[Manager] Process ID: " + std::to_wstring(_processId));
        const AudioResult result = route(toUtf8(id), /*input=*/false);
        // Every routing request ends the grace period, as a refused one does too.
        gracePeriodActive.store(false);
        // The flag is cleared before this call. A move seen earlier was held back and is picked up
        // here; one seen later is reported by streamChanged() itself.
        gracePeriodEnded();
        return result;
    }

    AudioResult setApplicationInputDevice(const std::wstring& id) override {
        audioLogRaw(L"[Manager] ===== INPUT DEVICE SWITCH REQUEST =====");
        audioLogRaw(L"[Manager] Target Input Device ID: " + id);
        audioLogRaw(L"[Manager] Process ID: " + std::to_wstring(_processId));
        return route(toUtf8(id), /*input=*/true);
    }

    AudioResult setApplicationVolume(float volume) override {
        // Written as a negated range test so that NaN, which fails every comparison, is refused as
        // well.
        if (!_client || !(volume >= 0.0f && volume <= 1.0f))
            return kAudioFail;
        bool any = false;
        bool ok = true;
        for (const auto& s : _client->sinkInputs()) {
            if (s.processId != _processId)
                continue;
            any = true;
            // The call stands before "&& ok" so that one refused stream does not keep the
            // remaining ones from getting the volume.
            ok = _client->setSinkInputVolume(s.index, s.channels, volume) && ok;
        }
        // With no playback stream the request fails, and the volume is not kept for streams that
        // start later.
        if (!any || !ok)
            return kAudioFail;
        audioLog(L"Set output volume to " + std::to_wstring(volume));
        return kAudioOk;
    }

    AudioResult setInputVolume(float volume) override {
        audioLog(L"setInputVolume called with volume: " + std::to_wstring(volume));
        if (!_client) {
            audioLog(L"ERROR: Device enumerator not initialized");
            return kAudioFail;
        }
        // Unlike setApplicationVolume(), this acts on the default source itself rather than on
        // this process's streams, so it affects whatever else records from that source. The routed
        // input target plays no part.
        const auto source = _client->defaults().source;
        std::optional<pulse::Client::Device> device;
        for (const auto& d : _client->sources()) {
            if (d.name == source)
                device = d;
        }
        if (!device) {
            audioLog(L"ERROR: Failed to get default input device");
            return kAudioFail;
        }
        if (!(volume >= 0.0f && volume <= 1.0f) ||
            !_client->setSourceVolume(device->name, device->channels, volume)) {
            audioLog(L"ERROR: Failed to set input endpoint volume: HRESULT = 0x" + hex(kAudioFail));
            return kAudioFail;
        }
        // Adding 0.5 before the cut to int rounds to the nearest percent: 0.375 gives 37.5 + 0.5 =
        // 38, logged as 38%.
        audioLog(L"Successfully set input endpoint volume: " +
                 std::to_wstring(int(volume * 100 + 0.5f)) + L"%");
        return kAudioOk;
    }

    AudioResult runSelfTest() override {
        audioLog(L"===== TESTING EVENT-DRIVEN SYSTEM =====");
        audioLog(L"This is a test log message");
        audioLog(L"Current process ID: " + std::to_wstring(_processId));
        audioLog(std::wstring(L"Initialized: ") + (_initialized ? L"YES" : L"NO"));
        // Joinable means that the worker was started; it does not show whether the server accepted
        // the subscription.
        audioLog(std::wstring(L"Event-driven monitoring: ") +
                 (_worker.joinable() ? L"ACTIVE" : L"INACTIVE"));
        const std::wstring current = getCurrentAudioSessionDevice();
        audioLog(L"Manual check result: " +
                 (current.empty() ? std::wstring(L"NO SESSION FOUND") : L"\"" + current + L"\""));
        audioLog(L"===== EVENT-DRIVEN TEST COMPLETED =====");
        return kAudioOk;
    }

    // The moves held back during the grace period whose stream is still on the other device.
    void gracePeriodEnded() override {
        if (!_client)
            return;
        // Fetched before the lock is taken, so the worker is not held up by this server query.
        const auto streams = _client->sinkInputs();
        std::vector<uint32_t> movedTo;
        {
            std::lock_guard lock(_stateMutex);
            for (const auto& s : streams) {
                auto it = _outputs.find(s.index);
                if (s.processId != _processId || it == _outputs.end() ||
                    it->second.device == s.device)
                    continue;
                // Recording the new device makes this a single report: the next change event finds
                // no difference.
                it->second.device = s.device;
                movedTo.push_back(s.device);
            }
        }
        // Reported after the lock is released, since reportMove() queries the server and calls
        // out. Two streams that moved to the same sink give two notices.
        for (uint32_t device : movedTo)
            reportMove(device);
    }

private:
    std::string sinkName(uint32_t index) const {
        // Sink indexes are looked up afresh at each call. An index that is not listed, such as
        // that of a removed sink, gives an empty name.
        for (const auto& d : _client->sinks()) {
            if (d.index == index)
                return d.name;
        }
        return {};
    }

    // Moves every stream of this process to the device and keeps moving new ones there. A device
    // that does not exist, a refused move or no stream to move is a failure.
    AudioResult route(const std::string& device, bool input) {
        if (!_initialized)
            initialize();
        if (!_client)
            return kAudioFail;
        const auto devices = input ? _client->sources() : _client->sinks();
        std::optional<pulse::Client::Device> target;
        for (const auto& d : devices) {
            if (d.name == device)
                target = d;
        }
        if (!target) {
            audioLogRaw(L"[Manager] No such device: " + fromUtf8(device));
            return kAudioFail;
        }
        // One snapshot serves both the bookkeeping and the moves below, so exactly the streams
        // recorded are the ones considered for moving.
        const auto streams = input ? _client->sourceOutputs() : _client->sinkInputs();
        {
            // The target is stored even if no stream exists yet. The call then returns kAudioFail,
            // but streamChanged() still moves the next new stream there.
            std::lock_guard lock(_stateMutex);
            (input ? _inputTarget : _outputTarget) = device;
            auto& known = input ? _inputs : _outputs;
            for (const auto& s : streams) {
                // Written before the moves are asked for, so that the change events they cause
                // find the expected device and are not reported as moves by someone else.
                if (s.processId == _processId)
                    known[s.index].device = target->index;
            }
        }
        bool any = false;
        bool ok = true;
        for (const auto& s : streams) {
            if (s.processId != _processId)
                continue;
            any = true;
            // A stream already on the target needs no move but has counted as found, so routing to
            // the current device succeeds.
            if (s.device == target->index)
                continue;
            if (!(input ? _client->moveSourceOutput(s.index, device)
                        : _client->moveSinkInput(s.index, device))) {
                audioLogRaw(L"[Manager] Moving stream " + std::to_wstring(s.index) + L" failed");
                ok = false;
            }
        }
        if (!any) {
            audioLog(input ? L"No INPUT session found for our process"
                           : L"No audio session found for our process!");
            return kAudioFail;
        }
        if (!ok)
            return kAudioFail;
        // Output only, and only after every move was accepted; a failed routing leaves the mixer
        // settings as they were.
        if (!input)
            restoreSilencedStreams();
        {
            // From here on streamChanged() passes on volume changes for this direction; before the
            // first successful routing it does not.
            std::lock_guard lock(_stateMutex);
            (input ? _attachedInput : _attachedOutput) = true;
        }
        audioLog(input ? L"Successfully attached to INPUT session."
                       : L"Successfully attached to session. Volume events active.");
        return kAudioOk;
    }

    // A stream left silent in the mixer would make the routed audio inaudible.
    void restoreSilencedStreams() {
        for (const auto& s : _client->sinkInputs()) {
            if (s.processId != _processId)
                continue;
            // Only practically silent streams are raised: 0.00005 becomes 1.0, while a quiet 0.01
            // is kept as the user's choice. Mute is tested separately because a stream can be
            // muted at full volume.
            if (s.volume <= 0.0001f) {
                _client->setSinkInputVolume(s.index, s.channels, 1.0f);
                audioLog(L"Volume Mixer slider was " + std::to_wstring(s.volume) +
                         L"; restored session volume to 1.0");
            }
            if (s.muted) {
                _client->setSinkInputMute(s.index, false);
                audioLog(L"Session was muted at OS level; unmuted");
            }
        }
    }

    void work() {
        for (;;) {
            Event event;
            {
                std::unique_lock lock(_eventMutex);
                // The predicate covers spurious wake-ups and a stop or event that arrived before
                // the wait began.
                _eventReady.wait(lock, [this] { return _stopWorker || !_events.empty(); });
                // A stop wins over queued events; whatever is still in the queue is dropped.
                if (_stopWorker)
                    return;
                event = _events.front();
                _events.pop_front();
            }
            // Runs without _eventMutex, so the server's callback can go on queueing while this
            // event waits for the server. Events are handled one at a time, in order of arrival.
            handle(event);
        }
    }

    void handle(const Event& event) {
        // The type packs two values: the facility says what kind of object changed, the other bits
        // whether it is new, changed or removed.
        const auto facility = event.type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = event.type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            serverChanged();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
                   facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
            const bool input = facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT;
            // A removed stream can no longer be queried, so its entry goes by index alone. For
            // another process's stream there is no entry and the erase does nothing.
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                std::lock_guard lock(_stateMutex);
                (input ? _inputs : _outputs).erase(event.index);
                return;
            }
            streamChanged(event.index, input, kind == PA_SUBSCRIPTION_EVENT_NEW);
        }
    }

    void serverChanged() {
        // The event does not say what changed, so the names are compared with the remembered ones.
        // A server event that leaves both defaults alone produces no notice.
        const auto defaults = _client->defaults();
        std::string newSink, newSource;
        {
            std::lock_guard lock(_stateMutex);
            if (defaults.sink != _defaultSink)
                newSink = _defaultSink = defaults.sink;
            if (defaults.source != _defaultSource)
                newSource = _defaultSource = defaults.source;
        }
        if (!newSink.empty()) {
            audioLog(L"===== SYSTEM DEVICE SWITCH NOTIFICATION =====");
            audioLog(L"New system default device: " + fromUtf8(newSink));
            // A default change in the grace period is dropped for good: _defaultSink already holds
            // the new name, and gracePeriodEnded() looks only at stream moves.
            if (gracePeriodActive.load()) {
                audioLog(L"System device switch ignored during grace period");
            } else {
                audioLog(L"===== SYSTEM DEFAULT DEVICE CHANGED =====");
                if (postDeviceNotice && postDeviceNotice(fromUtf8(newSink))) {
                    audioLog(L"System default change posted to platform thread");
                } else {
                    audioLog(L"Helper window not available for system default change callback");
                }
            }
        }
        if (!newSource.empty()) {
            audioLog(L"===== OS NOTIFICATION: DEFAULT INPUT DEVICE CHANGED =====");
            // Input default changes are passed on during the grace period too; that period
            // concerns output only.
            if (!notifyInputDeviceChanged(fromUtf8(newSource)))
                audioLog(L"No input device change callback registered");
        }
    }

    void streamChanged(uint32_t index, bool input, bool isNew) {
        // Reads the state as it is now, not as it was at the event. When several events for one
        // stream are queued, the first takes in the latest state and the others find no
        // difference.
        const auto streams = input ? _client->sourceOutputs() : _client->sinkInputs();
        const pulse::Client::StreamInfo* stream = nullptr;
        for (const auto& s : streams) {
            if (s.index == index)
                stream = &s;
        }
        // The stream may have ended before its event was handled, or belong to another program.
        if (!stream || stream->processId != _processId)
            return;
        std::string moveTo;
        bool moved = false, volumeChanged = false, attached = false, grace = false;
        {
            std::lock_guard lock(_stateMutex);
            // Read once, under the lock that gracePeriodEnded() takes, so that a move is either
            // held back and reported there or reported here, never both or neither.
            grace = gracePeriodActive.load();
            auto& known = input ? _inputs : _outputs;
            const auto& target = input ? _inputTarget : _outputTarget;
            attached = input ? _attachedInput : _attachedOutput;
            auto it = known.find(index);
            if (it == known.end() || isNew) {
                // A new stream of this process follows the routing chosen earlier.
                known[index] = {stream->device, stream->volume, stream->muted};
                // An empty target means no routing was asked for; the stream then stays where the
                // server put it and nothing is reported.
                if (!target.empty())
                    moveTo = target;
            } else {
                moved = it->second.device != stream->device;
                volumeChanged =
                    it->second.volume != stream->volume || it->second.muted != stream->muted;
                // A move during the grace period keeps the last-known device, so that it is
                // reported once the period ends if the stream is still elsewhere.
                const bool heldBack = moved && !input && grace;
                // Example: a stream known on sink 3 moves to sink 5 in the grace period. The entry
                // keeps 3, so gracePeriodEnded() sees 3 against 5 and reports 5; had the stream
                // returned to 3, nothing would be reported. Volume and mute are updated either
                // way.
                it->second = {heldBack ? it->second.device : stream->device, stream->volume,
                              stream->muted};
            }
        }
        if (!moveTo.empty()) {
            std::string name = input ? std::string() : sinkName(stream->device);
            // An output stream already on the target is left alone. For input the current source
            // is not looked up, so the move is always requested.
            if (input || name != moveTo) {
                if (input) {
                    _client->moveSourceOutput(index, moveTo);
                } else {
                    _client->moveSinkInput(index, moveTo);
                }
                // Records the target's index, as route() does, so that the change event caused by
                // this move is not reported as a move by someone else.
                std::lock_guard lock(_stateMutex);
                auto& known = input ? _inputs : _outputs;
                for (const auto& d : input ? _client->sources() : _client->sinks()) {
                    if (d.name == moveTo)
                        known[index].device = d.index;
                }
            }
            return;
        }
        if (moved && !input) {
            if (grace) {
                audioLog(L"Device change detected but ignored due to grace period");
            } else {
                reportMove(stream->device);
            }
        }
        // A move and a volume change can arrive in one event, so this is tested independently of
        // the branch above.
        if (volumeChanged && attached) {
            audioLog(std::wstring(input ? L"INPUT" : L"OUTPUT") +
                     L" Volume Mixer Change Detected. Notifying the caller.");
            if (input) {
                notifyInputVolumeChanged(stream->volume, stream->muted);
            } else {
                notifyVolumeChanged(stream->volume, stream->muted);
            }
        }
    }

    void reportMove(uint32_t sink) {
        const std::wstring device = fromUtf8(sinkName(sink));
        audioLog(L"===== VOLUME MIXER DEVICE CHANGE DETECTED =====");
        audioLog(L"New device: " + device);
        // The notice carries the sink's name, the same form as the ids from
        // getAvailableAudioDevices(). An unset postDeviceNotice is only logged.
        if (!postDeviceNotice || !postDeviceNotice(device))
            audioLog(L"Helper window not available for Volume Mixer callback");
    }

    void cleanup() {
        audioLog(L"===== CLEANING UP EVENT-DRIVEN MONITORING =====");
        clearNotifications();
        // The event source is shut off first, so that no callback queues into a manager that is
        // being taken down.
        if (_client)
            _client->subscribe(PA_SUBSCRIPTION_MASK_NULL, {});
        {
            std::lock_guard lock(_eventMutex);
            // Set under _eventMutex: otherwise the worker could test the predicate, miss the
            // notification and sleep on, and join() would never return.
            _stopWorker = true;
        }
        _eventReady.notify_all();
        // Not joinable when initialize() never reached the server. The join must come before
        // _client.reset(), because an event in progress still uses the client.
        if (_worker.joinable())
            _worker.join();
        _client.reset();
        _initialized = false;
        audioLog(L"===== CLEANUP COMPLETED =====");
    }

    const int64_t _processId;
    bool _initialized = false;
    // Set before the worker starts and released after it is joined, so the worker reads it without
    // a lock.
    std::shared_ptr<pulse::Client> _client;

    std::mutex _stateMutex;  // what the worker and the helper thread share
    std::string _defaultSink, _defaultSource;
    // Device names, not indexes; empty until a routing names an existing device.
    std::string _outputTarget, _inputTarget;
    bool _attachedOutput = false, _attachedInput = false;
    // Keyed by stream index and limited to this process's streams. Playback and recording are kept
    // apart because their indexes are separate series.
    std::map<uint32_t, StreamState> _outputs, _inputs;

    // Guards _events and _stopWorker only. It is held briefly and never during a server query,
    // which lets the server's callback take it.
    std::mutex _eventMutex;
    std::condition_variable _eventReady;
    std::deque<Event> _events;
    bool _stopWorker = false;
    std::thread _worker;
};

}  // namespace

// Construction only reads the process id; the server is first contacted in initialize(), so a
// manager is returned even where no server runs.
std::unique_ptr<AppAudioManager> createAppAudioManager() {
    return std::make_unique<PulseAppAudioManager>();
}

}  // namespace vennari_kit
