// The audio settings family's binding in the signed-in session: the audio settings' session over
// the call session's tone clients, which it publishes for the call screens (the microphone's
// availability and the first-run banner). UI thread only; owned by the session.
#pragma once

#include <memory>

#include "app/core/session/session_context.h"

namespace vennari {

std::unique_ptr<FamilyBinding> makeAudioSettingsBinding(SessionContext& context);

}  // namespace vennari
