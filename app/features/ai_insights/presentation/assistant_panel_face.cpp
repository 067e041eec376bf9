/*
 * Turns the inputs set on the assistant panel (contact, number, call, open token) into a set of
 * state holders, and the holders' states into the texts, modes and flags the view reads.
 * complete() has to run first; until then the setters only store. A new contact or number queues
 * rebuild(), which replaces the holders and their subscriptions; a new call id or open token
 * queues applyOpenInputs(), which normally works on the holders in place. Changes in the holders
 * come back through the subscriptions and end in stateChanged, often by way of refresh(). Slash
 * commands, typed or picked, pass through execute() to the hooks of the scope.
 */
#include "app/features/ai_insights/presentation/assistant_panel_face.h"

#include <QQmlEngine>
#include <algorithm>

#include "app/bloc/call/call_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/core/state/run_detached.h"
#include "app/features/ai_insights/bloc/kestra_state_analytics.h"
#include "app/features/ai_insights/data/insight_card_export.h"
#include "app/features/ai_insights/data/insights_export_saver.h"
#include "app/features/ai_insights/data/kestra_analytics.h"
#include "app/features/ai_insights/domain/entities/call_plan_form_data.h"
#include "app/features/ai_insights/domain/registry/executed_call_plan_registry.h"
#include "app/features/ai_insights/presentation/assistant_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

// --- The prompt chips ------------------------------------------------------------------

const std::vector<PromptChipsModel::Chip>& PromptChipsModel::chips() {
    // Built once, at the first call. Labels and emoji are UTF-8 and the keys plain ASCII, which is
    // why setActive() converts them differently. A key added here needs a row in kChipEvents too
    // if its click is to be counted.
    static const std::vector<Chip> all = {
        {"summary", "📋", "Summary",
         "Give me a complete summary of all conversations with this contact"},
        {"sentiment", "😊", "Sentiment",
         "Provide sentiment analysis across all interactions with this contact"},
        {"activity", "📈", "Activity", "Show me the complete activity timeline for this contact"},
        {"lasttouch", "🕐", "Last touch",
         "When was the last touchpoint with this contact and what was discussed?"},
    };
    return all;
}

// The pointer leads into the static table and stays valid. The match is exact: "lasttouch" finds
// the fourth chip, "LastTouch" finds none and gives null.
const PromptChipsModel::Chip* PromptChipsModel::find(const std::string& key) {
    for (const auto& chip : chips())
        if (key == chip.key)
            return &chip;
    return nullptr;
}

PromptChipsModel::PromptChipsModel(QObject* parent)
    : RowListModel({"emoji", "label", "prompt", "active"}, parent) {
    setActive(std::nullopt);
}

// All rows are made afresh and at most one is active, since the keys differ. None, or a key that
// is not in the table, leaves every chip inactive.
void PromptChipsModel::setActive(const std::optional<std::string>& key) {
    std::vector<Row> rows;
    for (const auto& chip : chips())
        rows.push_back({{"key", QString::fromLatin1(chip.key)},
                        {"emoji", QString::fromUtf8(chip.emoji)},
                        {"label", QString::fromUtf8(chip.label)},
                        {"prompt", QString::fromUtf8(chip.prompt)},
                        {"active", key.has_value() && *key == chip.key}});
    setRows(std::move(rows));
}

// --- The slash menu --------------------------------------------------------------------

SlashMenuModel::SlashMenuModel(QObject* parent)
    : RowListModel({"trigger", "description", "highlighted"}, parent) {}

// The highlight is an index into the commands passed in, so a value outside them highlights no
// row. The name is used for the call row alone and may be empty.
void SlashMenuModel::show(std::vector<SlashCommand> commands, int highlighted,
                          const std::string& contactName) {
    std::vector<Row> rows;
    for (size_t i = 0; i < commands.size(); ++i) {
        QString description;
        switch (commands[i]) {
            case SlashCommand::call:
                description = contactName.empty()
                                  ? QStringLiteral("Call this contact")
                                  : QStringLiteral("Call ") + QString::fromStdString(contactName);
                break;
            case SlashCommand::message:
                description = QStringLiteral("Send a message");
                break;
            case SlashCommand::note:
                description = QStringLiteral("Add a note");
                break;
        }
        const auto trigger = QString::fromLatin1(slashTrigger(commands[i]));
        rows.push_back({{"key", trigger},
                        {"trigger", trigger},
                        {"description", description},
                        {"highlighted", int(i) == highlighted}});
    }
    // Moved only now, because the loop above still reads the list. commitMenu() later looks up the
    // picked row in this copy, so it must keep the order of the rows.
    _commands = std::move(commands);
    // The same commands only move the highlight.
    setRows(std::move(rows));
}

// --- The panel -------------------------------------------------------------------------

namespace {
// Chip key and the event its click is counted under. The keys must equal those in
// PromptChipsModel::chips(); a chip without a row here is still staged, but without an event.
const char* kChipEvents[][2] = {{"summary", "Quick Insights Click Summary"},
                                {"sentiment", "Quick Insights Click Sentiment"},
                                {"activity", "Quick Insights Click Activity"},
                                {"lasttouch", "Quick Insights Click Last Touch"}};
}

AssistantPanelFace::AssistantPanelFace(QObject* parent) : ScopedFace(parent) {
    // Time alone changes the "Ended ..." text, with no holder reporting it. Every 30 seconds the
    // view is told to read again; refresh() keeps the timer running only after a call.
    _tick.setInterval(30000);
    connect(&_tick, &QTimer::timeout, this, [this] { Q_EMIT stateChanged(); });
    _planForm.onClose = [this] { closeCallPlanForm(); };
}

