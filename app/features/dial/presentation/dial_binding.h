// The dial family's binding in the signed-in session: the call screens' scope over the call
// session (the call state holder, the recording control, the key tones, the call button's port),
// the user's caller ids, the supervisor session's chain, the contacts family's party directory and
// the audio settings' microphone facts. UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeDialBinding(SessionContext& context);

}  // namespace vennari
