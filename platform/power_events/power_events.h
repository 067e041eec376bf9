// Power and session events of the machine, as the short texts the application listens for:
// sleep and wake, display off and on, session lock and unlock. A source turns what the operating
// system reports into these texts; the runner passes each one to the application on the
// power-events channel. Qt-free; main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_channel.h"

namespace vennari::platform {

namespace power_event {
inline constexpr std::string_view sleep = "sleep";
inline constexpr std::string_view wokeUp = "woke_up";
inline constexpr std::string_view displayOff = "display_off";
inline constexpr std::string_view displayOn = "display_on";
inline constexpr std::string_view sessionLock = "session_lock";
inline constexpr std::string_view sessionUnlock = "session_unlock";
}  // namespace power_event

inline constexpr const char* kPowerEventsChannel = "vennari/desktop_power_events";
inline constexpr const char* kPowerEventsMethod = "onPowerStateChanged";

class PowerEventSource {
public:
    using Listener = std::function<void(std::string_view event)>;
    virtual ~PowerEventSource() = default;
    // One listener; a new one replaces the old. Events come in the order the system reported
    // them, with no debouncing.
    void setListener(Listener listener) { _listener = std::move(listener); }

protected:
    void report(std::string_view event) {
        if (_listener)
            _listener(event);
    }

private:
    Listener _listener;
};

// The runner's sending side: "onPowerStateChanged" with the text as its one argument and no
// reply expected. Installs no handler on the channel.
class PowerEventsChannel {
public:
    explicit PowerEventsChannel(channels::BinaryMessenger* messenger)
        : _channel(messenger, kPowerEventsChannel) {}
    void send(std::string_view event) const {
        _channel.invokeMethod(kPowerEventsMethod, channels::EncodableValue(std::string(event)));
    }

private:
    channels::MethodChannel _channel;
};

}  // namespace vennari::platform
