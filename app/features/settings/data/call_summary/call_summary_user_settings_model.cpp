#include "app/features/settings/data/call_summary/call_summary_user_settings_model.h"

namespace vennari::call_summary_settings {
namespace {

bool on(const std::optional<user::UserPermissionSetting>& setting) {
    return setting && setting->enabled.value_or(false);
}

bool on(const std::optional<CompanySetting>& setting) {
    return setting && setting->enabled.value_or(false);
}

}  // namespace

CallSummaryUserSettingsModel CallSummaryUserSettingsModel::from(
    const std::optional<user::UserSettings>& user, const std::optional<Company>& company) {
    CallSummaryUserSettingsModel model;
    if (user) {
        model.callSummary = on(user->callSummary);
        model.aiAutoCallSummary = on(user->aiAutoCallSummary);
        model.aiSyncSummaryToCRM = on(user->aiSyncSummaryToCRM);
        model.callRecording = on(user->callRecording);
    }
    if (company && company->settings) {
        const auto& settings = *company->settings;
        model.isAccountCallSummaryEnabled = on(settings.callSummary);
        model.isAccountAiAutoCallSummaryEnabled = on(settings.aiAutoCallSummary);
        model.isAccountAiSyncSummaryToCrmEnabled = on(settings.aiSyncSummaryToCRM);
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
