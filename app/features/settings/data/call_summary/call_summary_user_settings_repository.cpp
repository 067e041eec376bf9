#include "app/features/settings/data/call_summary/call_summary_user_settings_repository.h"

#include <utility>

namespace vennari::call_summary_settings {

CallSummaryUserSettingsRepositoryImpl::CallSummaryUserSettingsRepositoryImpl(
    CallSummarySettingsLocalDataSource& local, CallSummarySettingsRemoteDataSource& remote)
    : _local(local), _remote(remote) {}

CallSummaryUserSettingsModel CallSummaryUserSettingsRepositoryImpl::getCallSummarySettings() {
    return _local.getCallSummarySettings();
}

QCoro::Task<std::optional<graphql::User>>
CallSummaryUserSettingsRepositoryImpl::updateCallSummaryUserSettings(bool aiAutoCallSummary,
                                                                     bool aiSyncSummaryToCRM,
                                                                     bool callSummary) {
    auto pending =
        _remote.updateUserCallSummarySettings(aiAutoCallSummary, aiSyncSummaryToCRM, callSummary);
    co_return co_await std::move(pending);
}

}  // namespace vennari::call_summary_settings
