// The call details family's binding in the signed-in session: the call details page's scope with
// its panels, make-call, clipboard and analytics, and the assistant row over the assistant
// family's local records. UI thread only; owned by the session.
#pragma once

#include <memory>
#include <optional>

#include "app/core/session/session_context.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/notes/bloc/notes_category_bloc.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeCallDetailsBinding(SessionContext& context);

// What a notes panel's state tells the call details page it saved: the typed note (with the kept
// draft) and the AI AutoNote, once a save the service took has ended; also a save that only
// accepted the AI AutoNote, with no note typed. Nothing for any other state.
std::optional<call_details::PanelSavedNote> panelSavedNoteOf(
    const notes::NotesCategoryState& state);

}  // namespace vennari
