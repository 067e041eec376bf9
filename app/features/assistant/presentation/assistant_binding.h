// The assistant family's binding in the signed-in session: the assistant panel's scope over the
// call session's calls and recording, the call-plan events and the local insight records, which
// it publishes for the call details' assistant row; /note reaches the notes family's session.
// UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeAssistantBinding(SessionContext& context);

}  // namespace vennari
