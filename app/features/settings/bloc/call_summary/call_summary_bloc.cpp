#include "app/features/settings/bloc/call_summary/call_summary_bloc.h"

#include <exception>
#include <utility>

#include "app/loggers/app_logger.h"

namespace vennari::call_summary_settings {
namespace {

// The page's three switches as `next` shows them.
void showSwitches(CallSummaryState& next, bool summary, bool autoGenerate, bool sync) {
    next.isCallSummaryEnabled = summary;
    next.isAiAutoCallSummaryEnabled = autoGenerate;
    next.isAiSyncSummaryToCRMEnabled = sync;
}

}  // namespace

CallSummaryBloc::CallSummaryBloc(Dependencies dependencies)
    : Bloc("CallSummaryBloc", CallSummaryState{}), _deps(std::move(dependencies)) {
    on(&CallSummaryBloc::onLoad);
    on(&CallSummaryBloc::onCallSummary);
    on(&CallSummaryBloc::onAutoGenerate);
    on(&CallSummaryBloc::onSync);
    on(&CallSummaryBloc::onSave);
}

CallSummaryState CallSummaryBloc::working() const {
    auto next = state();
    showSwitches(next, _callSummary, _autoGenerate, _sync);
    next.isCallSummaryChanged = _callSummaryChanged;
    next.isAiAutoCallSummaryChanged = _autoGenerateChanged;
    next.isAiSyncSummaryToCRMChanged = _syncChanged;
    return next;
}

void CallSummaryBloc::onLoad(GetCallSummaryUserSettingsEvent, Emitter<CallSummaryState> emit) {
    if (!_deps.useCase)
        return;
    const auto model = _deps.useCase->execute();
    _callSummary = model.callSummary;
    _autoGenerate = model.aiAutoCallSummary;
    _sync = model.aiSyncSummaryToCRM;
    _callRecording = model.callRecording;
    auto next = state();
    showSwitches(next, model.callSummary, model.aiAutoCallSummary, model.aiSyncSummaryToCRM);
    next.isAccountCallSummaryEnabled = model.isAccountCallSummaryEnabled;
    next.isAccountAiAutoCallSummaryEnabled = model.isAccountAiAutoCallSummaryEnabled;
    next.isAccountAiSyncSummaryToCrmEnabled = model.isAccountAiSyncSummaryToCrmEnabled;
    emit(std::move(next));
}

// Without a summary there is nothing to generate or sync: off turns both off.
void CallSummaryBloc::onCallSummary(CallSummaryToggled event, Emitter<CallSummaryState> emit) {
    _callSummary = event.value;
    _callSummaryChanged = true;
    if (!event.value) {
        _autoGenerate = false;
        _sync = false;
        _autoGenerateChanged = true;
        _syncChanged = true;
    }
    emit(working());
}

// Generating and syncing need a summary: on turns the summary on too.
void CallSummaryBloc::switchNeedingSummary(bool& feature, bool& changed, bool on,
                                           Emitter<CallSummaryState>& emit) {
    feature = on;
    changed = true;
    if (on) {
        _callSummary = true;
        _callSummaryChanged = true;
    }
    emit(working());
}

void CallSummaryBloc::onAutoGenerate(AutoGenerateCallSummaryToggled event,
                                     Emitter<CallSummaryState> emit) {
    switchNeedingSummary(_autoGenerate, _autoGenerateChanged, event.value, emit);
}

void CallSummaryBloc::onSync(SyncCallSummaryToCrmToggled event, Emitter<CallSummaryState> emit) {
    switchNeedingSummary(_sync, _syncChanged, event.value, emit);
}

QCoro::Task<> CallSummaryBloc::onSave(SaveCallSummarySettingsEvent,
                                      Emitter<CallSummaryState> emit) {
    if (!_deps.useCase)
        co_return;
    const bool shownSummary = state().isCallSummaryEnabled;
    const bool shownAuto = state().isAiAutoCallSummaryEnabled;
    const bool shownSync = state().isAiSyncSummaryToCRMEnabled;
    auto saving = working();
    saving.savingSettings = true;
    emit(std::move(saving));
    // Kept in the task: a save the service takes after the user left the page is still the
    // user's own record, and every view that reads the user must see it.
    const auto updateUser = _deps.updateUser;
    std::optional<graphql::User> answer;
    try {
        auto pending =
            _deps.useCase->updateCallSummaryUserSettings(_autoGenerate, _sync, _callSummary);
        answer = co_await std::move(pending);
    } catch (const std::exception& e) {
        // A failed request is handled as a refused one: the page stays editable and says so.
        Log::d(std::string("CallSummaryBloc: the call summary settings were not saved: ") +
               e.what());
    }
    if (answer && updateUser)
        updateUser(*answer);
    if (emit.isDone())
        co_return;
    if (!answer) {
        auto kept = state();
        showSwitches(kept, shownSummary, shownAuto, shownSync);
        kept.savingSettings = false;
        emit(std::move(kept));
        if (_deps.toast)
            _deps.toast("Something went wrong");
        co_return;
    }
    if (_deps.leave)
        _deps.leave();
}

}  // namespace vennari::call_summary_settings
