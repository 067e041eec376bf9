#include "app/components/app_toast_controller.h"

#include "app/core/state/process_state_resets.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {
std::unique_ptr<AppToastController>& slot() {
    static std::unique_ptr<AppToastController> controller;
    return controller;
}
}  // namespace

AppToastController::AppToastController(Clock& clock)
    : Cubit("AppToastController", ToastState{}), _clock(clock) {}

AppToastController::~AppToastController() {
    if (_timer)
        _clock.cancelTimer(_timer);
}

AppToastController& AppToastController::instance() {
    auto& controller = slot();
    if (!controller)
        controller = std::make_unique<AppToastController>(QtClock::instance());
    return *controller;
}

void AppToastController::setInstanceForTesting(std::unique_ptr<AppToastController> controller) {
    slot() = std::move(controller);
}
// A toast a case left up (and its hiding timer) does not greet the next one.
const process_state::Reset kToastReset{"the toast", process_state::Between::kCase, [] {
                                           if (slot())
                                               slot()->dismiss();
                                       }};

void AppToastController::show(std::string message, std::string actionLabel,
                              std::function<void()> onAction, std::string icon,
                              Microseconds duration) {
    if (_timer)
        _clock.cancelTimer(_timer);
    _timer = 0;
    bool sticky = !actionLabel.empty() && onAction;
    _onAction = std::move(onAction);
    ToastState next{true, std::move(message), std::move(actionLabel), std::move(icon),
                    state().serial + 1};
    emit(std::move(next));
    if (!sticky) {
        auto token = lifeToken();
        uint64_t serial = state().serial;
        _timer = _clock.startTimer(duration, [this, token, serial] {
            if (!token.alive() || state().serial != serial)
                return;
            _timer = 0;
            dismiss();
        });
    }
}

void AppToastController::act() {
    auto action = std::move(_onAction);
    dismiss();
    if (action)
        action();
}

void AppToastController::dismiss() {
    if (_timer)
        _clock.cancelTimer(_timer);
    _timer = 0;
    _onAction = {};
    if (!state().visible)
        return;
    auto next = state();
    next.visible = false;
    emit(std::move(next));
}

}  // namespace vennari
