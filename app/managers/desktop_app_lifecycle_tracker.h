// DesktopAppLifecycleTracker: the desktop's power and session state as the runner reports it on
// the channel "vennari/desktop_power_events" (sleep, wake, display off and on, session lock and
// unlock), reduced to sleep and active, with listeners called on each change.
//
// Process-wide, created by its first user; UI thread only. The messenger it listens on is set by
// the application scope that owns it, and released by that scope before the messenger dies; an
// instance that exists then stops or starts listening at once.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/services/lifecycle_events.h"
#include "app/utils/small_enums.h"

namespace vennari::channels {
class BinaryMessenger;
class MethodChannel;
}  // namespace vennari::channels

namespace vennari {

class DesktopAppLifecycleTracker final : public DesktopLifecycleTracker {
public:
    static constexpr const char* kChannel = "vennari/desktop_power_events";

    static void setMessenger(channels::BinaryMessenger* messenger);
    // Forgets `messenger` when it is the one set (an owner going away); otherwise nothing.
    static void releaseMessenger(channels::BinaryMessenger* messenger);
    static DesktopAppLifecycleTracker& instance();
    // The current state; active while no instance exists.
    static DesktopLifecycleState currentDesktopState();
    // Drops the instance and its channel handler; the next use builds a new one.
    static void resetInstanceForTests();

    ~DesktopAppLifecycleTracker() override;

    ListenerId addEventListener(Listener listener) override;
    DesktopLifecycleState desktopState() const override { return _current; }
    void removeEventListener(ListenerId id) override;
    // Notifies the listeners when `state` differs from the last processed one (always for the
    // first state processed).
    void processStateChange(DesktopLifecycleState state);

private:
    explicit DesktopAppLifecycleTracker(channels::BinaryMessenger* messenger);
    void init(channels::BinaryMessenger* messenger);
    void detach();
    void setLifecycleState(DesktopLifecycleState state);
    void notifyListeners(DesktopLifecycleState state);

    std::unique_ptr<channels::MethodChannel> _channel;
    DesktopLifecycleState _current = DesktopLifecycleState::active;
    std::optional<DesktopLifecycleState> _lastProcessed;
    std::vector<std::pair<ListenerId, Listener>> _listeners;
    ListenerId _nextId = 1;
};

}  // namespace vennari
