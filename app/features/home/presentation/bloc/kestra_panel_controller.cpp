#include "app/features/home/presentation/bloc/kestra_panel_controller.h"

#include <cmath>
#include <utility>

#include "app/bloc/kestra_panel_visibility.h"
#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

const char* phaseName(KestraPhase phase) {
    switch (phase) {
        case KestraPhase::closed:
            return "_KestraPhase.closed";
        case KestraPhase::opening:
            return "_KestraPhase.opening";
        case KestraPhase::open:
            return "_KestraPhase.open";
        case KestraPhase::closing:
            return "_KestraPhase.closing";
    }
    return "_KestraPhase.closed";
}

}  // namespace

KestraPanelController::KestraPanelController(AppBloc& appBloc, Clock& clock, WindowControl* window,
                                             std::function<bool()> inActiveCall)
    : Cubit("KestraPanel", KestraPanelState{}),
      _appBloc(appBloc),
      _clock(clock),
      _window(window),
      _inActiveCall(std::move(inActiveCall)) {
    kestra_panel_visibility::setVisible(false);
    _appStates = appBloc.listen([this](const AppState& s) { onAppState(s); });
}

KestraPanelController::~KestraPanelController() {
    kestra_panel_visibility::setVisible(false);
}

bool KestraPanelController::panelVisible() {
    return kestra_panel_visibility::visible();
}

bool KestraPanelController::keepOpen() const {
    if (state().shown)
        return state().shown->payload.keepOpenOnCallStart;
    return _pending && _pending->payload.keepOpenOnCallStart;
}

bool KestraPanelController::isEngagedCallState(const callbloc::CallState& state) {
    using Kind = callbloc::CallState::Kind;
    switch (state.kind) {
        case Kind::Conference:
        case Kind::Confirmed:
        case Kind::Accepted:
        case Kind::Connected:
            return true;
        case Kind::Connecting:
            return !(state.call && state.call->isIncoming() && !state.call->isEstablished);
        default:
            return false;
    }
}

void KestraPanelController::callStateChanged(const callbloc::CallState& next) {
    bool wasEngaged = std::exchange(_callEngaged, isEngagedCallState(next));
    if (wasEngaged || !_callEngaged)
        return;
    auto phase = state().phase;
    if (phase != KestraPhase::open && phase != KestraPhase::opening)
        return;
    std::string line =
        std::string("[KestraToggle] Call engaged while panel phase=") + phaseName(phase);
    if (keepOpen()) {
        Log::d(line + " — keepOpenOnCallStart set, leaving panel open");
        return;
    }
    Log::d(line + " → auto-dismissing Kestra panel");
    _appBloc.add(AppDismissKestraInsightsEvent{});
}

void KestraPanelController::onAppState(const AppState& next) {
    auto phase = state().phase;
    if (next.kind == AppStateKind::ShowKestraInsights) {
        Log::d(std::string("[KestraToggle] HomeScreen listener received Show phase=") +
               phaseName(phase) + " contactId=" + next.payload.contactId);
        if (phase == KestraPhase::closed || phase == KestraPhase::closing) {
            _pending = next;
            runOpenSequence();
        } else {
            Log::d("[KestraToggle] Show ignored (already open/opening); swapping context only");
            _pending = next;
            auto swapped = state();
            swapped.shown = next;
            set(swapped);
            if ((_inActiveCall && _inActiveCall()) || next.payload.keepOpenOnCallStart)
                widenWindow();
        }
    } else if (next.kind == AppStateKind::DismissKestraInsights) {
        Log::d(std::string("[KestraToggle] HomeScreen listener received Dismiss phase=") +
               phaseName(phase));
        if (phase == KestraPhase::open || phase == KestraPhase::opening)
            runCloseSequence();
        else
            Log::d("[KestraToggle] Dismiss ignored (panel already closed/closing)");
    }
}

