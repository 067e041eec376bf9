// The process's media engine: loaded on a thread of its own when a sound first needs it (it maps
// and relocates libmpv and some hundred libraries, 130-170 ms and 28 MB), its end handed to the
// application object's thread, the UI thread. UI thread.
#pragma once

#include <string>

#include <qcoro/qcorotask.h>

#include "platform/media_player/media_engine.h"

namespace vennari::platform {

// On the engine's default output. Never destroyed: a load may end during the exit.
MediaEngine& processMediaEngine();

// Starts the load when none has; resumes on the UI thread once it has ended, with its error (""
// when the engine loaded).
QCoro::Task<std::string> mediaEngineLoaded(MediaEngine& engine = processMediaEngine());

}  // namespace vennari::platform
