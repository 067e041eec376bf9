// The home screen's side of the assistant's side panel: its phases, and the open and close
// sequences that fade the divider, show the content and widen the window smoothly to 838 (and
// back), each step checked against a dismissal or a new request that arrived meanwhile; and its two
// automatic openings: for an outbound call with a saved call plan once its recording starts, and
// for a merged conference with an outside party once its recording starts, each at most once
// per call or conference.
// UI thread only; owned by the home screen's face, so it lives as long as the screen.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/bloc/app_bloc.h"
#include "app/features/dial/bloc/call/call_state.h"
#include "app/features/dial/bloc/call/kestra_call_facts.h"
#include "app/utils/window_manager_helper/window_control.h"
#include "app/utils/window_manager_helper/window_resize_animator.h"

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
    static constexpr WindowSize kClosedMaximum{390, 10000};
    static constexpr WindowSize kClosedMinimum{390, 700};
    static constexpr Microseconds kFade = std::chrono::milliseconds(120);

    // `window` may be null (no window to widen); `inActiveCall` tells whether a call is up;
    // `facts` may be null (no signed-in session): nothing then opens the panel by itself.
    KestraPanelController(AppBloc& appBloc, Clock& clock, WindowControl* window,
                          std::function<bool()> inActiveCall,
                          callbloc::KestraCallFacts* facts = nullptr);
    ~KestraPanelController() override;

    // True while the panel is open or opening. Process-wide; other components read it.
    static bool panelVisible();

    // A call that becomes engaged (answered, connecting out, connected, in a conference) takes
    // the user's attention from the panel: an open or opening panel is dismissed, unless its
    // request asked it to stay open once the call starts or it belongs to a merged conference
    // still up.
    void callStateChanged(const callbloc::CallState& next);
    // The call state holder's states: the dismissal above, then, for a conference, the opening
    // for a merged conference whose recording runs and that has an outside party.
    void followCallState(const callbloc::CallState& next);
    // The recording of this live call (by session id) started: an outbound call whose party has
    // a saved plan opens the panel, once per call.
    void recordingStarted(const std::string& callId);
    // The keys under which a live call's conference is remembered: "obj:" with the session id,
    // and "cdr:" with the trimmed CDR id when it has one.
    static std::vector<std::string> conferenceKeysOf(const callbloc::CallInfo& call);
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
    bool isInActiveCall() const { return _inActiveCall && _inActiveCall(); }
    const AppState* heldState() const;
    bool boundToLiveMergedConference() const;
    bool isLogicallyOutboundCall(const callbloc::CallInfo& call) const;
    QCoro::Task<> openForSavedPlan(std::string contactId, std::string phone);
    void maybeOpenForMergedConference(const callbloc::CallInfo& call);
    void retryConferenceOpening();

    AppBloc& _appBloc;
    Clock& _clock;
    WindowControl* _window;
    std::optional<WindowResizeAnimator> _animator;  // set when there is a window
    std::function<bool()> _inActiveCall;
    callbloc::KestraCallFacts* _facts;
    Subscription _appStates;
    std::optional<AppState> _pending;  // the newest request no dismissal has cancelled
    std::optional<WindowSize> _sizeBefore;
    bool _callEngaged = false;
    bool _minPushed = false;
    bool _maxPushed = false;
    std::optional<std::string> _lastSavedPlanKey;
    std::set<std::string> _revealedConferenceKeys;
    Subscription _recordingBegan;
};

}  // namespace vennari
