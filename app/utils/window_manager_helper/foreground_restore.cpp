#include "app/utils/window_manager_helper/foreground_restore.h"

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/lifecycle_events.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"

namespace vennari {

ForegroundRestore::ForegroundRestore(AppLifecycleEvents& lifecycle) {
    // The handle ends the listening with this object: the callback never outlives it.
    _listening = lifecycle.listen([this] { resumed(); }, {});
}

ForegroundRestore::~ForegroundRestore() = default;

void ForegroundRestore::resumed() {
    if (WindowManagerHelper::restoring()) {
        Log::d("ForegroundRestore: resumed by the window's own restore, nothing more to do");
        return;
    }
    Log::d("ForegroundRestore: application resumed → restoring the window");
    reportAppEvent("window restored on return");
    runDetached(WindowManagerHelper::restoreWindow());
}

}  // namespace vennari
