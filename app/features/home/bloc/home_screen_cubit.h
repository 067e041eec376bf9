// What the home screen draws around the tab page: whether the slide-up panel is up, which
// panel it holds and how tall it is, and the held network assessment. It follows the
// application state holder and, 400 ms after lowering the panel, tells it the panel is gone.
// UI thread only; owned by the home screen's face, so it lives as long as the screen.
#pragma once

#include "app/bloc/app_bloc.h"

namespace vennari {

struct HomeScreenState {
    bool slideUpVisible = false;
    AppStateKind panel = AppStateKind::Initial;  // the content's state; Initial for none
    std::string panelCallId;
    bool panelVoicemail = false;  // the transcription panel holds a voicemail's
    bool networkAssessmentHeld = false;
    friend bool operator==(const HomeScreenState&, const HomeScreenState&) = default;
};

class HomeScreenCubit : public Cubit<HomeScreenState> {
public:
    static constexpr Microseconds kDismissDelay = std::chrono::milliseconds(400);

    HomeScreenCubit(AppBloc& appBloc, Clock& clock);
    ~HomeScreenCubit() override;

    // The panel's share of the screen height for a state, or nothing for a state with no
    // panel (whose content is an empty text, 0.6 pixels high).
    static std::optional<double> panelShare(AppStateKind kind);
    // The panel's height in pixels, as the layout gives it room.
    static double sliderHeight(AppStateKind kind, double screenHeight, double keyboardInset,
                               double available);

    void hideSlideUp();
    void dropNetworkAssessment();

private:
    void onAppState(const AppState& next);
    void showSlideUp(const AppState& next);

    AppBloc& _appBloc;
    Clock& _clock;
    Subscription _appStates;
    std::optional<AppState> _previous;
    Clock::TimerId _dismissTimer = 0;
};

}  // namespace vennari
