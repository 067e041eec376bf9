// The messages family's binding in the signed-in session: the window's thread list holder, which
// it publishes as the thread directory (the shell's SMS hooks and the application holder's
// conversation links read it), the first sync resumed at sign-in, and the messages scope.
// UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeMessagesBinding(SessionContext& context);

}  // namespace vennari
