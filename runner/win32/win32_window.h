// The runner's generic top-level window: registers its class once per process, is created scaled
// to the DPI of the monitor it starts on, routes every message to a virtual handler, keeps one
// child window filling its client area and keeps the title bar light. Main thread only.
//
// The first request for the class name also runs the second single-instance check: a named
// mutex marks the running instance, and a later start that finds it and a window of the class
// hands its link over (see setHandOver), brings that window forward and ends with exit code 0.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace vennari::runner::win32 {

inline constexpr const wchar_t* kWindowClassName = L"VENNARI_RUNNER_WINDOW";
inline constexpr const wchar_t* kWindowTitle = L"Vennari";
inline constexpr const wchar_t* kInstanceMutexName = L"VennariSingleInstanceMutex";

struct LogicalPoint {
    int x;
    int y;
};
struct LogicalSize {
    int width;
    int height;
};

// The physical rectangle of a window at `origin` with `size` (logical pixels, 96 per inch) on a
// monitor of `dpi`: each product truncated toward zero.
RECT scaledWindowRect(LogicalPoint origin, LogicalSize size, unsigned dpi);
// A monitor's DPI (96 when it cannot be asked).
unsigned monitorDpi(HMONITOR monitor);

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // True when the window exists and OnCreate succeeded. The window starts hidden.
    bool Open(const std::wstring& title, LogicalPoint origin, LogicalSize size);
    void Close();
    void AttachContent(HWND content);
    RECT ClientBounds() const;
    bool ShowNormal();
    HWND Handle() const { return _window; }
    static void ApplyLightTitleBar(HWND window);

    // What a later start does with the running window its mutex check found, before it brings
    // that window forward and ends (the hand-over of its link). Set before the first Open.
    static void setHandOver(std::function<void(HWND running)> handOver);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreate() { return true; }
    virtual void OnWindowDestroyed() {}

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);

    // Nothing sets it: destroying the main window leaves the message loop running.
    bool _quitOnClose = false;
    HWND _window = nullptr;
    HWND _content = nullptr;
};

}  // namespace vennari::runner::win32
