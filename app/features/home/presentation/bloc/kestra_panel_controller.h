// The home screen's side of the assistant's side panel: its phases, and the open and close
// sequences that fade the divider, show the content and widen the window to 838 (and back),
// each step checked against a dismissal or a new request that arrived meanwhile.
// UI thread only; owned by the home screen's face, so it lives as long as the screen.
#pragma once

#include <functional>
#include <optional>

#include "app/bloc/app_bloc.h"
#include "app/bloc/call/call_state.h"
#include "app/utils/window_manager_helper/window_control.h"

namespace vennari {

enum class KestraPhase { closed, opening, open, closing };

struct KestraPanelState {
    KestraPhase phase = KestraPhase::closed;
    bool dividerVisible = false;
    bool contentVisible = false;
    std::optional<AppState> shown;  // the request whose panel is drawn
    friend bool operator==(const KestraPanelState&, const KestraPanelState&) = default;
};

class KestraPanelController : public Cubit<KestraPanelState> {
public:
    static constexpr WindowSize kOpenMaximum{838, 10000};
    static constexpr WindowSize kOpenMinimum{838, 700};
    static constexpr Microseconds kFade = std::chrono::milliseconds(120);

    // `window` may be null (no window to widen); `inActiveCall` tells whether a call is up.
    KestraPanelController(AppBloc& appBloc, Clock& clock, WindowControl* window,
                          std::function<bool()> inActiveCall);
    ~KestraPanelController() override;

    // True while the panel is open or opening. Process-wide; other components read it.
    static bool panelVisible();

    // A call that becomes engaged (answered, connecting out, connected, in a conference) takes
    // the user's attention from the panel: an open or opening panel is dismissed, unless its
    // request asked it to stay open once the call starts.
    void callStateChanged(const callbloc::CallState& next);
    // Engaged: conference, confirmed, accepted, connected, and connecting except an incoming
    // call not yet answered (one that rings).
    static bool isEngagedCallState(const callbloc::CallState& state);

private:
    void onAppState(const AppState& next);
    QCoro::Task<> runOpenSequence();
    QCoro::Task<> runCloseSequence();
    QCoro::Task<> widenWindow();
    QCoro::Task<> narrowWindow();
    void set(KestraPanelState next) { emit(std::move(next)); }
    bool keepOpen() const;

    AppBloc& _appBloc;
    Clock& _clock;
    WindowControl* _window;
    std::function<bool()> _inActiveCall;
    Subscription _appStates;
    std::optional<AppState> _pending;  // the newest request no dismissal has cancelled
    std::optional<WindowSize> _sizeBefore;
    bool _callEngaged = false;
    bool _minPushed = false;
    bool _maxPushed = false;
};

}  // namespace vennari
