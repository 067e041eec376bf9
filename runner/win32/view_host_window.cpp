/*
 * Hosts the toolkit's view in the main window and steers the window's messages. Opening it leads
 * to OnCreate, which makes the controller, registers the plug-ins, attaches the view and leaves
 * the window hidden until the first frame. Messages go to the controller first, then to the
 * window's own cases, then to the base class. A link from a later start arrives as WM_COPYDATA and
 * goes to the deep-link plug-in, or waits in a queue while there is none. The power channel
 * depends on the messenger and the messenger on the engine, so they are taken down in that order.
 */
#include "runner/win32/view_host_window.h"

#include "platform/channels/binary_messenger.h"
#include "platform/deep_links/deep_links.h"
#include "platform/deep_links/link_handover_win32.h"
#include "platform/embedder/engine.h"
#include "platform/power_events/power_events_win32.h"

namespace vennari::runner::win32 {

Project Project::inDataFolder(std::vector<std::string> arguments) {
    Project project;
    project.assetsPath = L"data\\assets";
    project.icuDataPath = L"data\\icudtl.dat";
    project.applicationLibraryPath = L"data\\app.so";
    project.arguments = std::move(arguments);
    return project;
}

int heightLimit(int monitorHeight, unsigned dpi) {
    // The margin grows with the scale: a monitor 1080 pixels high at 144 dpi gives MulDiv(100,
    // 144, 96) = 150, so the limit is 930.
    return monitorHeight - MulDiv(100, int(dpi), 96);
}

ViewHostWindow::ViewHostWindow(Project project, ViewControllerFactory makeController)
    : _project(std::move(project)), _makeController(std::move(makeController)) {}

ViewHostWindow::~ViewHostWindow() {
    // Unregisters the power-setting and session notifications of the current window handle.
    _powerEvents.reset();
    _powerChannel.reset();
    _messenger.reset();
    _controller.reset();
}

std::optional<int> ViewHostWindow::MaxWindowHeight(HWND window) {
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    // rcMonitor is the whole monitor, the taskbar's strip included.
    return heightLimit(info.rcMonitor.bottom - info.rcMonitor.top, monitorDpi(monitor));
}

bool ViewHostWindow::OnCreate() {
    if (!Win32Window::OnCreate())
        return false;
    const RECT frame = ClientBounds();
    _controller.reset();
    _controller = _makeController ? _makeController(frame.right - frame.left,
                                                    frame.bottom - frame.top, _project)
                                  : nullptr;
    if (!_controller || !_controller->engine() || !_controller->view())
        return false;

    // A fresh context drops the plug-ins of an earlier opening. The first argument becomes the
    // start link, which has to be in place before the registration below gets the context.
    _plugins = {};
    if (!_project.arguments.empty())
        _plugins.startLink = _project.arguments.front();
    registerNativePlugins(*_controller->engine(), _plugins);
    while (!_early.empty()) {
        handOverArrived(std::move(_early.front()));
        _early.pop_front();
    }

    AttachContent(_controller->view());

    _messenger = std::make_unique<channels::EmbedderMessenger>(_controller->engine()->messenger());
    _powerChannel = std::make_unique<platform::PowerEventsChannel>(_messenger.get());
    _powerEvents = std::make_unique<platform::Win32PowerEvents>(Handle());
    _powerEvents->setListener([this](std::string_view event) { sendPowerEvent(event); });

    // The window stays hidden until a frame exists, so no empty client area is shown; the forced
    // redraw after it asks for that frame.
    _controller->onNextFrame([this] { ShowNormal(); });
    _controller->forceRedraw();
    return true;
}

void ViewHostWindow::OnWindowDestroyed() {
    // No event is sent after this; the notification registrations go with the object.
    _powerChannel.reset();
    _messenger.reset();
    _controller.reset();
}

void ViewHostWindow::sendPowerEvent(std::string_view event) {
    if (_powerChannel)
        _powerChannel->send(event);
}

void ViewHostWindow::handOverArrived(std::string link) {
    if (_plugins.deepLinks)
        _plugins.deepLinks->deliver(link);
    else
        _early.push_back(std::move(link));
}

void ViewHostWindow::toggleMaximised(HWND window) {
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

LRESULT ViewHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (_controller) {
        // The answer is kept back until after the size limits, so they also apply to what the
        // engine wrote into the structures of these two messages.
        auto answer = _controller->handleTopLevelMessage(window, message, wparam, lparam);
        if (message == WM_GETMINMAXINFO) {
            if (auto limit = MaxWindowHeight(window)) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                if (info->ptMaxTrackSize.y <= 0 || info->ptMaxTrackSize.y > *limit)
                    info->ptMaxTrackSize.y = *limit;
                // A minimum above the lowered maximum would contradict it: with a limit of 930 and
                // a minimum of 1000 the minimum becomes 930.
                if (info->ptMinTrackSize.y > info->ptMaxTrackSize.y)
                    info->ptMinTrackSize.y = info->ptMaxTrackSize.y;
            }
        } else if (message == WM_WINDOWPOSCHANGING && !IsZoomed(window) && lparam) {
            auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
            // With SWP_NOSIZE Windows ignores cy, so there is nothing to limit.
            if (!(position->flags & SWP_NOSIZE)) {
                if (auto limit = MaxWindowHeight(window); limit && position->cy > *limit)
                    position->cy = *limit;
            }
        }
        if (answer)
            return *answer;
    }
    switch (message) {
        case WM_COPYDATA:
            if (auto link = platform::linkFromCopyData(lparam)) {
                handOverArrived(std::move(*link));
                return TRUE;
            }
            break;
        case WM_FONTCHANGE:
            if (_controller)
                _controller->reloadSystemFonts();
            break;
        case WM_NCLBUTTONDBLCLK:
            if (wparam == HTCAPTION) {
                toggleMaximised(window);
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of wparam itself, so 0xF032 has to count as
            // SC_MAXIMIZE, 0xF030.
            if ((wparam & 0xFFF0) == SC_MAXIMIZE) {
                toggleMaximised(window);
                return 0;
            }
            if ((wparam & 0xFFF0) == SC_RESTORE) {
                ShowWindow(window, SW_RESTORE);
                return 0;
            }
            break;
        case WM_POWERBROADCAST:
        case WM_WTSSESSION_CHANGE:
            if (_powerEvents) {
                if (auto answer = _powerEvents->handleMessage(message, wparam, lparam))
                    return *answer;
            }
            break;
        default:
            break;
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

}  // namespace vennari::runner::win32