AssistantPanelFace::~AssistantPanelFace() {
    _executed.cancel();
    _planStates.cancel();
    _postCallStates.cancel();
    // The form and the summary let go of their holders here, while _holders still keeps those
    // alive; it is released with the other members after this body.
    _planForm.attach(nullptr, {}, {});
    _postCall.attach(nullptr, {});
    _historyStates.cancel();
    _callStates.cancel();
    _promptStates.cancel();
}

// _complete has to be set before rebuild(), which otherwise returns at once. Inputs set earlier
// were stored without queueing anything, so this one rebuild picks them all up.
void AssistantPanelFace::complete() {
    _scope = engineScope<AssistantScope>();
    _complete = true;
    rebuild();
}

// Holders are opened for one contact and number, so a change needs new ones and ends the running
// conversation. The equality check keeps a repeated value from doing that.
void AssistantPanelFace::setContactId(const QString& id) {
    if (id == _contactId)
        return;
    _contactId = id;
    Q_EMIT inputsChanged();
    scheduleRebuild();
}

void AssistantPanelFace::setPhoneNumber(const QString& number) {
    if (number == _phoneNumber)
        return;
    _phoneNumber = number;
    Q_EMIT inputsChanged();
    scheduleRebuild();
}

void AssistantPanelFace::scheduleRebuild() {
    // The home screen sets the contact and the number one after the other: the holders are
    // opened once, for both.
    if (!_complete || _rebuildPending)
        return;
    _rebuildPending = true;
    // With this object as the context, Qt drops the queued call if the panel is destroyed before
    // the event loop reaches it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuild(), so that an input changed while it runs can queue another
            // one. The open inputs also test this flag to see whether new holders are still to
            // come.
            _rebuildPending = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void AssistantPanelFace::setCdrCallId(const QString& id) {
    if (id == _cdrCallId)
        return;
    _cdrCallId = id;
    Q_EMIT inputsChanged();
    scheduleOpenInputs();
}

// Stored without queueing anything, like the interaction id and the end time. pastCall() reads all
// three when the open inputs are next applied, so they take effect with a call id or token set in
// the same turn.
void AssistantPanelFace::setCallDurationSeconds(int seconds) {
    if (seconds == _callDurationSeconds)
        return;
    _callDurationSeconds = seconds;
    Q_EMIT inputsChanged();
}

void AssistantPanelFace::setInteractionId(const QString& id) {
    if (id == _interactionId)
        return;
    _interactionId = id;
    Q_EMIT inputsChanged();
}

void AssistantPanelFace::setCallEndedAt(const QString& time) {
    if (time == _callEndedAt)
        return;
    _callEndedAt = time;
    Q_EMIT inputsChanged();
}

// Looked at only when the open inputs are applied for the first time after a rebuild. Changing it
// on a mounted panel does not make the tracker forget a call.
void AssistantPanelFace::setFreshCallOpen(bool fresh) {
    if (fresh == _freshCallOpen)
        return;
    _freshCallOpen = fresh;
    Q_EMIT inputsChanged();
}

// Only a difference from the token last applied matters, not its size or direction: 1 to 2 reopens
// the panel, and so does 2 back to 1.
void AssistantPanelFace::setOpenToken(double token) {
    if (token == _openToken)
        return;
    _openToken = token;
    Q_EMIT inputsChanged();
    scheduleOpenInputs();
}

// The saved call the panel was opened on, or none when the call id is blank. The other details are
// optional and an unknown one stays unset.
std::optional<PanelPastCall> AssistantPanelFace::pastCall() const {
    const auto id = ascii::trim(_cdrCallId.toStdString());
    if (id.empty())
        return std::nullopt;
    PanelPastCall call;
    call.cdrCallId = id;
    // A negative length means unknown: -1 leaves the field unset, while 0 is kept as the length of
    // a call.
    if (_callDurationSeconds >= 0)
        call.durationSeconds = _callDurationSeconds;
    const auto interaction = ascii::trim(_interactionId.toStdString());
    if (!interaction.empty())
        call.interactionId = interaction;
    if (!_callEndedAt.isEmpty())
        call.endedAt = parseDateTime(_callEndedAt.toStdString());
    return call;
}

// Queued so that a call id, its length, its end time and a new token set one after the other are
// read together in a single pass.
void AssistantPanelFace::scheduleOpenInputs() {
    if (!_complete || _openPending)
        return;
    _openPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _openPending = false;
            // New holders are on their way: they apply the open request themselves.
            if (!_rebuildPending)
                applyOpenInputs();
        },
        Qt::QueuedConnection);
}

// Tells three cases apart: the first pass on new holders, a reopening (new token) and a changed
// call id on an open panel. When token and id change together, the reopening wins. A mounted panel
// with neither changed returns early, so repeated requests do not disturb the conversation.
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
        // rebuild() clears _mounted and queues the open inputs again, so the same request returns
        // as a first pass on new holders. That works because _openPending was cleared before this
        // method was entered.
        rebuild();
        return;
    }
    // Taken before _mounted is set below, since the branches still need to know whether this is
    // the first pass.
    const bool mounting = !_mounted;
    _mounted = true;
    // What was applied is remembered for the comparisons at the top. Without it the next pass
    // would take the same token or id for a new one.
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
            // The saved record goes in last, on top of whatever the tracker has just forgotten or
            // taken from the remembered call.
            if (past)
                tracker->restoreFromSavedRecord(*past);
        }
    } else if (reopened) {
        // Opened again: the conversation and the staged prompt start over.
        _staged.reset();
        _input.clear();
        // An earlier dismissal of the form ends with the reopening, so maybeAutoOpenCallPlan() may
        // open it again.
        _formDismissed = false;
        _localMode = PanelMode::results;
        Q_EMIT inputReset();
        _holders->prompts->stagePrompt(std::nullopt);
        _holders->prompts->reset();
        if (tracker)
            tracker->reopen(past);
        // Without a saved call the plan is fetched again. Its arrival reaches the listener set in
        // rebuild(), which may then open the form.
        if (!past)
            runDetached(_holders->callPlan->load());
    } else if (tracker && past) {
        // Only the call id changed: the tracker moves to the other call, while the conversation,
        // the typed text and the staged prompt stay. An id that became blank gives no saved call
        // and leads to a mere refresh.
        tracker->restoreFromSavedRecord(*past);
    }
    refresh();
}

