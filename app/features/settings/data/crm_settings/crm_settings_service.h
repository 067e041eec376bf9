// CrmSettingsService: saves the user's CRM settings with updateUserAdhocSettings, sending only
// the values it is given, and on success fetches the user again after a short pause (the
// service answers before its user record is updated). UI thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <chrono>
#include <functional>
#include <optional>

#include "app/graphql/generated/schema_enums.h"
#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class CrmSettingsService {
public:
    struct Collaborators {
        // The mutation; its answer's success only is read. Empty: updateUserAdhocSettings.
        std::function<QCoro::Task<std::optional<graphql::MutationUserAdhocResult>>(
            graphql::InputUpdateUserAdhocSettingsInput)>
            mutate;
        // The user's fetch. Empty: UserService.fetchUser.
        std::function<QCoro::Task<std::optional<graphql::User>>()> fetchUser;
        std::chrono::milliseconds refetchDelay{200};
        // Waits for the given time. Empty: a timer on the event loop.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> delay;
    };
    CrmSettingsService();
    explicit CrmSettingsService(Collaborators collaborators);

    static graphql::InputUpdateUserAdhocSettingsInput form(
        std::optional<bool> autoTurnNotes,
        std::optional<graphql::LocationForNotesType> locationType,
        std::optional<bool> openDeeplinkInbound, std::optional<bool> openDeeplinkOutbound,
        std::optional<bool> openDeeplinkWhileCalling);

    // The re-fetched user after a save the service took; nothing otherwise (logged).
    QCoro::Task<std::optional<graphql::User>> updateUserCrmSettings(
        std::optional<bool> autoTurnNotes = std::nullopt,
        std::optional<graphql::LocationForNotesType> locationType = std::nullopt,
        std::optional<bool> openDeeplinkInbound = std::nullopt,
        std::optional<bool> openDeeplinkOutbound = std::nullopt,
        std::optional<bool> openDeeplinkWhileCalling = std::nullopt);

private:
    Collaborators _c;
};

}  // namespace vennari
