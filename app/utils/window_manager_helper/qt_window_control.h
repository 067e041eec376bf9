// The window control over the main QWindow: Qt's size limits and window flags, with the close
// request intercepted so that prevent-close can turn it into hiding. UI thread only; the
// window outlives the control.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include "app/utils/window_manager_helper/window_control.h"

namespace vennari {

class QtWindowControl : public QObject, public WindowControl {
public:
    explicit QtWindowControl(QWindow& window);
    ~QtWindowControl() override;

    QCoro::Task<> waitUntilReadyToShow() override;
    void setPreventClose(bool prevent) override { _preventClose = prevent; }
    bool isPreventClose() const override { return _preventClose; }
    void setCloseListener(std::function<void()> listener) override {
        _onClose = std::move(listener);
    }
    void setMinimumSize(WindowSize size) override;
    void setMaximumSize(WindowSize size) override;
    WindowSize size() const override;
    void setSize(WindowSize size) override;
    void centre() override;
    void setTitleBarHidden(bool hidden) override;
    void leaveFullScreenAndMaximised() override;
    void setAlwaysOnTop(bool onTop) override;
    void setBackgroundWhite() override;
    void setTitle(const std::string& title) override;
    void setResizable(bool resizable) override;
    bool isMinimised() const override;
    bool isVisible() const override;
    void restore() override;
    void show() override;
    void hide() override;
    void focus() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFlag(Qt::WindowType flag, bool on);
    QPointer<QWindow> _window;
    bool _preventClose = false;
    std::function<void()> _onClose;
};

}  // namespace vennari