QCoro::Task<> KestraPanelController::runOpenSequence() {
    auto token = lifeToken();
    Log::d(std::string("[KestraToggle] _runOpenSequence START phase=") + phaseName(state().phase) +
           " pendingNull=" + (_pending ? "false" : "true") +
           " currentStateNull=" + (state().shown ? "false" : "true"));
    auto next = state();
    next.phase = KestraPhase::opening;
    next.shown = _pending;
    next.dividerVisible = true;
    set(next);
    kestra_panel_visibility::setVisible(true);
    co_await delay(_clock, kFade);
    if (!token.alive())
        co_return;
    if (!_pending) {
        Log::d("[KestraToggle] _runOpenSequence: dismiss arrived during divider fade — reversing.");
        auto back = state();
        back.phase = KestraPhase::closing;
        back.dividerVisible = false;
        set(back);
        co_await delay(_clock, kFade);
        if (!token.alive())
            co_return;
        auto closed = state();
        closed.shown.reset();
        closed.phase = KestraPhase::closed;
        set(closed);
        kestra_panel_visibility::setVisible(false);
        co_return;
    }
    auto content = state();
    content.contentVisible = true;
    set(content);
    co_await widenWindow();
    if (!token.alive())
        co_return;
    if (!_pending) {
        Log::d(
            "[KestraToggle] _runOpenSequence: dismiss arrived during window resize — running "
            "close sequence");
        co_await runCloseSequence();
        co_return;
    }
    auto open = state();
    open.phase = KestraPhase::open;
    set(open);
    Log::d(std::string("[KestraToggle] _runOpenSequence DONE phase=") + phaseName(state().phase));
}

QCoro::Task<> KestraPanelController::runCloseSequence() {
    auto token = lifeToken();
    Log::d(std::string("[KestraToggle] _runCloseSequence START phase=") + phaseName(state().phase));
    auto next = state();
    next.phase = KestraPhase::closing;
    next.contentVisible = false;
    _pending.reset();
    set(next);
    kestra_panel_visibility::setVisible(false);
    co_await narrowWindow();
    if (!token.alive())
        co_return;
    if (state().phase != KestraPhase::closing) {
        Log::d(std::string("[KestraToggle] _runCloseSequence aborted after window resize — phase "
                           "changed to ") +
               phaseName(state().phase));
        co_return;
    }
    auto divider = state();
    divider.dividerVisible = false;
    set(divider);
    co_await delay(_clock, kFade);
    if (!token.alive())
        co_return;
    if (state().phase == KestraPhase::closing) {
        auto closed = state();
        closed.shown.reset();
        closed.phase = KestraPhase::closed;
        set(closed);
        Log::d(std::string("[KestraToggle] _runCloseSequence DONE phase=") +
               phaseName(state().phase));
    } else {
        Log::d(std::string("[KestraToggle] _runCloseSequence aborted after divider fade — phase "
                           "changed to ") +
               phaseName(state().phase));
    }
}

// Widened only during a call or when the request asks to stay open; the maximum goes up before
// the minimum, so the minimum never exceeds it.
QCoro::Task<> KestraPanelController::widenWindow() {
    bool inCall = _inActiveCall && _inActiveCall();
    if (!_window || (!inCall && !keepOpen()))
        co_return;
    if (!_sizeBefore)
        _sizeBefore = _window->size();
    _window->setMaximumSize(kOpenMaximum);
    _maxPushed = true;
    _window->setMinimumSize(kOpenMinimum);
    _minPushed = true;
    auto from = _sizeBefore.value_or(_window->size());
    if (from.width < kOpenMaximum.width)
        _window->setSize({kOpenMaximum.width, from.height});
    co_return;
}

// The minimum comes down before the narrowing, the maximum only after it.
QCoro::Task<> KestraPanelController::narrowWindow() {
    if (!_window)
        co_return;
    if (_minPushed) {
        _minPushed = false;
        _window->setMinimumSize({390, 700});
    }
    auto before = std::exchange(_sizeBefore, std::nullopt);
    if (before) {
        auto current = _window->size();
        if (std::abs(current.width - before->width) >= 1)
            _window->setSize({before->width, current.height});
    }
    if (_maxPushed) {
        _maxPushed = false;
        _window->setMaximumSize({390, 10000});
    }
    co_return;
}

}  // namespace vennari
