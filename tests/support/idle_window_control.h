// A window control that takes every request and does nothing with it: the base of the tests'
// fake windows, which override only what their case watches.
#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/utils/window_manager_helper/window_control.h"

namespace vennari::test {

class IdleWindowControl : public WindowControl {
public:
    QCoro::Task<> waitUntilReadyToShow() override { co_return; }
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void setCloseListener(std::function<void()>) override {}
    void setMinimumSize(WindowSize) override {}
    void setMaximumSize(WindowSize) override {}
    WindowSize size() const override { return {390, 780}; }
    void setSize(WindowSize) override {}
    void centre() override {}
    void setTitleBarHidden(bool) override {}
    void leaveFullScreenAndMaximised() override {}
    void setAlwaysOnTop(bool) override {}
    void setBackgroundWhite() override {}
    void setTitle(const std::string&) override {}
    void setResizable(bool) override {}
    bool isMinimised() const override { return false; }
    void restore() override {}
    void show() override {}
    void hide() override {}
    void focus() override {}
};

}  // namespace vennari::test
