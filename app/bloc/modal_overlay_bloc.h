// Turns the application state holder's modal requests into what the home screen's modal layer
// draws: a visibility flag and the modal. UI thread only; owned by the home screen's scope.
#pragma once

#include "app/bloc/app_bloc.h"

namespace vennari {

struct ModalOverlayState {
    AppModalView modal;  // none before the first request
    bool isVisible = false;
    friend bool operator==(const ModalOverlayState&, const ModalOverlayState&) = default;
};

struct ShowModalOverlayEvent {
    AppModalView modal;
};
struct HideModalOverlayEvent {};

class ModalOverlayBloc : public Bloc<ModalOverlayState> {
public:
    explicit ModalOverlayBloc(AppBloc& appBloc);
    void close() override;

private:
    Subscription _appStates;
};

// The two status bars over every page: the connection bar and the failed-registration bar.
struct BadgeOverlayState {
    bool connectionBarVisible = false;
    bool isOffline = false;
    bool registrationBarVisible = false;
    std::optional<std::string> registrationMessage;
    friend bool operator==(const BadgeOverlayState&, const BadgeOverlayState&) = default;

    // The registration bar shows only while the connection bar does not.
    bool showsRegistrationBar() const { return registrationBarVisible && !connectionBarVisible; }
    std::string registrationText() const {
        return registrationMessage.value_or(
            "Experiencing Unstable Network Connectivity\nAttempting to Reconnect...");
    }
};

class BadgeOverlayCubit : public Cubit<BadgeOverlayState> {
public:
    BadgeOverlayCubit(AppBloc& appBloc, Clock& clock);
    ~BadgeOverlayCubit() override;
    void dismissConnectionBar();
    void closeRegistrationBar();

private:
    void onAppState(const AppState& state);
    Clock& _clock;
    Subscription _appStates;
    std::vector<Clock::TimerId> _timers;
};

}  // namespace vennari
