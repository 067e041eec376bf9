// The notes family's binding in the signed-in session: the notes panels' and rating sheet's
// session over the call state holder, the live feed's desk-phone call and the user's rights. It
// publishes the notes session, where the assistant's /note lands. UI thread only; owned by the
// session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeNotesBinding(SessionContext& context);

}  // namespace vennari
