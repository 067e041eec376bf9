#include "platform/power_events/power_events_win32.h"

#include <wtsapi32.h>

#include <cstring>

namespace vennari::platform {
namespace {

// GUID_CONSOLE_DISPLAY_STATE; spelled out so that no extra import library or INITGUID is needed.
constexpr GUID kConsoleDisplayState = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

std::optional<std::string_view> displayEvent(LPARAM lparam) {
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam);
    if (!setting || std::memcmp(&setting->PowerSetting, &kConsoleDisplayState, sizeof(GUID)) != 0 ||
        setting->DataLength < sizeof(DWORD))
        return std::nullopt;
    DWORD state = 0;
    std::memcpy(&state, setting->Data, sizeof(state));
    if (state == 0)
        return power_event::displayOff;
    if (state == 1)
        return power_event::displayOn;
    return std::nullopt;  // 2: dimmed
}

}  // namespace

PowerMessage interpretPowerMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_POWERBROADCAST) {
        switch (wparam) {
            case PBT_APMSUSPEND:
                return {true, power_event::sleep, TRUE};
            case PBT_APMRESUMESUSPEND:
            case PBT_APMRESUMEAUTOMATIC:
                return {true, power_event::wokeUp, TRUE};
            case PBT_POWERSETTINGCHANGE:
                return {true, displayEvent(lparam), TRUE};
            default:
                return {};
        }
    }
    if (message == WM_WTSSESSION_CHANGE) {
        if (wparam == WTS_SESSION_LOCK)
            return {true, power_event::sessionLock, 0};
        if (wparam == WTS_SESSION_UNLOCK)
            return {true, power_event::sessionUnlock, 0};
        return {true, std::nullopt, 0};
    }
    return {};
}

Win32PowerEvents::Win32PowerEvents(HWND window) : _window(window) {
    _settingNotification = RegisterPowerSettingNotification(window, &kConsoleDisplayState,
                                                            DEVICE_NOTIFY_WINDOW_HANDLE);
    WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
}

Win32PowerEvents::~Win32PowerEvents() {
    if (_settingNotification)
        UnregisterPowerSettingNotification(_settingNotification);
    WTSUnRegisterSessionNotification(_window);
}

std::optional<LRESULT> Win32PowerEvents::handleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    auto meaning = interpretPowerMessage(message, wparam, lparam);
    if (!meaning.handled)
        return std::nullopt;
    if (meaning.event)
        report(*meaning.event);
    return meaning.answer;
}

}  // namespace vennari::platform
