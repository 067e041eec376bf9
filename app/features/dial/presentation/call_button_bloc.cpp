#include "app/features/dial/presentation/call_button_bloc.h"

namespace vennari::dial {

class CallButtonBloc::Listener final : public sip::CallManagerListener {
public:
    explicit Listener(CallButtonBloc& bloc) : _bloc(bloc) {}
    void callStateChanged(sip::Call&, const sip::CallManagerState& state) override {
        if (_bloc.isClosed())
            return;
        if (state.state == sip::CallStateEnum::CALL_INITIATION)
            _bloc.enableButton();
    }
    void transportStateChanged(const sip::TransportState& state) override {
        if (_bloc.isClosed())
            return;
        if (state.state == sip::TransportStateEnum::CONNECTED) {
            _bloc.add(ConnectionRestoredEvent{});
            _bloc.enableButton();
        } else if (state.state == sip::TransportStateEnum::DISCONNECTED) {
            _bloc.add(ConnectionLostEvent{});
            _bloc.toggleEnableOrDisableCallButton();
        }
    }
    void registrationStateChanged(const sip::RegistrationState& state) override {
        if (_bloc.isClosed())
            return;
        switch (state.state) {
            case sip::RegistrationStateEnum::REGISTERED:
                _bloc.enableButton();
                break;
            case sip::RegistrationStateEnum::UNREGISTERED:
            case sip::RegistrationStateEnum::REGISTRATION_FAILED:
                _bloc.toggleEnableOrDisableCallButton();
                break;
            default:
                break;
        }
    }

private:
    CallButtonBloc& _bloc;
};

CallButtonBloc::CallButtonBloc(CallButtonPort& port, Clock& clock)
    : Bloc<CallButtonState>("CallButtonBloc",
                            CallButtonState{port.hasUserAgent() && port.isRegistered()}),
      _port(port),
      _clock(clock) {
    on<EnableCallButtonEvent>(
        [](EnableCallButtonEvent, Emitter<CallButtonState> emit) { emit(CallButtonState{true}); });
    on<DisableCallButtonEvent>([](DisableCallButtonEvent, Emitter<CallButtonState> emit) {
        emit(CallButtonState{false});
    });
    on<ConnectionLostEvent>([this](ConnectionLostEvent, Emitter<CallButtonState>) {
        toggleEnableOrDisableCallButton();
    });
    on<ConnectionRestoredEvent>(&CallButtonBloc::onConnectionRestored);
    _connectivity = _port.connectivity().listenChanges([this](const bool& online) {
        if (isClosed())
            return;
        if (online)
            add(ConnectionRestoredEvent{});
        else
            add(ConnectionLostEvent{});
    });
    _listener = std::make_unique<Listener>(*this);
    _port.addListener(_listener.get());
    toggleEnableOrDisableCallButton();
}

void CallButtonBloc::onConnectionRestored(ConnectionRestoredEvent, Emitter<CallButtonState>) {
    cancelRecheck();
    toggleEnableOrDisableCallButton();
}

CallButtonBloc::~CallButtonBloc() {
    close();
}

bool CallButtonBloc::ready() const {
    return _port.hasUserAgent() && _port.isRegistered() && _port.isConnected() &&
           _port.hasInternet();
}

void CallButtonBloc::cancelRecheck() {
    if (_recheckTimer) {
        _clock.cancelTimer(*_recheckTimer);
        _recheckTimer.reset();
    }
}

void CallButtonBloc::toggleEnableOrDisableCallButton() {
    cancelRecheck();
    if (ready()) {
        if (!isClosed())
            add(EnableCallButtonEvent{});
        return;
    }
    _recheckTimer = _clock.startTimer(kRecheck, [this] {
        _recheckTimer.reset();
        if (isClosed())
            return;
        if (ready())
            add(EnableCallButtonEvent{});
        else
            add(DisableCallButtonEvent{});
    });
}

void CallButtonBloc::enableButton() {
    if (!isClosed())
        add(EnableCallButtonEvent{});
}

void CallButtonBloc::close() {
    if (isClosed())
        return;
    cancelRecheck();
    _connectivity.cancel();
    if (_listener)
        _port.removeListener(_listener.get());
    Bloc<CallButtonState>::close();
}

}  // namespace vennari::dial