// Swaps the holders for a set that fits the current contact and number. Mode, staged prompt and
// dismissal start over with them.
void AssistantPanelFace::rebuild() {
    if (!_complete)
        return;
    _mounted = false;
    // Subscriptions are cancelled and the child faces detached before _holders is released below,
    // so that nothing listens to or points at the old holders by then.
    _historyStates.cancel();
    _callStates.cancel();
    _promptStates.cancel();
    _planStates.cancel();
    _postCallStates.cancel();
    _callTimer.cancel();
    _recording.cancel();
    _executed.cancel();
    _callSeconds = 0;
    _postCall.attach(nullptr, {});
    _planForm.attach(nullptr, {}, {});
    _holders.reset();
    _staged.reset();
    _localMode = PanelMode::results;
    _formDismissed = false;
    // With no scope, or a disabled one, _holders stays null. The getters then answer with resting
    // values, such as "before" for the phase and "results" for the mode.
    if (_scope && _scope->enabled()) {
        _holders = _scope->openPanel(_contactId.toStdString(), _phoneNumber.toStdString());
        const auto& parts = _scope->parts();
        _postCall.attach(_holders->postCall.get(),
                         PostCallHooks{parts.clock, parts.copyText, parts.chooseSavePath});
        // formCall() reads the tracker through _holders, so it can describe the call only now that
        // the new holders are in place.
        _planForm.attach(
            _holders->callPlan.get(),
            CallPlanFormHooks{parts.callPlanTemplates, parts.callCategories, parts.callContact},
            formCall());
        // Besides redrawing, each plan state is a chance to open the form: a plan usually arrives
        // after the panel is already shown.
        _planStates = _holders->callPlan->listen([this](const CallPlanState&) {
            maybeAutoOpenCallPlan();
            Q_EMIT stateChanged();
        });
        _postCallStates = _holders->postCall->listen(
            [this](const PostCallSummaryState&) { Q_EMIT stateChanged(); });
        // Prompt and tracker changes take the full refresh(), because the conversation, chips,
        // menu and call context are copies that must be filled again. Plan, summary and history
        // are read straight from their holders, so the signal is enough for them.
        _promptStates = _holders->prompts->listen([this](const AiInsightsState&) { refresh(); });
        if (_holders->tracker)
            _callStates =
                _holders->tracker->listen([this](const InsightsPanelCallState&) { refresh(); });
        _historyStates = _holders->history->listen(
            [this](const HistoricalSignalsState&) { Q_EMIT stateChanged(); });
        if (parts.recordingChanges)
            _recording = parts.recordingChanges([this] { Q_EMIT stateChanged(); });
        // Executed plans matter only to a tracker, so without one nothing is subscribed. The
        // callback looks _holders up when it runs instead of capturing the tracker.
        if (parts.listenExecuted && _holders->tracker)
            _executed = parts.listenExecuted([this](std::string cdrCallId, std::string message) {
                if (_holders && _holders->tracker)
                    _holders->tracker->onCallAiInsightExecuted(cdrCallId, message);
            });
        if (parts.calls)
            _callTimer = parts.calls->callTimerSeconds().listen([this](const int& seconds) {
                _callSeconds = seconds;
                Q_EMIT timerChanged();
            });
    }
    refresh();
    // Asked once by hand as well, in case the new holder already has a loaded plan and reports no
    // further change.
    maybeAutoOpenCallPlan();
    // _mounted is false at this point, so the queued pass treats the current token and call as a
    // first opening.
    scheduleOpenInputs();
}

// Brings all copies of holder state up to date before it emits stateChanged, so a view that reads
// on that signal sees models, menu and call context from the same moment. Without holders a
// default prompt state is shown.
void AssistantPanelFace::refresh() {
    const auto state = _holders ? _holders->prompts->state() : AiInsightsState{};
    _conversation.show(state);
    _chips.setActive(state.promptKey);
    if (phase() == QLatin1String("after")) {
        // A running timer is not started again. Each start would begin a new 30 seconds, and
        // frequent state changes could keep the tick from ever coming.
        if (!_tick.isActive())
            _tick.start();
    } else {
        _tick.stop();
    }
    refreshMenu();
    // The tracker knows the ended call; without one the summary names the holder's call.
    if (_holders && _holders->tracker) {
        const auto& tracked = _holders->tracker->state();
        // The tracker supplies the ids and times, and an unknown length is passed as 0. Without a
        // tracker no context is set from here.
        PostCallContext call;
        call.contactId = _holders->contactId;
        call.contactDisplayName = shownName();
        call.cdrCallId = tracked.cdrCallId;
        call.endedAt = tracked.endedAt;
        call.durationSeconds = tracked.durationSeconds.value_or(0);
        _postCall.setContext(std::move(call));
    }
    _planForm.setCall(formCall());
    Q_EMIT stateChanged();
}

