// Runs closures on the thread that made it, from that thread's message loop (the UI loop, which
// dispatches Win32 messages): a message-only window. post() may be called from any thread;
// after the window is gone, posted closures are dropped unrun.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vennari::platform {

class LoopWindow {
public:
    LoopWindow();
    ~LoopWindow();
    LoopWindow(const LoopWindow&) = delete;
    LoopWindow& operator=(const LoopWindow&) = delete;

    // The part other threads hold: posting stays safe after the window is gone.
    class Poster {
    public:
        void post(std::function<void()> task);

    private:
        friend class LoopWindow;
        std::mutex _mutex;
        HWND _window = nullptr;
    };
    std::shared_ptr<Poster> poster() const { return _poster; }
    void post(std::function<void()> task) { _poster->post(std::move(task)); }
    // Owner's thread only: runs `task` once after `delay`, from the loop.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

    HWND _window = nullptr;
    std::shared_ptr<Poster> _poster = std::make_shared<Poster>();
    std::map<UINT_PTR, std::function<void()>> _timers;
    UINT_PTR _nextTimer = 1;
};

}  // namespace vennari::platform
