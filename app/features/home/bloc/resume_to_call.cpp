#include "app/features/home/bloc/resume_to_call.h"

#include "app/loggers/app_logger.h"
#include "app/services/lifecycle_events.h"

namespace vennari {

ResumeToCall::ResumeToCall(AppLifecycleEvents& lifecycle, std::function<bool()> hasActiveCalls,
                           std::function<void()> showCall)
    : _hasActiveCalls(std::move(hasActiveCalls)), _showCall(std::move(showCall)) {
    _listening = lifecycle.listen([this] { resumed(); }, [this] { _wasInBackground = true; });
}

ResumeToCall::~ResumeToCall() = default;

void ResumeToCall::resumed() {
    const bool wasInBackground = _wasInBackground;
    _wasInBackground = false;
    if (!wasInBackground || !_hasActiveCalls || !_hasActiveCalls())
        return;
    Log::d("Resumed from background");
    if (_showCall)
        _showCall();
}

}  // namespace vennari