// Counts an event together with a view of the current holders. Without holders or a scope the
// event is dropped, so callers that also close the panel have to call this first.
void AssistantPanelFace::track(const std::string& event, nlohmann::ordered_json extra) {
    if (!_holders || !_scope)
        return;
    const auto& parts = _scope->parts();
    KestraStateInputs inputs;
    inputs.extra = std::move(extra);
    // An empty id is left unset instead of being sent as an empty call.
    if (_holders->tracker && !_holders->tracker->state().cdrCallId.empty())
        inputs.cdrCallId = _holders->tracker->state().cdrCallId;
    const KestraHolders holders{parts.calls, _holders->history.get(), _holders->postCall.get(),
                                _holders->callPlan.get()};
    if (parts.track)
        KestraStateAnalytics::track(holders, event, _holders->contactId, std::move(inputs),
                                    parts.track);
    else
        KestraStateAnalytics::track(holders, event, _holders->contactId, std::move(inputs));
}

// Contact and number come from the inputs, the call state from the tracker. Between a setter and
// its queued rebuild the inputs can be newer than the holders. Without a tracker the call fields
// keep their defaults.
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

// The mode has three sources, asked in this order: the tracker, a post-call chain that has left
// idle, and _localMode. Without a tracker, a stored callPlanForm therefore still reads as
// postCallSummary while the chain is polling.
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

// Writes to the same place panelMode() reads first: the tracker if there is one, else _localMode.
// The explicit refresh() is needed for the local mode, which has no listener.
void AssistantPanelFace::setPanelMode(PanelMode mode) {
    if (!_holders)
        return;
    if (_holders->tracker)
        _holders->tracker->setMode(mode);
    else
        _localMode = mode;
    refresh();
}

QString AssistantPanelFace::mode() const {
    switch (panelMode()) {
        case PanelMode::callPlanForm:
            return QStringLiteral("callPlanForm");
        case PanelMode::postCallSummary:
            return QStringLiteral("postCallSummary");
        case PanelMode::results:
            break;
    }
    return QStringLiteral("results");
}

// Shows the form by itself once a plan is there. It stays away after a call, for a blank contact
// id, over any mode but results, and once the user has closed the form on this opening. No event
// is counted, unlike in openCallPlanForm().
void AssistantPanelFace::maybeAutoOpenCallPlan() {
    if (!_holders || _formDismissed || phase() == QLatin1String("after") ||
        ascii::trim(_contactId.toStdString()).empty() || panelMode() != PanelMode::results)
        return;
    // A finished load without a plan does not open an empty form; a saved state opens it without
    // looking at the plan.
    const auto& plan = _holders->callPlan->state();
    if ((plan.kind == CallPlanState::Kind::loaded && plan.plan) ||
        plan.kind == CallPlanState::Kind::saved)
        setPanelMode(PanelMode::callPlanForm);
}

// The banner is the way in, so its visibility is the condition. Before a call it is hidden while
// the form is open, so a second request there is not counted again.
void AssistantPanelFace::openCallPlanForm() {
    if (!_holders || !bannerVisible())
        return;
    track("Call Plan Opened");
    setPanelMode(PanelMode::callPlanForm);
}

void AssistantPanelFace::closeCallPlanForm() {
    if (panelMode() != PanelMode::callPlanForm)
        return;
    // Set before the mode changes: otherwise anything run by that change could find results mode
    // with the flag still clear and open the form again.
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

// The label also serves as the condition: an empty text means there is nothing to call, and
// callContact() relies on that. Calling needs the hook, a number and the phase before a call, with
// the form closed.
QString AssistantPanelFace::footerCallLabel() const {
    if (!enabled() || !_scope || !_scope->parts().callContact ||
        phase() != QLatin1String("before") || panelMode() == PanelMode::callPlanForm ||
        ascii::trim(_phoneNumber.toStdString()).empty())
        return {};
    // A finished summary takes the call label away, since the footer may lead to the call's
    // details then.
    if (panelMode() == PanelMode::postCallSummary && summaryLoaded(_holders.get()))
        return {};
    const auto name = _scope->contactName(_contactId.toStdString());
    return name.empty() ? QStringLiteral("Call")
                        : QStringLiteral("Call ") + QString::fromStdString(name);
}

// True only if a tracker with a call id exists, which goToCallDetails() depends on when it uses
// the tracker unchecked. summaryLoaded() tests the holders for null, so it has to come before the
// tracker test.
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
    // Goes the way of a typed /call, so the log line, the event and the dismissal are the same for
    // both.
    execute(SlashCommand::call, {});
}

void AssistantPanelFace::goToCallDetails() {
    if (!footerDetails())
        return;
    const auto& tracked = _holders->tracker->state();
    // Copied out of the tracker's state, as are the interaction id and the number, because they
    // are handed on after the dismissal.
    const auto cdrCallId = tracked.cdrCallId;
    const auto interactionId = tracked.interactionId;
    const auto number = _holders->phoneNumber;
    const auto phoneKey = normalizePhoneKey(number);
    // The remembered ended call is dropped under the digits-and-plus form of the number. A number
    // that has neither gives an empty key, and nothing is cleared.
    if (!phoneKey.empty())
        CallLifecycleMemory::instance().clear(phoneKey);
    auto open = _scope->parts().openCallDetails;
    // The panel goes with the dismissal: nothing of it is touched after.
    _scope->dismiss();
    open(cdrCallId, number, interactionId);
}

