// CallButtonBloc: the dial pad's call-button colour. Green while the SIP user agent is
// registered and connected and the computer has a network, grey otherwise; a failing check
// greys the button only 5 s later and only if it still fails then, so a registration that
// drops and comes back within that time never flickers the button. It only colours: placing
// the call stays with the call state holder, also while the button is grey.
//
// UI thread. Page-level: created by the dial pad's face and closed with it; the port and clock
// outlive it.
#pragma once

#include <optional>

#include "app/core/state/bloc.h"
#include "app/core/state/subscription.h"
#include "app/sip/call_layer/call_types.h"
#include "platform/clock/clock.h"

namespace vennari::dial {

// What the button reads of the call layer and the connectivity watcher.
class CallButtonPort {
public:
    virtual ~CallButtonPort() = default;
    virtual bool hasUserAgent() const = 0;
    virtual bool isRegistered() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool hasInternet() const = 0;
    virtual void addListener(sip::CallManagerListener* listener) = 0;
    virtual void removeListener(sip::CallManagerListener* listener) = 0;
    // Online (true) and offline (false) changes.
    virtual BroadcastStream<bool>& connectivity() = 0;
};

struct CallButtonState {
    bool enabled = false;
    bool operator==(const CallButtonState&) const = default;
};

struct EnableCallButtonEvent {};
struct DisableCallButtonEvent {};
struct ConnectionLostEvent {};
struct ConnectionRestoredEvent {};

class CallButtonBloc final : public Bloc<CallButtonState> {
public:
    static constexpr auto kRecheck = std::chrono::seconds(5);

    CallButtonBloc(CallButtonPort& port, Clock& clock);
    ~CallButtonBloc() override;

    // The readiness check: green at once when ready, else a re-check 5 s later.
    void toggleEnableOrDisableCallButton();
    void enableButton();
    void close() override;

private:
    class Listener;
    bool ready() const;
    void cancelRecheck();

    CallButtonPort& _port;
    Clock& _clock;
    std::optional<Clock::TimerId> _recheckTimer;
    Subscription _connectivity;
    std::unique_ptr<Listener> _listener;
    void onConnectionRestored(ConnectionRestoredEvent, Emitter<CallButtonState>);
};

}  // namespace vennari::dial
