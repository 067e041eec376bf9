#include "app/features/assistant/presentation/assistant_panel_face.h"

#include <QQmlEngine>

#include "app/core/state/run_detached.h"
#include "app/features/assistant/bloc/kestra_state_analytics.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/domain/entities/call_plan_form_data.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"

namespace vennari {

namespace {

// `step` on a later turn of the loop, once however often it is asked for before then: `pending`
// says it is on its way. Dropped with the face.
template <class Step>
void onLaterTurn(QObject* face, bool& pending, Step step) {
    // The flag is captured by reference and has to be a member of the face: Qt drops the queued
    // call when its context object is destroyed, so the reference is not used after that.
    if (pending)
        return;
    pending = true;
    QMetaObject::invokeMethod(
        face,
        [&pending, step] {
            // Cleared before the step runs, so the step may itself ask for another turn.
            pending = false;
            step();
        },
        Qt::QueuedConnection);
}

}  // namespace

// --- The panel -------------------------------------------------------------------------

AssistantPanelFace::AssistantPanelFace(QObject* parent) : ScopedFace(parent) {
    _tick.setInterval(30000);
    // The timer carries no data; it only makes the view read its values again every 30 seconds.
    // refresh starts it in PhaseAfter and stops it in the other phases.
    connect(&_tick, &QTimer::timeout, this, [this] { Q_EMIT stateChanged(); });
    _planForm.onClose = [this] { closeCallPlanForm(); };
}

AssistantPanelFace::~AssistantPanelFace() {
    // The listeners capture this, and the form and the summary were given raw pointers to holders,
    // so these ties are cut here, before the members are destroyed.
    _executed.cancel();
    _planStates.cancel();
    _postCallStates.cancel();
    _planForm.attach(nullptr, {}, {});
    _postCall.attach(nullptr, {});
    _historyStates.cancel();
    _callStates.cancel();
    _promptStates.cancel();
}

void AssistantPanelFace::complete() {
    _scope = engineScope<AssistantScope>();
    // Until this is set, the setters only store their values. All inputs given during creation
    // therefore lead to the single rebuild below.
    _complete = true;
    rebuild();
}

void AssistantPanelFace::setContactId(const QString& id) {
    if (takeInput(_contactId, id))
        scheduleRebuild();
}

void AssistantPanelFace::setPhoneNumber(const QString& number) {
    if (takeInput(_phoneNumber, number))
        scheduleRebuild();
}

void AssistantPanelFace::scheduleRebuild() {
    // The home screen sets the contact and the number one after the other: the holders are
    // opened once, for both.
    if (_complete)
        onLaterTurn(this, _rebuildPending, [this] { rebuild(); });
}

void AssistantPanelFace::setCdrCallId(const QString& id) {
    if (takeInput(_cdrCallId, id))
        scheduleOpenInputs();
}

void AssistantPanelFace::setCallDurationSeconds(int seconds) {
    // Stored without scheduling anything, like the interaction id, the end time and the fresh-call
    // flag. These values are read when a changed call id or token, or a rebuild, applies the open
    // inputs. As that happens on a later turn, setters called in the same turn may come in any
    // order.
    takeInput(_callDurationSeconds, seconds);
}

void AssistantPanelFace::setInteractionId(const QString& id) {
    takeInput(_interactionId, id);
}

void AssistantPanelFace::setCallEndedAt(const QString& time) {
    takeInput(_callEndedAt, time);
}

void AssistantPanelFace::setFreshCallOpen(bool fresh) {
    takeInput(_freshCallOpen, fresh);
}

void AssistantPanelFace::setOpenToken(double token) {
    // Only a difference counts, not the token's size: any new value asks for the panel to be
    // opened again.
    if (takeInput(_openToken, token))
        scheduleOpenInputs();
}

std::optional<PanelPastCall> AssistantPanelFace::pastCall() const {
    const auto id = ascii::trim(_cdrCallId.toStdString());
    // The call id alone decides whether there is a past call; the other inputs merely add to it.
    if (id.empty())
        return std::nullopt;
    PanelPastCall call;
    call.cdrCallId = id;
    // A negative duration means "unknown" and leaves the field empty, while 0 is passed on as a
    // real duration.
    if (_callDurationSeconds >= 0)
        call.durationSeconds = _callDurationSeconds;
    const auto interaction = ascii::trim(_interactionId.toStdString());
    if (!interaction.empty())
        call.interactionId = interaction;
    if (!_callEndedAt.isEmpty())
        call.endedAt = parseDateTime(_callEndedAt.toStdString());
    return call;
}

void AssistantPanelFace::scheduleOpenInputs() {
    if (!_complete)
        return;
    onLaterTurn(this, _openPending, [this] {
        // New holders are on their way: they apply the open request themselves.
        if (!_rebuildPending)
            applyOpenInputs();
    });
}

void AssistantPanelFace::applyOpenInputs() {
    if (!_holders)
        return;
    const auto past = pastCall();
    const bool reopened = _mounted && _openToken != _appliedToken;
    const bool callChanged = _mounted && _cdrCallId != _appliedCdrCallId;
    if (_mounted && !reopened && !callChanged)
        return;
    // A post-call holder still busy with another call cannot show this one: the panel starts
    // over on it.
    if (_mounted && past && _holders->postCall->isBusyWithOtherCall(past->cdrCallId)) {
        Log::d(
            "[KestraRestoreFromDetails] post-call state holder busy with another call — "
            "rebuilt for cdrCallId=" +
            past->cdrCallId);
        rebuild();
        return;
    }
    // A call being placed with a plan gets a post-call holder of its own: one still working on
    // the contact's last call would refuse this call's summary when it ends.
    if (reopened && !past && _freshCallOpen && _holders->postCall->isRunning()) {
        Log::d(
            "[Zaderarid] fresh call open while the last call's summary runs — rebuilt cdrCallId=" +
            _holders->postCall->cdrCallId());
        rebuild();
        return;
    }
    const bool mounting = !_mounted;
    _mounted = true;
    _appliedToken = _openToken;
    _appliedCdrCallId = _cdrCallId;
    auto* tracker = _holders->tracker.get();
    if (mounting) {
        if (tracker) {
            // A call being placed with a plan starts afresh: the contact's ended call is
            // forgotten.
            if (_freshCallOpen)
                tracker->forgetRememberedEnd();
            else
                tracker->seedFromLifecycleMemory(past.has_value());
            if (past)
                tracker->restoreFromSavedRecord(*past);
        }
    } else if (reopened) {
        // Opened again: the conversation and the staged prompt start over.
        _staged.reset();
        _input.clear();
        _formDismissed = false;
        _localMode = PanelMode::results;
        Q_EMIT inputReset();
        _holders->prompts->stagePrompt(std::nullopt);
        _holders->prompts->reset();
        if (tracker)
            tracker->reopen(past);
        if (!past)
            runDetached(_holders->callPlan->load());
    } else if (tracker && past) {
        tracker->restoreFromSavedRecord(*past);
    }
    refresh();
}

void AssistantPanelFace::rebuild() {
    if (!_complete)
        return;
    // The next applyOpenInputs then treats the holders as new, even if token and call id have not
    // changed.
    _mounted = false;
    _historyStates.cancel();
    _callStates.cancel();
    _promptStates.cancel();
    _planStates.cancel();
    _postCallStates.cancel();
    _callTimer.cancel();
    _recording.cancel();
    _executed.cancel();
    _callSeconds = 0;
    // Both parts are detached before the holders are destroyed, because they work on raw pointers
    // into them.
    _postCall.attach(nullptr, {});
    _planForm.attach(nullptr, {}, {});
    _holders.reset();
    _staged.reset();
    _localMode = PanelMode::results;
    _formDismissed = false;
    // If the feature is off or no scope was found, the holders stay empty and the refresh below
    // shows an empty conversation.
    if (_scope && _scope->enabled()) {
        _holders = _scope->openPanel(_contactId.toStdString(), _phoneNumber.toStdString());
        const auto& parts = _scope->parts();
        _postCall.attach(_holders->postCall.get(),
                         PostCallHooks{parts.clock, parts.copyText, parts.chooseSavePath});
        _planForm.attach(
            _holders->callPlan.get(),
            CallPlanFormHooks{parts.callPlanTemplates, parts.callCategories, parts.callContact},
            formCall());
        // A plan may finish loading long after the panel opened, so each change of plan state
        // tries the automatic opening again.
        _planStates = _holders->callPlan->listen([this](const CallPlanState&) {
            maybeAutoOpenCallPlan();
            Q_EMIT stateChanged();
        });
        _postCallStates = _holders->postCall->listen(
            [this](const PostCallSummaryState&) { Q_EMIT stateChanged(); });
        // Prompts and tracker go through refresh because the conversation, the menu, the summary
        // and the form take data from them. The history, the summary and recording changes only
        // need the view to read again.
        _promptStates = _holders->prompts->listen([this](const AiInsightsState&) { refresh(); });
        if (_holders->tracker)
            _callStates =
                _holders->tracker->listen([this](const InsightsPanelCallState&) { refresh(); });
        _historyStates = _holders->history->listen(
            [this](const HistoricalSignalsState&) { Q_EMIT stateChanged(); });
        if (parts.recordingChanges)
            _recording = parts.recordingChanges([this] { Q_EMIT stateChanged(); });
        if (parts.listenExecuted && _holders->tracker)
            _executed = parts.listenExecuted([this](std::string cdrCallId, std::string message) {
                if (_holders && _holders->tracker)
                    _holders->tracker->onCallAiInsightExecuted(cdrCallId, message);
            });
        if (parts.calls)
            _callTimer = parts.calls->callTimerSeconds().listen([this](const int& seconds) {
                // Has a signal of its own, so a running call timer does not cause a full refresh
                // with each new value.
                _callSeconds = seconds;
                Q_EMIT timerChanged();
            });
    }
    refresh();
    // Needed in addition to the listener, since the plan may already be loaded when the holders
    // are opened and then no change would follow.
    maybeAutoOpenCallPlan();
    scheduleOpenInputs();
}

void AssistantPanelFace::refresh() {
    // Without holders a default state is shown, which replaces what the previous ones left on
    // screen.
    const auto state = _holders ? _holders->prompts->state() : AiInsightsState{};
    _conversation.show(state);
    _chips.setActive(state.promptKey);
    if (phase() == PhaseAfter) {
        if (!_tick.isActive())
            _tick.start();
    } else {
        _tick.stop();
    }
    refreshMenu();
    // The tracker knows the ended call; without one the summary names the holder's call.
    if (_holders && _holders->tracker) {
        const auto& tracked = _holders->tracker->state();
        PostCallContext call;
        call.contactId = _holders->contactId;
        call.contactDisplayName = shownName();
        call.cdrCallId = tracked.cdrCallId;
        call.endedAt = tracked.endedAt;
        // An unknown duration becomes 0 here, so the summary cannot tell it from a call of no
        // length.
        call.durationSeconds = tracked.durationSeconds.value_or(0);
        _postCall.setContext(std::move(call));
    }
    // Handed over on each refresh, because live, ended and call id come from the tracker and
    // change while the form exists.
    _planForm.setCall(formCall());
    Q_EMIT stateChanged();
}

void AssistantPanelFace::track(const std::string& event, nlohmann::ordered_json extra) {
    if (!_holders || !_scope)
        return;
    const auto& parts = _scope->parts();
    KestraStateInputs inputs;
    inputs.extra = std::move(extra);
    // The call id is added only when the tracker knows one, so events before a call carry none
    // instead of an empty text.
    if (_holders->tracker && !_holders->tracker->state().cdrCallId.empty())
        inputs.cdrCallId = _holders->tracker->state().cdrCallId;
    const KestraHolders holders{parts.calls, _holders->history.get(), _holders->postCall.get(),
                                _holders->callPlan.get()};
    // A track hook in the parts replaces the default way of sending the event.
    if (parts.track)
        KestraStateAnalytics::track(holders, event, _holders->contactId, std::move(inputs),
                                    parts.track);
    else
        KestraStateAnalytics::track(holders, event, _holders->contactId, std::move(inputs));
}

CallPlanFormCall AssistantPanelFace::formCall() const {
    CallPlanFormCall call;
    call.contactId = _contactId.toStdString();
    call.phoneNumber = _phoneNumber.toStdString();
    call.fullName = _scope ? _scope->contactName(call.contactId) : std::string();
    if (_holders && _holders->tracker) {
        const auto& tracked = _holders->tracker->state();
        call.isLive = tracked.isLive;
        call.callEnded = tracked.callEnded;
        call.cdrCallId = tracked.cdrCallId;
    }
    return call;
}

// The tracker's mode comes first, then a post-call summary that is not idle, then the local mode.
// Without a tracker, a mode set by setPanelMode thus stays hidden until the summary is idle again.
PanelMode AssistantPanelFace::panelMode() const {
    if (!_holders)
        return PanelMode::results;
    if (_holders->tracker)
        return _holders->tracker->state().mode;
    // Without a tracker nothing switches to the summary: a running or finished chain shows.
    if (_holders->postCall->state().kind != PostCallSummaryState::Kind::idle)
        return PanelMode::postCallSummary;
    return _localMode;
}

void AssistantPanelFace::setPanelMode(PanelMode mode) {
    if (!_holders)
        return;
    if (_holders->tracker)
        _holders->tracker->setMode(mode);
    else
        _localMode = mode;
    // Needed for the local mode, whose change no listener reports.
    refresh();
}

AssistantPanelFace::Mode AssistantPanelFace::mode() const {
    // A plain cast, so the two enumerations must keep the same numeric values.
    return Mode(panelMode());
}

void AssistantPanelFace::maybeAutoOpenCallPlan() {
    // Opens the form only over the results, so it does not push away a summary, and only for a
    // contact, not for a bare number. A form the user has closed stays closed until a rebuild or a
    // reopening clears the flag.
    if (!_holders || _formDismissed || phase() == PhaseAfter ||
        ascii::trim(_contactId.toStdString()).empty() || panelMode() != PanelMode::results)
        return;
    const auto& plan = _holders->callPlan->state();
    // A finished load that found no plan does not open the form; a plan just saved does.
    if ((plan.kind == CallPlanState::Kind::loaded && plan.plan) ||
        plan.kind == CallPlanState::Kind::saved)
        setPanelMode(PanelMode::callPlanForm);
}

void AssistantPanelFace::openCallPlanForm() {
    if (!_holders || !bannerVisible())
        return;
    track("Call Plan Opened");
    setPanelMode(PanelMode::callPlanForm);
}

void AssistantPanelFace::closeCallPlanForm() {
    if (panelMode() != PanelMode::callPlanForm)
        return;
    // Set before the mode goes back to results, so a plan change cannot open the form again.
    _formDismissed = true;
    setPanelMode(PanelMode::results);
}

void AssistantPanelFace::generateSummary() {
    if (_holders && _holders->tracker)
        _holders->tracker->generateSummary();
}

namespace {
bool summaryLoaded(const AssistantPanelHolders* holders) {
    return holders && holders->postCall->state().kind == PostCallSummaryState::Kind::loaded;
}
}  // namespace

// An empty text means there is no call button. callContact uses the same answer as its test, so
// the button and its action cannot disagree about when a call is possible.
QString AssistantPanelFace::footerCallLabel() const {
    if (!enabled() || !_scope || !_scope->parts().callContact || phase() != PhaseBefore ||
        panelMode() == PanelMode::callPlanForm || ascii::trim(_phoneNumber.toStdString()).empty())
        return {};
    if (panelMode() == PanelMode::postCallSummary && summaryLoaded(_holders.get()))
        return {};
    const auto name = _scope->contactName(_contactId.toStdString());
    // A contact without a stored name gets plain "Call"; with the name "Ada" the label is "Call
    // Ada".
    return name.empty() ? QStringLiteral("Call")
                        : QStringLiteral("Call ") + QString::fromStdString(name);
}

bool AssistantPanelFace::footerDetails() const {
    // A panel opened from the call's details is already there.
    if (!enabled() || !_scope || !_scope->parts().openCallDetails || pastCall().has_value())
        return false;
    return panelMode() == PanelMode::postCallSummary && summaryLoaded(_holders.get()) &&
           _holders->tracker && !_holders->tracker->state().cdrCallId.empty();
}

void AssistantPanelFace::callContact() {
    if (footerCallLabel().isEmpty() || !_holders)
        return;
    execute(SlashCommand::call, {});
}

void AssistantPanelFace::goToCallDetails() {
    // The same test that shows the button also guarantees the scope, the holders, the tracker and
    // the hook, which are used below without further checks.
    if (!footerDetails())
        return;
    const auto& tracked = _holders->tracker->state();
    // Copies, because tracked refers to the tracker's state and the values are needed after the
    // dismissal.
    const auto cdrCallId = tracked.cdrCallId;
    const auto interactionId = tracked.interactionId;
    const auto number = _holders->phoneNumber;
    // The memory is keyed by the bare number: "+1 555-0100" becomes "+15550100". A number without
    // digits or a plus gives an empty key, and nothing is cleared.
    const auto phoneKey = normalizePhoneKey(number);
    if (!phoneKey.empty())
        CallLifecycleMemory::instance().clear(phoneKey);
    auto open = _scope->parts().openCallDetails;
    // The panel goes with the dismissal: nothing of it is touched after.
    _scope->dismiss();
    open(cdrCallId, number, interactionId);
}

void AssistantPanelFace::close() {
    Log::d(
        "[KestraToggle] InsightsPanel._close → dispatching AppDismissKestraInsightsEvent (X "
        "button or panel-internal close)");
    // Closed after a call, the panel forgets that call: opened again it starts before a call.
    if (_holders && (phase() == PhaseAfter ||
                     _holders->postCall->state().kind != PostCallSummaryState::Kind::idle)) {
        const auto phoneKey = normalizePhoneKey(_holders->phoneNumber);
        const auto cdrCallId = _holders->tracker ? _holders->tracker->state().cdrCallId : "";
        Log::d("[KestraToggle] InsightsPanel._close → clearing post-call state: phoneKey=" +
               phoneKey + " callEndedForContact=" + (phase() == PhaseAfter ? "true" : "false"));
        if (!phoneKey.empty())
            CallLifecycleMemory::instance().clear(phoneKey);
        // Closing the panel also ends the chance to edit this call's summary. Without a tracker
        // the call id is empty and there is no window to close.
        if (!cdrCallId.empty())
            ExecutedCallPlanRegistry::instance().closeSummaryEditWindow(cdrCallId);
        // Brings the summary back to idle; without a tracker, panelMode would otherwise go on
        // choosing the summary.
        _holders->postCall->reset();
    }
    if (_scope)
        _scope->dismiss();
}

}  // namespace vennari
