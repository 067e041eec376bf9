// The dial family's binding in the signed-in session: the call screens' scope over the call
// session (the call state holder, the recording control, the key tones, the call button's port),
// the user's caller ids, the supervisor session's chain, the contacts family's party directory and
// the audio settings' microphone facts. UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/bloc/app_state.h"
#include "app/core/session/session_context.h"

namespace vennari {

// Whether a call taken or declined from the header leaves the open panel up (the others close
// with any network assessment): a decline leaves the note panels and a badge's dialog; either
// leaves a note panel that holds a note the user typed, which closing would lose.
bool headerAnswerKeepsPanel(AppStateKind open, bool declining, bool noteTyped);

std::unique_ptr<FamilyBinding> makeDialBinding(SessionContext& context);

}  // namespace vennari
