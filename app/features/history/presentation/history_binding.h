// The history family's binding in the signed-in session: the window's history holders with the
// ports of the live feed and the call lists over the call session, the desk-phone card's notes,
// and the history scope. It publishes the live feed, whose facts the call, notes and assistant
// families read. UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeHistoryBinding(SessionContext& context);

}  // namespace vennari
