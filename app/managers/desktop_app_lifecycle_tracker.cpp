/*
 * Turns native power, display and session events into a two-valued sleep/active state and tells
 * listeners when it changes. An event comes in through the method channel, is mapped to a state,
 * recorded, compared with the last processed one and, if different, passed synchronously to the
 * listeners. The messenger is held in a process-wide slot apart from the instance, so it may be
 * set before or after the tracker is created.
 */
#include "app/managers/desktop_app_lifecycle_tracker.h"

#include <algorithm>
#include <string>

#include "app/core/state/liveness.h"
#include "app/loggers/app_logger.h"
#include "platform/channels/method_channel.h"

namespace vennari {
namespace {

// Returns a reference to the pointer, so callers can assign through it as well as read it. It is
// null until a messenger is set, and the slot does not own what it points to.
channels::BinaryMessenger*& messengerSlot() {
    static channels::BinaryMessenger* messenger = nullptr;
    return messenger;
}

// "sleep" / "active", as the log lines name the states.
std::string stateName(DesktopLifecycleState state) {
    return state == DesktopLifecycleState::sleep ? "sleep" : "active";
}

// Three event pairs collapse into two states. Any other text yields nothing, and the handler then
// leaves the state as it was.
std::optional<DesktopLifecycleState> stateOfEvent(const std::string& event) {
    if (event == "sleep" || event == "display_off" || event == "session_lock")
        return DesktopLifecycleState::sleep;
    if (event == "woke_up" || event == "display_on" || event == "session_unlock")
        return DesktopLifecycleState::active;
    return std::nullopt;
}

}  // namespace

void DesktopAppLifecycleTracker::setMessenger(channels::BinaryMessenger* messenger) {
    // Stored first, so a tracker created later picks it up. An existing one is moved over at once,
    // dropping its old channel before opening the new; its listeners and current state are kept.
    // Null just disconnects it.
    messengerSlot() = messenger;
    if (auto& slot = instanceSlot<DesktopAppLifecycleTracker>()) {
        slot->detach();
        slot->init(messenger);
    }
}

void DesktopAppLifecycleTracker::releaseMessenger(channels::BinaryMessenger* messenger) {
    // Acts only for the messenger in use: if B has already replaced A, releasing A leaves B
    // connected.
    if (messenger && messengerSlot() == messenger)
        setMessenger(nullptr);
}

DesktopAppLifecycleTracker& DesktopAppLifecycleTracker::instance() {
    return lazyInstance<DesktopAppLifecycleTracker>([] {
        return std::unique_ptr<DesktopAppLifecycleTracker>(
            new DesktopAppLifecycleTracker(messengerSlot()));
    });
}

DesktopLifecycleState DesktopAppLifecycleTracker::currentDesktopState() {
    // Looks at the slot without creating a tracker, so asking for the state has no side effects;
    // before one exists the answer is active.
    const auto& slot = instanceSlot<DesktopAppLifecycleTracker>();
    return slot ? slot->_current : DesktopLifecycleState::active;
}

void DesktopAppLifecycleTracker::resetInstanceForTests() {
    instanceSlot<DesktopAppLifecycleTracker>().reset();
}

DesktopAppLifecycleTracker::DesktopAppLifecycleTracker(channels::BinaryMessenger* messenger) {
    init(messenger);
    Log::d("DesktopAppLifeCycleTracker: Initialized and registered with WidgetsBinding");
}

DesktopAppLifecycleTracker::~DesktopAppLifecycleTracker() {
    detach();
}

void DesktopAppLifecycleTracker::detach() {
    // The handler captures this, so it is taken off before the channel and the tracker go away.
    // Without a channel this does nothing, which makes a repeated call harmless.
    if (_channel)
        _channel->setMethodCallHandler(nullptr);
    _channel.reset();
}

void DesktopAppLifecycleTracker::init(channels::BinaryMessenger* messenger) {
    if (!messenger)
        return;  // no runner (a log-viewer window or a test): nothing to hear
    _channel = std::make_unique<channels::MethodChannel>(messenger, kChannel);
    _channel->setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            // Null when the argument is not a string; such a call changes nothing but is still
            // answered with success below.
            const auto* event = call.arguments.getIf<std::string>();
            if (call.method == "onPowerStateChanged" && event) {
                Log::d("DesktopAppLifeCycleTracker: Native power event received: " + *event);
                if (auto state = stateOfEvent(*event))
                    setLifecycleState(*state);
            }
            result->success();
        });
}

DesktopLifecycleTracker::ListenerId DesktopAppLifecycleTracker::addEventListener(
    Listener listener) {
    // Ids come from a rising counter, and removal goes by id because std::function objects cannot
    // be compared with each other. A new listener is not told the current state; it hears the next
    // change.
    const ListenerId id = _nextId++;
    _listeners.emplace_back(id, std::move(listener));
    Log::d("DesktopAppLifeCycleTracker: Added event listener, total listeners: " +
           std::to_string(_listeners.size()));
    return id;
}

void DesktopAppLifecycleTracker::removeEventListener(ListenerId id) {
    std::erase_if(_listeners, [id](const auto& entry) { return entry.first == id; });
}

void DesktopAppLifecycleTracker::setLifecycleState(DesktopLifecycleState state) {
    _current = state;
    Log::d("DesktopAppLifeCycleTracker: Manually setting state to " + stateName(state));
    processStateChange(state);
}

void DesktopAppLifecycleTracker::processStateChange(DesktopLifecycleState state) {
    Log::d("DesktopAppLifeCycleTracker: Processing state change: " + stateName(state));
    const bool changed = _lastProcessed != state;
    // Updated before the listeners run, so one that sets the same state again does not start
    // another pass. For display_off followed by session_lock, both mean sleep and only the first
    // notifies.
    _lastProcessed = state;
    if (changed)
        notifyListeners(state);
}

void DesktopAppLifecycleTracker::notifyListeners(DesktopLifecycleState state) {
    _current = state;
    Log::d("DesktopAppLifeCycleTracker: Notifying " + std::to_string(_listeners.size()) +
           " listeners of state change: " + stateName(state));
    // A listener may add or remove listeners while it runs: the pass goes over the listeners of
    // its start, skipping any removed meanwhile; one added joins from the next change.
    const auto snapshot = _listeners;
    // The snapshot holds copies of the callables, so a listener that removes itself goes on
    // running in its copy. With A, B and C registered, if A removes B, the lookup in the live list
    // skips B and C is still called.
    for (const auto& [id, listener] : snapshot) {
        const bool registered =
            std::any_of(_listeners.begin(), _listeners.end(),
                        [id = id](const auto& entry) { return entry.first == id; });
        if (registered)
            listener(state);
    }
}

}  // namespace vennari
