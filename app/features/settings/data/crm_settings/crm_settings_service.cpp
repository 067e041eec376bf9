/*
 * Saves the CRM settings and reads the user back, with each outside step held as a replaceable
 * function. The constructor fills the steps left empty with the file-local coroutines, so a save
 * calls them without checking. A save builds its input with form, then awaits the mutation, the
 * pause and the fetch in that order; a refusal or a standard exception ends it with an empty
 * result.
 */
#include "app/features/settings/data/crm_settings/crm_settings_service.h"

#include <qcoro/qcorotimer.h>
#include <exception>
#include <utility>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/user_service.h"

namespace vennari {
namespace {

QCoro::Task<std::optional<graphql::MutationUserAdhocResult>> mutateOnService(
    graphql::InputUpdateUserAdhocSettingsInput input) {
    static const graphql::Json fields = graphql::Json::parse(
        R"({"__typename":true,"success":true,"errors":{"__typename":true,"code":true,"message":true,"details":true}})");
    auto pending = graphql::Mutation::updateUserAdhocSettings(std::move(input), fields);
    co_return co_await std::move(pending);
}

// The coroutine awaits the fetch itself instead of handing the task on, so the local UserService
// stays in its frame until the fetch has finished.
QCoro::Task<std::optional<graphql::User>> fetchFromService() {
    UserService service;
    auto pending = service.fetchUser();
    co_return co_await std::move(pending);
}

QCoro::Task<> waitOnLoop(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

}  // namespace

CrmSettingsService::CrmSettingsService() : CrmSettingsService(Collaborators{}) {}

CrmSettingsService::CrmSettingsService(Collaborators collaborators) : _c(std::move(collaborators)) {
    if (!_c.mutate)
        _c.mutate = &mutateOnService;
    if (!_c.fetchUser)
        _c.fetchUser = &fetchFromService;
    if (!_c.delay)
        _c.delay = &waitOnLoop;
}

graphql::InputUpdateUserAdhocSettingsInput CrmSettingsService::form(
    std::optional<bool> autoTurnNotes, std::optional<graphql::LocationForNotesType> locationType,
    std::optional<bool> openDeeplinkInbound, std::optional<bool> openDeeplinkOutbound,
    std::optional<bool> openDeeplinkWhileCalling) {
    std::optional<graphql::InputCrmOpenDeeplinkWhenCallingInSoftphoneV2Input> directions;
    // The directions go out only together with the main switch. With the switch given, inbound
    // true and outbound unset, the input carries inbound true and outbound false; with the switch
    // unset, the same inbound value is left out altogether.
    if (openDeeplinkWhileCalling)
        directions = graphql::InputCrmOpenDeeplinkWhenCallingInSoftphoneV2Input(
            {.inbound = openDeeplinkInbound.value_or(false),
             .outbound = openDeeplinkOutbound.value_or(false)});
    return graphql::InputUpdateUserAdhocSettingsInput(
        {.crmOpenDeeplinkWhenCallingInSoftphone = openDeeplinkWhileCalling,
         .crmOpenDeeplinkWhenCallingInSoftphoneV2 = std::move(directions),
         .crmNotesAndCategoriesInSoftphone = autoTurnNotes,
         .crmLocationForNotesInSoftphone = locationType});
}

QCoro::Task<std::optional<graphql::User>> CrmSettingsService::updateUserCrmSettings(
    std::optional<bool> autoTurnNotes, std::optional<graphql::LocationForNotesType> locationType,
    std::optional<bool> openDeeplinkInbound, std::optional<bool> openDeeplinkOutbound,
    std::optional<bool> openDeeplinkWhileCalling) {
    try {
        auto input = form(autoTurnNotes, locationType, openDeeplinkInbound, openDeeplinkOutbound,
                          openDeeplinkWhileCalling);
        auto pending = _c.mutate(std::move(input));
        const auto result = co_await std::move(pending);
        if (!result || !result->success)
            co_return std::nullopt;
        // Keep this wait between the mutation and the fetch: without it the fetch could bring back
        // the user from before the save, and the caller would take the old values for the new
        // ones.
        auto waiting = _c.delay(_c.refetchDelay);
        co_await std::move(waiting);
        auto fetching = _c.fetchUser();
        co_return co_await std::move(fetching);
    } catch (const std::exception&) {
        // This also catches a failed wait or fetch, so an empty result does not prove that nothing
        // was saved: the mutation may already have gone through.
        Log::d("Failed to update user adhoc settings");
    }
    co_return std::nullopt;
}

}  // namespace vennari
