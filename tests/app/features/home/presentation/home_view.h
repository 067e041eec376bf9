// The root view over an application scope built from fakes, for the home screen's view tests.
#pragma once

#include <QQuickItem>
#include <deque>
#include <functional>
#include <memory>

#include "app/bloc/app_bloc.h"
#include "app/main/app_scope.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Builds the real application scope on a fake clock, default ports and a messenger that gives
// empty replies, then attaches it to the test harness's QML engine. Construction registers the QML
// modules and resets process state before the scope exists; load() then shows the main view. Work
// the shell defers to after a frame collects in a queue that runs only when a test calls frames().
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();
void qml_register_types_Vennari_Voicemail();
void qml_register_types_Vennari_AudioSettings();
void qml_register_types_Vennari_Home();
void qml_register_types_Vennari_Auth();
void qml_register_types_Vennari_Main();
void qml_register_types_Vennari_Assistant();
void qml_register_types_Vennari_CallDetails();
void qml_register_types_Vennari_Contacts();

namespace vennari::test {

inline const QUrl kMainView("qrc:/qt/qml/Vennari/Main/Main.qml");
inline constexpr QSize kWindow(390, 780);

// Nobody answers the kit's channels.
class SilentMessenger final : public channels::BinaryMessenger {
public:
    void send(const std::string&, channels::ByteView, channels::BinaryReply reply) const override {
        // Answers before send returns; a caller that passed no reply callback gets nothing.
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

class HomeView {
public:
    HomeView() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Dial();
        qml_register_types_Vennari_Voicemail();
        qml_register_types_Vennari_AudioSettings();
        qml_register_types_Vennari_Home();
        qml_register_types_Vennari_Auth();
        qml_register_types_Vennari_Main();
        qml_register_types_Vennari_Assistant();
        qml_register_types_Vennari_CallDetails();
        qml_register_types_Vennari_Contacts();
        AppBloc::resetProcessStateForTesting();
        ShellNavigation::Hooks hooks;
        // Frames are the test's: a tab switch lands when the test runs them.
        hooks.afterFrame = [this](std::function<void()> f) { _frames.push_back(std::move(f)); };
        auto scope = std::make_unique<AppScope>(std::make_unique<SilentMessenger>(), _clock,
                                                appbloc::Ports{}, std::move(hooks));
        _scope = &AppScope::attach(_harness.engine(), std::move(scope));
    }
    // Runs before the members are destroyed, so the harness still exists during the reset.
    ~HomeView() { AppBloc::resetProcessStateForTesting(); }

    bool load() { return _harness.load(kMainView, kWindow); }
    AppScope& scope() { return *_scope; }
    test::QuickHarness& harness() { return _harness; }
    FakeClock& clock() { return _clock; }
    void frames() {
        // Each round takes the whole queue first, so callbacks queued while it runs wait for the
        // next round. A chain of four, each queuing the next, runs three here and leaves the
        // fourth for another call.
        for (int i = 0; i < 3 && !_frames.empty(); ++i) {
            auto due = std::move(_frames);
            _frames.clear();
            for (auto& f : due)
                f();
        }
    }
    QQuickItem* item(const char* name) { return _harness.find(QString::fromLatin1(name)); }
    // The slide (instant under the harness) has ended and its last frame is drawn.
    void settle() {
        test::drainLoop();
        EXPECT_TRUE(_harness.framesDrawn());
    }

private:
    // Declared before the harness, so it is destroyed after it.
    FakeClock _clock;
    test::QuickHarness _harness;
    AppScope* _scope = nullptr;
    std::deque<std::function<void()>> _frames;
};

}  // namespace vennari::test
