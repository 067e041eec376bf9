/*
 * Creates and destroys a top-level window and routes its messages to the object that owns it. Open
 * asks a process-wide guard for the window class, and the guard's first use looks for a running
 * instance and may end the process there. CreateWindowExW carries the object's pointer to
 * WindowProcedure, which stores it in the window at WM_NCCREATE; from then on messages reach the
 * virtual HandleMessage until the pointer is cleared. The guard, the count of window objects and
 * the hand-over hook are shared by the whole process without locks, so the code belongs on one
 * thread.
 */
#include "runner/win32/win32_window.h"

#include <dwmapi.h>

namespace vennari::runner::win32 {
namespace {

// Counts Win32Window objects, not open handles: an object whose window is closed still counts, so
// the class stays registered between its Close and its next Open.
int liveWindows = 0;
std::function<void(HWND)>& handOverHook() {
    static std::function<void(HWND)> hook;
    return hook;
}

// Process-wide, created on first request and never freed. Its creation runs the second
// single-instance check.
class WindowClassGuard {
public:
    static WindowClassGuard& instance() {
        static WindowClassGuard* guard = new WindowClassGuard();
        return *guard;
    }
    const wchar_t* name() {
        // The procedure has to be set before this runs, because the class keeps the one it was
        // registered with. After unregister() the next call registers again.
        if (!_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = _procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(101));
            windowClass.lpszClassName = kWindowClassName;
            RegisterClassW(&windowClass);
            _registered = true;
        }
        return kWindowClassName;
    }
    void setProcedure(WNDPROC procedure) { _procedure = procedure; }
    void unregister() {
        UnregisterClassW(kWindowClassName, nullptr);
        _registered = false;
    }

private:
    WindowClassGuard() {
        // Kept for the life of the process: it only marks the running instance, and is never
        // waited on.
        CreateMutexW(nullptr, TRUE, kInstanceMutexName);
        // CreateMutexW gives a handle whether or not the name existed, so the last error alone
        // tells a later start from the first, and no call may come between these two lines.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return;
        HWND running = FindWindowW(kWindowClassName, nullptr);
        if (!running)
            return;  // the instance is still before its window: this start runs on
        // A link given to this start is handed over here too, not only by the first check; the
        // running instance keeps it until its application listens.
        if (handOverHook())
            handOverHook()(running);
        if (IsIconic(running))
            ShowWindow(running, SW_RESTORE);
        ShowWindow(running, SW_SHOW);
        SetForegroundWindow(running);
        SetFocus(running);
        Sleep(100);
        SetForegroundWindow(running);
        // Ends the process inside the first Open, which therefore does not return in a later start
        // that found a window.
        ExitProcess(0);
    }

    bool _registered = false;
    WNDPROC _procedure = nullptr;
};

void restoreAndFront(HWND window) {
    // SW_RESTORE would also bring a maximised window back to normal size, hence the check for a
    // minimised one.
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

void enableNonClientDpiScaling(HWND window) {
    // Looked up at run time because older Windows versions do not export the function; there the
    // call is left out.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using Fn = BOOL(WINAPI*)(HWND);
    if (auto fn = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        fn(window);
    FreeLibrary(user32);
}

}  // namespace

RECT scaledWindowRect(LogicalPoint origin, LogicalSize size, unsigned dpi) {
    const double scale = dpi / 96.0;
    // At 144 dpi the scale is 1.5: origin (10, 10) with size 1280 x 720 becomes left 15, top 15,
    // right 1935, bottom 1095.
    const int x = int(origin.x * scale);
    const int y = int(origin.y * scale);
    return {x, y, x + int(size.width * scale), y + int(size.height * scale)};
}

unsigned monitorDpi(HMONITOR monitor) {
    // Per-monitor DPI exists from Windows 8.1 on (shcore); before, the system DPI is the one.
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (HMODULE shcore = LoadLibraryA("shcore.dll")) {
        auto fn = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0, y = 0;
        const bool ok = fn && fn(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK && x > 0;
        FreeLibrary(shcore);
        if (ok)
            return x;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? unsigned(dpi) : 96;
}

Win32Window::Win32Window() {
    ++liveWindows;
}

Win32Window::~Win32Window() {
    --liveWindows;
    if (_window) {
        // The derived part is already destroyed here, so the stored pointer is cleared first: the
        // messages DestroyWindow sends then go to DefWindowProcW and not to a virtual handler.
        HWND window = _window;
        _window = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (liveWindows == 0)
        WindowClassGuard::instance().unregister();
}

void Win32Window::setHandOver(std::function<void(HWND running)> handOver) {
    handOverHook() = std::move(handOver);
}

bool Win32Window::Open(const std::wstring& title, LogicalPoint origin, LogicalSize size) {
    Close();
    auto& guard = WindowClassGuard::instance();
    guard.setProcedure(WindowProcedure);
    const wchar_t* className = guard.name();

    HMONITOR monitor = MonitorFromPoint({origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const RECT rect = scaledWindowRect(origin, size, monitorDpi(monitor));
    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, rect.left,
                                  rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyLightTitleBar(window);
    return OnCreate();
}

void Win32Window::Close() {
    // Runs with or without a window, and DestroyWindow below brings it a second time through
    // WM_DESTROY, so an override has to bear repeated calls.
    OnWindowDestroyed();
    if (_window) {
        HWND window = _window;
        _window = nullptr;
        DestroyWindow(window);
    }
    if (liveWindows == 0)
        WindowClassGuard::instance().unregister();
}

void Win32Window::AttachContent(HWND content) {
    _content = content;
    // The parent comes first because MoveWindow reads a child's position relative to its parent's
    // client area.
    SetParent(content, _window);
    const RECT frame = ClientBounds();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientBounds() const {
    RECT frame{};
    GetClientRect(_window, &frame);
    return frame;
}

bool Win32Window::ShowNormal() {
    // ShowWindow reports whether the window was visible before, so the first showing of a hidden
    // window returns false.
    return ShowWindow(_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::ApplyLightTitleBar(HWND window) {
    // The system's light or dark preference is not consulted: the title bar is always white.
    const BOOL dark = FALSE;
    const COLORREF caption = RGB(255, 255, 255);
    const COLORREF text = RGB(0, 0, 0);
    // Windows versions that lack one of these attributes return an error, which is ignored; the
    // title bar then keeps the system's look.
    DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
    DwmSetWindowAttribute(window, 35 /* DWMWA_CAPTION_COLOR */, &caption, sizeof(caption));
    DwmSetWindowAttribute(window, 36 /* DWMWA_TEXT_COLOR */, &text, sizeof(text));
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, or after the pointer was
    // cleared find no object and get the default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared before the hook, so an override of OnWindowDestroyed called from here finds
            // a null Handle().
            _window = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            OnWindowDestroyed();
            if (liveWindows == 0)
                WindowClassGuard::instance().unregister();
            if (_quitOnClose)
                PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            if (_content) {
                RECT frame{};
                GetClientRect(window, &frame);
                MoveWindow(_content, frame.left, frame.top, frame.right - frame.left,
                           frame.bottom - frame.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wparam) != WA_INACTIVE) {
                restoreAndFront(window);
                if (_content)
                    SetFocus(_content);
            }
            return 0;
        case WM_SHOWWINDOW:
            if (wparam == TRUE)
                restoreAndFront(window);
            break;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_RESTORE) {
                restoreAndFront(window);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // The suggested rectangle is already scaled for the new DPI, so it is used as it is.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplyLightTitleBar(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vennari::runner::win32