namespace {
// The save dialog, the clipboard and the toast of a card's export. It holds copies of the
// session's hooks, so the routine may outlive the panel that started it.
class CardExportSurface final : public ExportSurface {
public:
    CardExportSurface(std::function<void(const std::string&)> copy,
                      decltype(AssistantParts::chooseSavePath) choose)
        : _copy(std::move(copy)), _choose(std::move(choose)) {}
    QCoro::Task<std::optional<std::string>> chooseSavePath(std::string title,
                                                           std::string suggestedName,
                                                           std::string extension,
                                                           std::string) override {
        // Without a chooser the answer is none, the same type of result as a choice that yields no
        // path.
        if (!_choose)
            co_return std::nullopt;
        auto pending = _choose(std::move(title), std::move(suggestedName), std::move(extension));
        co_return co_await std::move(pending);
    }
    void showMessage(const std::string& text, std::chrono::milliseconds duration) override {
        AppToastController::instance().show(text, {}, {}, {}, duration);
    }
    void copyToClipboard(const std::string& text) override {
        if (_copy)
            _copy(text);
    }

private:
    std::function<void(const std::string&)> _copy;
    decltype(AssistantParts::chooseSavePath) _choose;
};

// The shared pointer is taken by value so that it lives in the coroutine's frame. exportHtml()
// gets only a reference to the surface, which must stay valid until the wait below is over.
QCoro::Task<> exportCard(std::shared_ptr<CardExportSurface> surface, std::string prefix,
                         std::string html, std::string title, WallTime now) {
    auto pending =
        exportHtml("", *surface, std::move(prefix), std::move(html), std::move(title), now);
    co_await std::move(pending);
}
}  // namespace

// Cards are numbered through all groups in order: with groups of 2 and 3 cards, index 3 is the
// second card of the second group. Null for a negative or too large index or when there is no
// answer. The pointer leads into the prompt state, so it is not to be kept across a change.
const AiInsightCard* AssistantPanelFace::cardAt(int cardIndex) const {
    if (!_holders || cardIndex < 0)
        return nullptr;
    const auto& insight = _holders->prompts->state().insight;
    if (!insight)
        return nullptr;
    int index = 0;
    for (const auto& group : insight->groups)
        for (const auto& card : group.cards)
            if (index++ == cardIndex)
                return &card;
    return nullptr;
}

// Answers true only when text has been handed to the clipboard hook. An unknown card, a missing
// hook, an unknown label and an export all give false.
bool AssistantPanelFace::cardAction(int cardIndex, const QString& label) {
    const auto* shown = cardAt(cardIndex);
    if (!shown || !_scope)
        return false;
    // A copy: the answer may be replaced while the export routine still runs.
    const auto card = *shown;
    const auto& parts = _scope->parts();
    switch (insightCardAction(label.toStdString())) {
        case InsightCardAction::copy:
            if (!parts.copyText)
                return false;
            track("Insight Prompt Answer Copy/Export",
                  {{"action", "copy"}, {"card_title", card.title}});
            parts.copyText(insightCardCopyText(card));
            return true;
        case InsightCardAction::exportPage: {
            if (!parts.chooseSavePath)
                return false;
            track("Insight Prompt Answer Copy/Export", {{"action", "export"}});
            auto surface =
                std::make_shared<CardExportSurface>(parts.copyText, parts.chooseSavePath);
            // One time is taken here and passed on. The system clock, cut to microseconds to fit
            // the type, stands in when the session has no clock.
            const auto now = parts.clock ? parts.clock->now()
                                         : std::chrono::time_point_cast<std::chrono::microseconds>(
                                               std::chrono::system_clock::now());
            runDetached(exportCard(std::move(surface), "kestra-" + insightCardSlug(card.title),
                                   insightCardHtml(card), card.title, now));
            // False does not mean failure: the export has only been started, and its surface shows
            // its own messages.
            return false;
        }
        case InsightCardAction::none:
            break;
    }
    return false;
}

// A call that was not recorded keeps the chrome open in any phase, and a loaded summary folds it
// in any phase. Otherwise it folds after a call once the chain has left idle, for example while
// polling.
bool AssistantPanelFace::chromeFolded() const {
    if (!_holders)
        return false;
    const auto& post = _holders->postCall->state();
    if (post.kind == PostCallSummaryState::Kind::notRecorded &&
        post.reason == PostCallSkipReason::notRecorded)
        return false;
    // After the call the banner's "Generate Post Call Insights" stays in reach until the
    // insights have been asked for: the idle hint points the user at it.
    if (post.kind == PostCallSummaryState::Kind::loaded)
        return true;
    return phase() == QLatin1String("after") && post.kind != PostCallSummaryState::Kind::idle;
}

// Needs a contact id, not just a number. The one combination that hides it is the open form before
// a call; the form during a call keeps the banner.
bool AssistantPanelFace::bannerVisible() const {
    if (!enabled() || ascii::trim(_contactId.toStdString()).empty())
        return false;
    return !(phase() == QLatin1String("before") && panelMode() == PanelMode::callPlanForm);
}

QString AssistantPanelFace::bannerMode() const {
    if (!_holders)
        return QStringLiteral("idle");
    const auto& post = _holders->postCall->state();
    if (phase() == QLatin1String("after")) {
        // The state and its reason are both checked: a summary skipped for another reason still
        // reads as completed.
        const bool notRecorded = post.kind == PostCallSummaryState::Kind::notRecorded &&
                                 post.reason == PostCallSkipReason::notRecorded;
        return notRecorded ? QStringLiteral("notRecorded") : QStringLiteral("completed");
    }
    // A live call without a plan stays idle, since live refers to the plan being followed and not
    // to the call alone.
    if (phase() == QLatin1String("in") && _holders->callPlan->state().carriesPlan())
        return QStringLiteral("live");
    return QStringLiteral("idle");
}

// A call that was not recorded counts as ready, like a loaded summary, because there is nothing
// left to wait for. States other than these and polling fall back to idle.
QString AssistantPanelFace::bannerStage() const {
    if (!_holders || phase() != QLatin1String("after"))
        return QStringLiteral("idle");
    switch (_holders->postCall->state().kind) {
        case PostCallSummaryState::Kind::loaded:
        case PostCallSummaryState::Kind::notRecorded:
            return QStringLiteral("ready");
        case PostCallSummaryState::Kind::polling:
            return QStringLiteral("analyzing");
        default:
            break;
    }
    return QStringLiteral("idle");
}

