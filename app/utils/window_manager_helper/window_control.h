// The desktop window control the window policy drives: size limits, prevent-close, show, hide,
// focus, restore, always-on-top, in logical pixels. The product's implementation is over the
// main QWindow (QtWindowControl); tests use a fake. UI thread only.
#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari {

struct WindowSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual QCoro::Task<> waitUntilReadyToShow() = 0;
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    // Called when the user asks to close the window (the title bar's close, the system's).
    virtual void setCloseListener(std::function<void()> listener) = 0;
    virtual void setMinimumSize(WindowSize size) = 0;
    virtual void setMaximumSize(WindowSize size) = 0;
    virtual WindowSize size() const = 0;
    virtual void setSize(WindowSize size) = 0;
    // Centres the window in the work area of the display under the pointer (the primary
    // display when none is).
    virtual void centre() = 0;
    virtual void setTitleBarHidden(bool hidden) = 0;
    virtual void leaveFullScreenAndMaximised() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setBackgroundWhite() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual bool isMinimised() const = 0;
    // Shown on the desktop (a closed window is hidden while the application runs on); a control
    // that cannot tell reports it shown.
    virtual bool isVisible() const { return true; }
    virtual void restore() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
};

}  // namespace vennari
