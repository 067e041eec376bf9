// The settings family's binding in the signed-in session: the side menu's and the settings
// pages' scope with the profile and call-settings services, following the router for the menu.
// UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeSettingsBinding(SessionContext& context);

}  // namespace vennari
