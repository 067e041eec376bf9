// Windows: the power-setting and session-change notifications of one top-level window, turned
// into the power-event texts. Windows sends these only to windows, so the main window registers
// for them and hands each message here first.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "platform/power_events/power_events.h"

namespace vennari::platform {

// What one window message means. `handled` false: the message is not ours to answer (it goes on
// to the window's own handling). `event` empty: answered, but nothing to report.
struct PowerMessage {
    bool handled = false;
    std::optional<std::string_view> event;
    LRESULT answer = 0;
};

PowerMessage interpretPowerMessage(UINT message, WPARAM wparam, LPARAM lparam);

class Win32PowerEvents final : public PowerEventSource {
public:
    // Registers `window` for the display-state setting and for this session's changes; suspend
    // and resume need no registration. Results are not looked at: a failed registration only
    // means those events never come.
    explicit Win32PowerEvents(HWND window);
    // Unregisters the setting notification and the session notification of the window.
    ~Win32PowerEvents() override;
    Win32PowerEvents(const Win32PowerEvents&) = delete;
    Win32PowerEvents& operator=(const Win32PowerEvents&) = delete;

    // Reports the event of a mapped message; the answer for the window procedure when handled.
    std::optional<LRESULT> handleMessage(UINT message, WPARAM wparam, LPARAM lparam);

private:
    HWND _window;
    HPOWERNOTIFY _settingNotification = nullptr;
};

}  // namespace vennari::platform
