#include "app/features/settings/data/call_summary/call_summary_settings_data_sources.h"

#include <utility>

#include "app/features/settings/data/saved_user.h"
#include "app/graphql/generated/schema_catalogue.h"

namespace vennari::call_summary_settings {
namespace {

QCoro::Task<graphql::MutationUserResult> sendToService(
    graphql::InputUpdateUserSettingsInput input) {
    auto pending = graphql::Mutation::updateUserCallActivity(std::move(input));
    co_return co_await std::move(pending);
}

}  // namespace

CallSummarySettingsLocalDataSourceImpl::CallSummarySettingsLocalDataSourceImpl(
    std::function<std::optional<user::UserSettings>()> userSettings,
    std::function<std::optional<Company>()> company)
    : _userSettings(std::move(userSettings)), _company(std::move(company)) {}

CallSummaryUserSettingsModel CallSummarySettingsLocalDataSourceImpl::getCallSummarySettings() {
    return CallSummaryUserSettingsModel::from(_userSettings ? _userSettings() : std::nullopt,
                                              _company ? _company() : std::nullopt);
}

CallSummarySettingsRemoteDataSourceImpl::CallSummarySettingsRemoteDataSourceImpl(Send send)
    : _send(send ? std::move(send) : Send(&sendToService)) {}

graphql::InputUpdateUserSettingsInput CallSummarySettingsRemoteDataSourceImpl::form(
    bool aiAutoCallSummary, bool aiSyncSummaryToCRM, bool callSummary) {
    // The input's own key order puts callSummary first, as the service expects.
    return graphql::InputUpdateUserSettingsInput(
        {.callSummary = graphql::InputUserPermissionSettingInput({.enabled = callSummary}),
         .aiAutoCallSummary =
             graphql::InputUserPermissionSettingInput({.enabled = aiAutoCallSummary}),
         .aiSyncSummaryToCRM =
             graphql::InputUserPermissionSettingInput({.enabled = aiSyncSummaryToCRM})});
}

QCoro::Task<std::optional<graphql::User>>
CallSummarySettingsRemoteDataSourceImpl::updateUserCallSummarySettings(bool aiAutoCallSummary,
                                                                       bool aiSyncSummaryToCRM,
                                                                       bool callSummary) {
    auto pending = savedUser(_send(form(aiAutoCallSummary, aiSyncSummaryToCRM, callSummary)));
    co_return co_await std::move(pending);
}

}  // namespace vennari::call_summary_settings
