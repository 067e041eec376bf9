// GetCallSummaryUserSettings: the call-summary page's use case over its repository, which must
// outlive it. UI thread only.
#pragma once

#include "app/features/settings/data/call_summary/call_summary_user_settings_repository.h"

namespace vennari::call_summary_settings {

class GetCallSummaryUserSettings {
public:
    explicit GetCallSummaryUserSettings(CallSummaryUserSettingsRepository& repository);
    CallSummaryUserSettingsModel execute();
    QCoro::Task<std::optional<graphql::User>> updateCallSummaryUserSettings(bool aiAutoCallSummary,
                                                                            bool aiSyncSummaryToCRM,
                                                                            bool callSummary);

private:
    CallSummaryUserSettingsRepository& _repository;
};

}  // namespace vennari::call_summary_settings
