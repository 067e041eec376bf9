#include "app/features/settings/data/call_summary/get_call_summary_user_settings.h"

#include <utility>

namespace vennari::call_summary_settings {

GetCallSummaryUserSettings::GetCallSummaryUserSettings(
    CallSummaryUserSettingsRepository& repository)
    : _repository(repository) {}

CallSummaryUserSettingsModel GetCallSummaryUserSettings::execute() {
    return _repository.getCallSummarySettings();
}

QCoro::Task<std::optional<graphql::User>> GetCallSummaryUserSettings::updateCallSummaryUserSettings(
    bool aiAutoCallSummary, bool aiSyncSummaryToCRM, bool callSummary) {
    auto pending = _repository.updateCallSummaryUserSettings(aiAutoCallSummary, aiSyncSummaryToCRM,
                                                             callSummary);
    co_return co_await std::move(pending);
}

}  // namespace vennari::call_summary_settings
