// The call details family's binding in the signed-in session: the call details page's scope with
// its panels, make-call, clipboard and analytics, and the assistant row over the assistant
// family's local records. UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeCallDetailsBinding(SessionContext& context);

}  // namespace vennari
