/*
 * Turns window messages into closure calls on the thread that made the window. A posted closure
 * travels as a heap pointer inside a kRun message and belongs to whoever takes that message;
 * delayed ones wait in a map under their timer's id. Posting and teardown share the poster's lock.
 */
#include "platform/connectivity/loop_window_win32.h"

#include <stdexcept>

namespace vennari::platform {
namespace {

constexpr UINT kRun = WM_APP + 1;
constexpr const wchar_t* kClassName = L"VennariLoopWindow";

void registerClass() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        // Messages sent during creation go to the default procedure; the constructor installs its
        // own only after storing `this`.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered)
        throw std::runtime_error("cannot register the loop window class");
}

}  // namespace

LoopWindow::LoopWindow() {
    registerClass();
    _window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!_window)
        throw std::runtime_error("cannot create the loop window");
    SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoopWindow::procedure));
    std::lock_guard lock(_poster->_mutex);
    _poster->_window = _window;
}

LoopWindow::~LoopWindow() {
    {
        // Waits for a post in progress. Afterwards none can be queued, so the drain below finds
        // them all.
        std::lock_guard lock(_poster->_mutex);
        _poster->_window = nullptr;
    }
    for (const auto& timer : _timers)
        KillTimer(_window, timer.first);
    // Closures still queued are freed, not run.
    MSG message;
    while (PeekMessageW(&message, _window, kRun, kRun, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
    DestroyWindow(_window);
}

void LoopWindow::Poster::post(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    // Held across the post, so the window cannot be destroyed between the check and PostMessageW.
    std::lock_guard lock(_mutex);
    if (!_window || !PostMessageW(_window, kRun, 0, reinterpret_cast<LPARAM>(heap)))
        delete heap;
}

void LoopWindow::postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    const UINT_PTR id = _nextTimer++;
    _timers.emplace(id, std::move(task));
    // Shorter delays, zero and negative ones included, are raised to the system's minimum.
    SetTimer(_window, id, UINT(std::max<long long>(delay.count(), USER_TIMER_MINIMUM)), nullptr);
}

LRESULT CALLBACK LoopWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<LoopWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kRun) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(l));
        (*task)();
        return 0;
    }
    if (message == WM_TIMER && self) {
        // Win32 timers repeat until killed.
        KillTimer(window, w);
        auto found = self->_timers.find(w);
        if (found != self->_timers.end()) {
            // Taken out of the map before it runs, because the task may add timers or destroy the
            // window's owner; `self` is not used afterwards.
            auto task = std::move(found->second);
            self->_timers.erase(found);
            task();
        }
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace vennari::platform