bool AssistantPanelFace::enabled() const {
    return _scope && _scope->enabled();
}

QString AssistantPanelFace::exchange() const {
    switch (_holders ? _holders->prompts->state().kind : AiInsightsState::Kind::idle) {
        case AiInsightsState::Kind::loading:
            return QStringLiteral("loading");
        case AiInsightsState::Kind::loaded:
            return QStringLiteral("loaded");
        case AiInsightsState::Kind::error:
            return QStringLiteral("error");
        case AiInsightsState::Kind::idle:
            break;
    }
    return QStringLiteral("idle");
}

bool AssistantPanelFace::busy() const {
    return _holders && _holders->prompts->state().kind == AiInsightsState::Kind::loading;
}

// "before" is also the answer when holders or tracker are missing. Any other answer therefore
// proves that both exist, and statusPill(), conferenceName(), completedMeta() and callLength() use
// them unchecked on that ground. A live call wins over an ended one. The texts are compared
// literally across this class, so a changed spelling has to change everywhere.
QString AssistantPanelFace::phase() const {
    if (!_holders || !_holders->tracker)
        return QStringLiteral("before");
    const auto& call = _holders->tracker->state();
    if (call.isLive)
        return QStringLiteral("in");
    return call.callEnded ? QStringLiteral("after") : QStringLiteral("before");
}

// Never empty: the contact's name, else the number as it was set, else "Contact".
std::string AssistantPanelFace::shownName() const {
    auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    if (!name.empty())
        return name;
    return _phoneNumber.isEmpty() ? std::string("Contact") : _phoneNumber.toStdString();
}

QString AssistantPanelFace::title() const {
    return phase() == QLatin1String("before") ? QStringLiteral("Zaderarid Insights")
                                              : QStringLiteral("Zaderarid · Insights");
}

QString AssistantPanelFace::statusPill() const {
    const auto now = phase();
    if (now == QLatin1String("before"))
        return {};
    if (now == QLatin1String("in"))
        return QStringLiteral("LIVE");
    const auto kind = _holders->postCall->state().kind;
    const bool ready = kind == PostCallSummaryState::Kind::loaded ||
                       kind == PostCallSummaryState::Kind::notRecorded;
    return ready ? QStringLiteral("DONE") : QStringLiteral("ANALYZING");
}

// Only a live call that has been merged has a conference name. The fallbacks are the trimmed
// number and then "the contact".
QString AssistantPanelFace::conferenceName() const {
    if (phase() != QLatin1String("in") || !_holders->tracker->state().mergedAt)
        return {};
    auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    if (name.empty())
        name = ascii::trim(_phoneNumber.toStdString());
    return QString::fromStdString(name.empty() ? std::string("the contact") : name);
}

// The hook is asked at each read and nothing is stored. The recordingChanges subscription from
// rebuild() makes the view read again when the answer may have changed.
bool AssistantPanelFace::notRecording() const {
    return phase() == QLatin1String("in") && _scope && _scope->parts().callNotRecorded &&
           _scope->parts().callNotRecorded();
}

ContextStripTexts AssistantPanelFace::contextTexts() const {
    std::optional<Contact> contact;
    const auto id = _contactId.toStdString();
    // A blank id is not looked up; contextStripTexts() then gets no contact and has the number to
    // work from.
    if (_scope && _scope->parts().contact && !ascii::trim(id).empty())
        contact = _scope->parts().contact(id);
    return contextStripTexts(contact, _phoneNumber.toStdString(), phase() != QLatin1String("in"));
}

QString AssistantPanelFace::statusLine() const {
    const auto now = phase();
    if (now == QLatin1String("before"))
        return {};
    const char* head = now == QLatin1String("in") ? "In call" : "Call completed";
    return QString::fromLatin1(head) + QStringLiteral(" · ") + QString::fromStdString(shownName());
}

QString AssistantPanelFace::hint() const {
    const auto now = phase();
    if (now == QLatin1String("before"))
        return QStringLiteral("Ask Zaderarid Anything about this contact");
    if (now == QLatin1String("after"))
        return QStringLiteral("Ask Zaderarid after the call…");
    return QStringLiteral("Ask Zaderarid during the call…");
}

// Returns what the input field should hold next: empty once the text has been used, the same text
// if nothing was done, or a completed command. A full command is tried first, then the open menu,
// and only then is the text sent as a prompt.
QString AssistantPanelFace::submit(const QString& text) {
    if (!_holders)
        return text;
    const auto parsed = tryParseSlashCommand(text.toStdString());
    if (parsed && parsed->command) {
        // A command the panel does not offer here is dropped with the input.
        if (offered(*parsed->command))
            execute(*parsed->command, parsed->args);
        hideMenu();
        return {};
    }
    // While the menu is open, text that is no full command picks the highlighted row instead of
    // going out as a question.
    if (_menuVisible && !_menu.commands().empty())
        return commitMenu(_menuIndex, text);
    const auto trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return text;
    track("Ask RE Vuvoruzov Query Submitted");
    // A staged chip serves for one sending, so it is taken out before the request starts.
    auto staged = std::move(_staged);
    _staged.reset();
    // The chip's key goes along only if the text is still exactly the chip's prompt; one changed
    // character makes it a free question. Free text is trimmed and cut to kMaxInput UTF-16 units.
    if (staged && text == staged->text)
        runDetached(_holders->prompts->selectPrompt(staged->key, staged->text.toStdString()));
    else
        runDetached(_holders->prompts->submitCustomQuery(trimmed.left(kMaxInput).toStdString()));
    return {};
}

