/*
 * Runs an engine's tasks on a Win32 message loop for tests, with a plain child window in place of
 * a real view. The engine hands each task to the loop's queue, and a message posted to a hidden
 * window gets the queue run by whichever loop dispatches it. The loop must outlive the controller,
 * whose engine keeps a reference to it.
 */
#include "tests/runner/win32/fake_view_controller.h"

#include <utility>

namespace vennari::runner::win32::test {

namespace {
constexpr UINT kRunTasks = WM_APP + 1;
}

LoopTasks::LoopTasks() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VennariTestTasks";
    RegisterClassW(&windowClass);
    _window = CreateWindowExW(0, L"VennariTestTasks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    // The window holds this object's address, so the object must stay where it is while the window
    // exists.
    SetWindowLongPtrW(_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LoopTasks::~LoopTasks() {
    DestroyWindow(_window);
}

// Takes no lock, so post from the loop's own thread.
void LoopTasks::post(std::function<void()> task) {
    _tasks.push_back(std::move(task));
    PostMessageW(_window, kRunTasks, 0, 0);
}

void LoopTasks::runPending() {
    // The limit ends a chain of tasks that keep posting more. Each task leaves the queue before it
    // runs, so it may post safely.
    for (int i = 0; i < 10000 && !_tasks.empty(); ++i) {
        auto task = std::move(_tasks.front());
        _tasks.pop_front();
        task();
    }
}

bool LoopTasks::pumpUntil(const std::function<bool()>& done, int ms) {
    const ULONGLONG end = GetTickCount64() + ULONGLONG(ms);
    while (!done()) {
        if (GetTickCount64() > end)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        runPending();
        // Sleeps at most 10 ms, so a condition that changes without a message is still noticed.
        if (!done())
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

LRESULT CALLBACK LoopTasks::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTasks) {
        if (auto* self = reinterpret_cast<LoopTasks*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->runPending();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

FakeViewController::FakeViewController(LoopTasks& loop, int w, int h, Options options)
    : width(w), height(h) {
    // Without an option its member stays null, which lets a test play a failed creation.
    if (options.withEngine)
        _engine = std::make_unique<embedder::Engine>(
            [&loop](embedder::Engine::Task task) { loop.post(std::move(task)); });
    if (options.withView)
        _view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
}

FakeViewController::~FakeViewController() {
    // The engine goes first, while the view's window still exists.
    _engine.reset();
    if (_view)
        DestroyWindow(_view);
}

}  // namespace vennari::runner::win32::test
