// The application's one toast: a newer toast replaces the one on screen. A toast with both an
// action label and an action stays until it is dismissed or acted on; any other toast goes by
// itself after its duration. Process-wide, UI thread only; replaceable for tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/core/state/bloc.h"
#include "platform/clock/clock.h"

namespace vennari {

struct ToastState {
    bool visible = false;
    std::string message;
    std::string actionLabel;
    std::string icon;  // an icon name of the kit, or empty
    // Counts shows, so that the same text shown again is a new toast with a fresh timer.
    uint64_t serial = 0;

    friend bool operator==(const ToastState&, const ToastState&) = default;
};

class AppToastController : public Cubit<ToastState> {
public:
    static constexpr Microseconds kDefaultDuration = std::chrono::seconds(4);

    explicit AppToastController(Clock& clock);
    ~AppToastController() override;

    static AppToastController& instance();
    static void setInstanceForTesting(std::unique_ptr<AppToastController> controller);

    void show(std::string message, std::string actionLabel = {},
              std::function<void()> onAction = {}, std::string icon = {},
              Microseconds duration = kDefaultDuration);
    // The plain notice: the text with "OK" and no action, gone after 4 s.
    void showToast(std::string text) { show(std::move(text), "OK"); }
    // The action of the toast on screen, if any, then dismissal.
    void act();
    void dismiss();

private:
    Clock& _clock;
    std::function<void()> _onAction;
    Clock::TimerId _timer = 0;
};

}  // namespace vennari
