// The account settings family's binding in the signed-in session: the emergency address pages'
// scope, which keeps the application-wide emergency address holder. UI thread only; owned by the
// session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeAccountSettingsBinding(SessionContext& context);

}  // namespace vennari
