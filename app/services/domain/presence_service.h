// PresenceService: the signed-in user's presence at the service, and the presence of a few
// users on request. Holds no state; callers create one where they need it. UI thread.
#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class PresenceService {
public:
    virtual ~PresenceService() = default;
    // True only when the service accepted the change; false while signed out (nothing is
    // sent) and on any failure (printed).
    virtual QCoro::Task<bool> updateUserPresenceStatus(
        graphql::InputUpdateUserPresenceStatusInput input);
    // The users' presence records; empty while signed out and on any failure (logged).
    virtual QCoro::Task<std::vector<graphql::UserPresenceStatus>> queryUserPresencesStatusPart(
        std::vector<std::string> ids);
};

}  // namespace vennari