// Shares the return rule of submit(). A row outside the list leaves the text alone.
QString AssistantPanelFace::commitMenu(int row, const QString& text) {
    const auto& commands = _menu.commands();
    if (row < 0 || row >= int(commands.size()))
        return text;
    // A copy, because inputEdited() further down refills the menu that the reference above leads
    // into.
    const auto command = commands[size_t(row)];
    const auto parsed = tryParseSlashCommand(text.toStdString());
    // The picked command is already typed out, so it runs with the text that follows it.
    if (parsed && parsed->command == command) {
        execute(command, parsed->args);
        hideMenu();
        return {};
    }
    // A call needs no text, so picking the row is enough to run it.
    if (command == SlashCommand::call) {
        execute(command, {});
        hideMenu();
        return {};
    }
    // /message and /note wait for their text.
    const auto next = QString::fromLatin1(slashTrigger(command)) + QLatin1Char(' ');
    // Handled like typing, so the menu and a staged prompt fit the new text before the view puts
    // it into the field.
    inputEdited(next);
    return next;
}

void AssistantPanelFace::moveMenu(int step) {
    const int count = int(_menu.commands().size());
    if (!_menuVisible || count == 0)
        return;
    // Wraps at both ends. The second modulo is needed because % keeps the sign in C++: with 3
    // rows, index 0 and step -1, -1 % 3 is -1, plus 3 is 2, the last row.
    _menuIndex = ((_menuIndex + step) % count + count) % count;
    refreshMenu();
}

// A row that is already highlighted returns early, which spares a refill of the whole model.
void AssistantPanelFace::highlightMenu(int row) {
    if (row < 0 || row >= int(_menu.commands().size()) || row == _menuIndex)
        return;
    _menuIndex = row;
    refreshMenu();
}

// Only the flag changes; the commands stay in the model. refreshMenu() decides anew at the next
// edit, focus change or refresh, so the menu can come back.
void AssistantPanelFace::hideMenu() {
    if (!_menuVisible)
        return;
    _menuVisible = false;
    Q_EMIT stateChanged();
}

void AssistantPanelFace::setInputFocused(bool focused) {
    if (focused == _focused)
        return;
    _focused = focused;
    // The menu shows only while the field has the focus, so gaining or losing it can open or close
    // the list.
    refreshMenu();
    Q_EMIT stateChanged();
}

// No command is offered without a number. With its hook present, /call is for any time but a live
// call, /message for any phase, and /note for during or after a call.
bool AssistantPanelFace::offered(SlashCommand command) const {
    if (!_scope || ascii::trim(_phoneNumber.toStdString()).empty())
        return false;
    const auto& parts = _scope->parts();
    const auto now = phase();
    switch (command) {
        case SlashCommand::call:
            return parts.callContact && now != QLatin1String("in");
        case SlashCommand::message:
            return bool(parts.messageContact);
        case SlashCommand::note:
            return parts.addNote && now != QLatin1String("before");
    }
    return false;
}

// Lists the commands that match the typed text and are offered now. It runs on every refresh()
// too, because the phase decides what is offered.
void AssistantPanelFace::refreshMenu() {
    std::vector<SlashCommand> listed;
    for (auto command : filterSlashCommands(_input.toStdString()))
        if (offered(command))
            listed.push_back(command);
    const bool visible = _focused && !listed.empty();
    // A hidden menu forgets its highlight, so it opens on the first row the next time.
    if (!visible)
        _menuIndex = 0;
    // The list may have become shorter: index 2 with two rows left becomes 1. The inner max keeps
    // the upper bound at 0 for an empty list, as std::clamp requires a bound not below the lower
    // one.
    _menuIndex = std::clamp(_menuIndex, 0, std::max(0, int(listed.size()) - 1));
    const auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    _menu.show(std::move(listed), _menuIndex, name);
    if (visible != _menuVisible) {
        _menuVisible = visible;
        Q_EMIT stateChanged();
    }
}

void AssistantPanelFace::execute(SlashCommand command, const std::string& args) {
    if (!_scope || !_holders)
        return;
    const auto& parts = _scope->parts();
    const auto& contactId = _holders->contactId;
    const auto number = ascii::trim(_holders->phoneNumber);
    const auto name = _scope->contactName(contactId);
    switch (command) {
        case SlashCommand::call:
            Log::d("[Zaderarid Slash] /call contactId=" + contactId +
                   " phone=" + _holders->phoneNumber);
            // Counted before the dismissal, because track() needs the holders. Without a number no
            // call is counted.
            if (!number.empty())
                track("Initiate Call");
            _scope->dismiss();
            if (parts.callContact)
                parts.callContact(contactId, number, name);
            break;
        case SlashCommand::message:
            // The line tells only whether a draft was given, not its text; /note does the same
            // with its body.
            Log::d("[Zaderarid Slash] /message contactId=" + contactId + " phone=" + number +
                   " hasDraft=" + (args.empty() ? "false" : "true"));
            _scope->dismiss();
            if (parts.messageContact)
                parts.messageContact(contactId, name, number, args);
            break;
        case SlashCommand::note:
            Log::d("[Zaderarid Slash] /note contactId=" + contactId + " phone=" + number +
                   " hasBody=" + (args.empty() ? "false" : "true"));
            // Unlike the other two commands, a note leaves the panel open.
            if (parts.addNote) {
                // The note of the call the panel shows, not of whichever call is up now.
                InsightsPanelCallState tracked;
                if (_holders->tracker)
                    tracked = _holders->tracker->state();
                parts.addNote(contactId, number, args, tracked.cdrCallId, tracked.interactionId);
            }
            break;
    }
}

// A reload that still has earlier figures does not count as loading, so these stay on show. The
// initial state does count, although nothing has been requested yet.
bool AssistantPanelFace::historyLoading() const {
    if (!_holders)
        return false;
    const auto& state = _holders->history->state();
    return state.kind == HistoricalSignalsState::Kind::initial ||
           (state.kind == HistoricalSignalsState::Kind::loading && !state.history);
}

