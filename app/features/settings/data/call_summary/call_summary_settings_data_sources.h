// Where the call-summary settings come from and go to: the stored user and company (local) and
// the updateUserCallActivity mutation (remote), whose form carries only the three switches.
// UI thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <functional>
#include <optional>

#include "app/features/settings/data/call_summary/call_summary_user_settings_model.h"
#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::call_summary_settings {

class CallSummarySettingsLocalDataSource {
public:
    virtual ~CallSummarySettingsLocalDataSource() = default;
    virtual CallSummaryUserSettingsModel getCallSummarySettings() = 0;
};

class CallSummarySettingsLocalDataSourceImpl final : public CallSummarySettingsLocalDataSource {
public:
    // The user state holder's stored user settings and company.
    CallSummarySettingsLocalDataSourceImpl(
        std::function<std::optional<user::UserSettings>()> userSettings,
        std::function<std::optional<Company>()> company);
    CallSummaryUserSettingsModel getCallSummarySettings() override;

private:
    std::function<std::optional<user::UserSettings>()> _userSettings;
    std::function<std::optional<Company>()> _company;
};

class CallSummarySettingsRemoteDataSource {
public:
    virtual ~CallSummarySettingsRemoteDataSource() = default;
    // The user the service answers with, or none when it did not report success; errors of the
    // operation reach the caller.
    virtual QCoro::Task<std::optional<graphql::User>> updateUserCallSummarySettings(
        bool aiAutoCallSummary, bool aiSyncSummaryToCRM, bool callSummary) = 0;
};

class CallSummarySettingsRemoteDataSourceImpl final : public CallSummarySettingsRemoteDataSource {
public:
    using Send = std::function<QCoro::Task<graphql::MutationUserResult>(
        graphql::InputUpdateUserSettingsInput)>;
    // `send` runs the mutation and gives its whole answer; empty: the service's
    // updateUserCallActivity.
    explicit CallSummarySettingsRemoteDataSourceImpl(Send send = {});
    static graphql::InputUpdateUserSettingsInput form(bool aiAutoCallSummary,
                                                      bool aiSyncSummaryToCRM, bool callSummary);
    QCoro::Task<std::optional<graphql::User>> updateUserCallSummarySettings(
        bool aiAutoCallSummary, bool aiSyncSummaryToCRM, bool callSummary) override;

private:
    Send _send;
};

}  // namespace vennari::call_summary_settings
