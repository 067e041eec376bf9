// A view controller for the Windows runner's tests: a plain child window as the view, a real
// engine whose tasks run from the thread's message loop, and a "frame" drawn when the test (or
// a timer) says so.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/embedder/engine.h"
#include "runner/win32/view_controller.h"

namespace vennari::runner::win32::test {

// Runs the engine's tasks on the window thread: each post queues the task and wakes a
// message-only window, which runs what is queued.
class LoopTasks {
public:
    LoopTasks();
    ~LoopTasks();
    void post(std::function<void()> task);
    // Runs queued tasks (and the tasks they queue) now; bounded.
    void runPending();
    // Pumps the thread's messages for up to `ms` milliseconds or until `done` holds.
    bool pumpUntil(const std::function<bool()>& done, int ms = 5000);

private:
    static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);
    HWND _window = nullptr;
    std::deque<std::function<void()>> _tasks;
};

class FakeViewController final : public ViewController {
public:
    struct Options {
        bool withEngine = true;
        bool withView = true;
    };
    FakeViewController(LoopTasks& loop, int width, int height, Options options);
    ~FakeViewController() override;

    embedder::Engine* engine() override { return _engine.get(); }
    HWND view() override { return _view; }
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override {
        return std::nullopt;
    }
    void onNextFrame(std::function<void()> callback) override { _nextFrame = std::move(callback); }
    void forceRedraw() override { ++redraws; }
    void reloadSystemFonts() override { ++fontReloads; }

    // The engine has drawn a frame.
    void drawFrame() {
        if (auto callback = std::exchange(_nextFrame, nullptr))
            callback();
    }
    int width;
    int height;
    int redraws = 0;
    int fontReloads = 0;

private:
    std::unique_ptr<embedder::Engine> _engine;
    HWND _view = nullptr;
    std::function<void()> _nextFrame;
};

}  // namespace vennari::runner::win32::test
