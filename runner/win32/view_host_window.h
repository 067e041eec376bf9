// The main window, hosting the application's view: on creation it makes the view controller for
// the project, registers the native plug-ins, puts the view in its client area, starts the power
// and session events and becomes visible once the application has drawn its first frame. It
// keeps itself no taller than its monitor minus a margin, toggles maximise on a caption
// double-click, forwards font changes to the engine, and passes links handed over by later
// starts to the deep-link plug-in. Main thread only; owned by the start-up sequence.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/plugin_registrant.h"
#include "runner/win32/view_controller.h"
#include "runner/win32/win32_window.h"

namespace vennari::channels {
class EmbedderMessenger;
}
namespace vennari::platform {
class PowerEventsChannel;
class Win32PowerEvents;
}  // namespace vennari::platform

namespace vennari::runner::win32 {

// The height limit on a monitor `monitorHeight` physical pixels high at `dpi`: the monitor less
// 100 logical pixels.
int heightLimit(int monitorHeight, unsigned dpi);

class ViewHostWindow : public Win32Window {
public:
    ViewHostWindow(Project project, ViewControllerFactory makeController);
    ~ViewHostWindow() override;

    // The height limit of the monitor `window` is on, in physical pixels; none without monitor
    // information.
    static std::optional<int> MaxWindowHeight(HWND window);

    ViewController* controller() { return _controller.get(); }
    const PluginContext& plugins() const { return _plugins; }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnWindowDestroyed() override;

private:
    void toggleMaximised(HWND window);
    void sendPowerEvent(std::string_view event);
    void handOverArrived(std::string link);

    Project _project;
    ViewControllerFactory _makeController;
    std::unique_ptr<ViewController> _controller;
    PluginContext _plugins;
    std::unique_ptr<channels::EmbedderMessenger> _messenger;
    std::unique_ptr<platform::PowerEventsChannel> _powerChannel;
    std::unique_ptr<platform::Win32PowerEvents> _powerEvents;
    // Links handed over before the plug-ins were registered.
    std::deque<std::string> _early;
};

}  // namespace vennari::runner::win32