namespace {
// A missing and a blank value look the same to the user: both become a dash.
QString figure(const std::optional<std::string>& value) {
    const auto text = value ? ascii::trim(*value) : std::string();
    return text.empty() ? QStringLiteral("—") : QString::fromStdString(text);
}
}  // namespace

// The pointer leads into the history holder's state, so use it at once and do not keep it.
const HistoricalSignals* AssistantPanelFace::historyShown() const {
    if (!_holders)
        return nullptr;
    const auto& history = _holders->history->state().history;
    return history ? &*history : nullptr;
}

QString AssistantPanelFace::totalCalls() const {
    const auto* shown = historyShown();
    return figure(shown ? shown->callTotal : std::nullopt);
}

QString AssistantPanelFace::sentiment() const {
    const auto* shown = historyShown();
    return figure(shown ? shown->sentimentLabel : std::nullopt);
}

// Looks for parts of the label in any case, and the first match wins: "Mixed, mostly positive"
// contains "pos" and turns green before "mixed" is tried. The dash for a missing label ends up
// dark.
QString AssistantPanelFace::sentimentTone() const {
    const auto label = sentiment().toLower();
    if (label.contains(QLatin1String("pos")))
        return QStringLiteral("green");
    if (label.contains(QLatin1String("neg")))
        return QStringLiteral("red");
    if (label.contains(QLatin1String("caut")) || label.contains(QLatin1String("mixed")))
        return QStringLiteral("amber");
    return QStringLiteral("dark");
}

QString AssistantPanelFace::lastContact() const {
    const auto* shown = historyShown();
    return figure(shown ? shown->lastContact : std::nullopt);
}

// Name, number and end time of the finished call. Without a name the formatted number takes its
// place and is not repeated, which leaves just number and time.
QString AssistantPanelFace::completedMeta() const {
    if (phase() != QLatin1String("after") || !_scope || !_scope->parts().clock)
        return {};
    const auto now = _scope->parts().clock->now();
    const auto& call = _holders->tracker->state();
    const auto number = ascii::trim(_phoneNumber.toStdString());
    const auto formatted =
        number.empty() ? std::string() : PhoneNumberFormatter::prettyPrint(number);
    auto name = _scope->contactName(_contactId.toStdString());
    if (name.empty())
        name = formatted.empty() ? std::string("Contact") : formatted;
    std::string meta = name;
    if (!formatted.empty() && formatted != name)
        meta += " · " + formatted;
    // An unknown end is replaced by the current time, so the text reads as if the call had just
    // ended.
    meta += " · Ended " + formatInsightsRelativeTime(call.endedAt.value_or(now), now);
    return QString::fromStdString(meta);
}

QString AssistantPanelFace::callLength() const {
    if (phase() != QLatin1String("after"))
        return {};
    const auto& seconds = _holders->tracker->state().durationSeconds;
    return seconds ? QString::fromStdString(formatCallLength(*seconds)) : QString();
}

// Puts a chip's prompt into the input without sending it; submit() does that. The text is returned
// for the view to show, and an unknown key or missing holders give an empty one.
QString AssistantPanelFace::stagePrompt(const QString& key) {
    const auto* chip = PromptChipsModel::find(key.toStdString());
    if (!chip || !_holders)
        return {};
    for (const auto& [chipKey, event] : kChipEvents)
        if (key == QLatin1String(chipKey))
            track(event);
    // Staged before the text reaches the field: an edit reported with this same text matches in
    // inputEdited() and leaves the chip staged.
    _staged = Staged{chip->key, QString::fromUtf8(chip->prompt)};
    _input = _staged->text;
    refreshMenu();
    _holders->prompts->stagePrompt(std::string(chip->key));
    return _staged->text;
}

// Any difference from the staged text unstages the chip here and in the prompt holder, which lets
// the highlight go. Typing the old text back does not stage it again.
void AssistantPanelFace::inputEdited(const QString& text) {
    _input = text;
    refreshMenu();
    if (!_staged || text == _staged->text)
        return;
    _staged.reset();
    if (_holders)
        _holders->prompts->stagePrompt(std::nullopt);
}

void AssistantPanelFace::close() {
    Log::d(
        "[KestraToggle] InsightsPanel._close → dispatching AppDismissKestraInsightsEvent (X "
        "button or panel-internal close)");
    // Closed after a call, the panel forgets that call: opened again it starts before a call.
    if (_holders && (phase() == QLatin1String("after") ||
                     _holders->postCall->state().kind != PostCallSummaryState::Kind::idle)) {
        // This block also runs when the chain has left idle without an "after" phase, as on a
        // panel without a tracker, whose phase stays "before".
        const auto phoneKey = normalizePhoneKey(_holders->phoneNumber);
        const auto cdrCallId = _holders->tracker ? _holders->tracker->state().cdrCallId : "";
        Log::d(
            "[KestraToggle] InsightsPanel._close → clearing post-call state: phoneKey=" + phoneKey +
            " callEndedForContact=" + (phase() == QLatin1String("after") ? "true" : "false"));
        if (!phoneKey.empty())
            CallLifecycleMemory::instance().clear(phoneKey);
        // Closing the panel also ends the time in which this call's summary can be edited. Without
        // a tracker there is no id here and the step is left out.
        if (!cdrCallId.empty())
            ExecutedCallPlanRegistry::instance().closeSummaryEditWindow(cdrCallId);
        _holders->postCall->reset();
    }
    // Comes last, because the steps above still read the holders and the phase.
    if (_scope)
        _scope->dismiss();
}

}  // namespace vennari
