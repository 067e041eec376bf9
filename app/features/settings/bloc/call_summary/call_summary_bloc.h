// CallSummaryBloc: the call-summary settings page's state holder. It loads the switches once
// from the stored records, couples them (call summary off turns the other two off; either of
// those on turns call summary on), and saves them through GetCallSummaryUserSettings; only a
// user the service answered with is handed on and stored. Page-level: the page's face creates
// it. UI thread. (Unrelated to the call details screen's summary holder, hence its namespace.)
#pragma once

#include <functional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/features/settings/data/call_summary/get_call_summary_user_settings.h"

namespace vennari::call_summary_settings {

struct GetCallSummaryUserSettingsEvent {};
struct CallSummaryToggled {
    bool value;
};
struct AutoGenerateCallSummaryToggled {
    bool value;
};
struct SyncCallSummaryToCrmToggled {
    bool value;
};
struct SaveCallSummarySettingsEvent {};

struct CallSummaryState {
    bool isCallSummaryEnabled = false;
    bool isCallSummaryChanged = false;
    bool isAiAutoCallSummaryEnabled = false;
    bool isAiAutoCallSummaryChanged = false;
    bool isAiSyncSummaryToCRMEnabled = false;
    bool isAiSyncSummaryToCRMChanged = false;
    bool isAccountCallSummaryEnabled = false;
    bool isAccountAiAutoCallSummaryEnabled = false;
    bool isAccountAiSyncSummaryToCrmEnabled = false;
    bool savingSettings = false;
    bool operator==(const CallSummaryState&) const = default;

    bool anyChanged() const {
        return isCallSummaryChanged || isAiAutoCallSummaryChanged || isAiSyncSummaryToCRMChanged;
    }
};

class CallSummaryBloc : public Bloc<CallSummaryState> {
public:
    struct Dependencies {
        GetCallSummaryUserSettings* useCase = nullptr;         // must outlive the holder
        std::function<void(const graphql::User&)> updateUser;  // OnUpdateUserEvent
        std::function<void()> leave;                           // pops the page
        std::function<void(const std::string&)> toast;
    };
    explicit CallSummaryBloc(Dependencies dependencies);

    // The user's call-recording right as loaded: without it no summary can be made.
    bool callRecording() const { return _callRecording; }

private:
    void onLoad(GetCallSummaryUserSettingsEvent, Emitter<CallSummaryState> emit);
    void onCallSummary(CallSummaryToggled event, Emitter<CallSummaryState> emit);
    void onAutoGenerate(AutoGenerateCallSummaryToggled event, Emitter<CallSummaryState> emit);
    void onSync(SyncCallSummaryToCrmToggled event, Emitter<CallSummaryState> emit);
    // Sets one of the switches that need the summary, and its changed flag.
    void switchNeedingSummary(bool& feature, bool& changed, bool on,
                              Emitter<CallSummaryState>& emit);
    QCoro::Task<> onSave(SaveCallSummarySettingsEvent, Emitter<CallSummaryState> emit);
    // The current state with the working values and changed flags.
    CallSummaryState working() const;

    Dependencies _deps;
    bool _callSummary = false;
    bool _autoGenerate = false;
    bool _sync = false;
    bool _callRecording = false;
    bool _callSummaryChanged = false;
    bool _autoGenerateChanged = false;
    bool _syncChanged = false;
};

}  // namespace vennari::call_summary_settings
