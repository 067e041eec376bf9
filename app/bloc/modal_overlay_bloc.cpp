#include "app/bloc/modal_overlay_bloc.h"

#include <chrono>

namespace vennari {

ModalOverlayBloc::ModalOverlayBloc(AppBloc& appBloc)
    : Bloc("ModalOverlayBloc", ModalOverlayState{}) {
    on<ShowModalOverlayEvent>([this](ShowModalOverlayEvent e, Emitter<ModalOverlayState> emit) {
        emit(ModalOverlayState{e.modal ? e.modal : state().modal, true});
    });
    on<HideModalOverlayEvent>([this](HideModalOverlayEvent, Emitter<ModalOverlayState> emit) {
        emit(ModalOverlayState{state().modal, false});
    });
    _appStates = appBloc.listen([this](const AppState& s) {
        if (const auto* modal =
                s.kind == AppStateKind::ShowModal ? s.as<appstate::Modal>() : nullptr)
            add(ShowModalOverlayEvent{modal->modal});
        // The call header records its badge on every change of the call (hold, unhold, mute):
        // no reason to take away the dialog the user is reading.
        else if (state().isVisible &&
                 !(s.kind == AppStateKind::BadgeDialog && s.callBadgeDialog.has_value()))
            add(HideModalOverlayEvent{});
    });
}

void ModalOverlayBloc::close() {
    _appStates.cancel();
    Bloc::close();
}

BadgeOverlayCubit::BadgeOverlayCubit(AppBloc& appBloc, Clock& clock)
    : Cubit("BadgeOverlay", BadgeOverlayState{}), _clock(clock) {
    _appStates = appBloc.listen([this](const AppState& s) { onAppState(s); });
}

BadgeOverlayCubit::~BadgeOverlayCubit() {
    for (auto id : _timers)
        _clock.cancelTimer(id);
}

void BadgeOverlayCubit::dismissConnectionBar() {
    auto next = state();
    next.connectionBarVisible = false;
    emit(next);
}

void BadgeOverlayCubit::closeRegistrationBar() {
    auto next = state();
    next.registrationBarVisible = false;
    next.registrationMessage.reset();
    emit(next);
}

void BadgeOverlayCubit::onAppState(const AppState& s) {
    using namespace std::chrono;
    auto next = state();
    switch (s.kind) {
        case AppStateKind::OnlineMode:
            next.isOffline = false;
            if (!next.connectionBarVisible) {
                // The offline bar was dismissed: nothing to show, but the application is online
                // again, so the next registration failure is reported.
                emit(next);
                return;
            }
            emit(next);
            // Only if still online by then: a connection lost again within the 3 s keeps its
            // offline bar.
            _timers.push_back(_clock.startTimer(seconds(3), [this] {
                if (!state().isOffline)
                    dismissConnectionBar();
            }));
            return;
        case AppStateKind::OfflineMode:
            next.connectionBarVisible = true;
            next.isOffline = true;
            next.registrationBarVisible = false;
            emit(next);
            _timers.push_back(_clock.startTimer(seconds(10), [this] {
                if (!state().isOffline)
                    dismissConnectionBar();
            }));
            return;
        case AppStateKind::RegistrationFailed:
            if (next.isOffline)
                return;
            next.registrationBarVisible = true;
            if (const auto* notice = s.as<appstate::Notice>())
                next.registrationMessage = notice->message;
            else
                next.registrationMessage.reset();
            emit(next);
            return;
        case AppStateKind::RegistrationRestored:
            closeRegistrationBar();
            return;
        default:
            return;
    }
}

}  // namespace vennari
