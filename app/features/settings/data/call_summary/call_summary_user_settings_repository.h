// The call-summary settings' repository: reads from the local source, saves through the remote
// one. Holds references to both, which must outlive it. UI thread only.
#pragma once

#include "app/features/settings/data/call_summary/call_summary_settings_data_sources.h"

namespace vennari::call_summary_settings {

class CallSummaryUserSettingsRepository {
public:
    virtual ~CallSummaryUserSettingsRepository() = default;
    virtual CallSummaryUserSettingsModel getCallSummarySettings() = 0;
    virtual QCoro::Task<std::optional<graphql::User>> updateCallSummaryUserSettings(
        bool aiAutoCallSummary, bool aiSyncSummaryToCRM, bool callSummary) = 0;
};

class CallSummaryUserSettingsRepositoryImpl final : public CallSummaryUserSettingsRepository {
public:
    CallSummaryUserSettingsRepositoryImpl(CallSummarySettingsLocalDataSource& local,
                                          CallSummarySettingsRemoteDataSource& remote);
    CallSummaryUserSettingsModel getCallSummarySettings() override;
    QCoro::Task<std::optional<graphql::User>> updateCallSummaryUserSettings(
        bool aiAutoCallSummary, bool aiSyncSummaryToCRM, bool callSummary) override;

private:
    CallSummarySettingsLocalDataSource& _local;
    CallSummarySettingsRemoteDataSource& _remote;
};

}  // namespace vennari::call_summary_settings
