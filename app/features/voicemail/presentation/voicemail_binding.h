// The voicemail family's binding in the signed-in session: the voicemail pages' scope with the
// application-wide voicemail drop holder, the file chosen over the shell's one file selector and
// the media service's address (the build's, unless the environment names another). UI thread
// only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeVoicemailBinding(SessionContext& context);

}  // namespace vennari
