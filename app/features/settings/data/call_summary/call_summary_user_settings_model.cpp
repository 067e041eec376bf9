#include "app/features/settings/data/call_summary/call_summary_user_settings_model.h"

namespace vennari::call_summary_settings {

CallSummaryUserSettingsModel CallSummaryUserSettingsModel::from(
    const std::optional<user::UserSettings>& user, const std::optional<Company>& company) {
    CallSummaryUserSettingsModel model;
    if (user) {
        model.callSummary = isOn(user->callSummary);
        model.aiAutoCallSummary = isOn(user->aiAutoCallSummary);
        model.aiSyncSummaryToCRM = isOn(user->aiSyncSummaryToCRM);
        model.callRecording = isOn(user->callRecording);
    }
    if (company && company->settings) {
        const auto& settings = *company->settings;
        model.isAccountCallSummaryEnabled = isOn(settings.callSummary);
        model.isAccountAiAutoCallSummaryEnabled = isOn(settings.aiAutoCallSummary);
        model.isAccountAiSyncSummaryToCrmEnabled = isOn(settings.aiSyncSummaryToCRM);
    }
    return model;
}

nlohmann::ordered_json CallSummaryUserSettingsModel::toJson() const {
    return {{"callRecording", callRecording},
            {"callSummary", callSummary},
            {"aiAutoCallSummary", aiAutoCallSummary},
            {"aiSyncSummaryToCRM", aiSyncSummaryToCRM},
            {"isAccountCallSummaryEnabled", isAccountCallSummaryEnabled},
            {"isAccountAiAutoCallSummaryEnabled", isAccountAiAutoCallSummaryEnabled},
            {"isAccountAiSyncSummaryToCrmEnabled", isAccountAiSyncSummaryToCrmEnabled}};
}

}  // namespace vennari::call_summary_settings
