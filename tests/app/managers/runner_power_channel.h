// The runner's side of the power-event channel, in the test's own process: an engine whose tasks
// run on the Qt loop, the application's messenger that the power tracker listens on, and the
// runner's end of "vennari/desktop_power_events". A mixin for test fixtures: open, hand `app` to
// the tracker, and close after the tracker has let go of it.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registrar.h"
#include "platform/embedder/engine.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

class RunnerPowerChannel {
protected:
    void openPowerChannel() {
        engine.emplace([](embedder::Engine::Task task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        });
        app.emplace(engine->messenger());
        runner.emplace(engine->registrarForPlugin("DesktopPowerEvents"));
        runnerChannel.emplace(runner->messenger(), DesktopAppLifecycleTracker::kChannel);
    }
    void closePowerChannel() {
        runnerChannel.reset();
        runner.reset();
        app.reset();
        engine.reset();
    }

    // Sends one call from the runner's side and waits for the tracker's reply.
    channels::MethodReply send(const std::string& method, channels::EncodableValue argument) {
        std::optional<channels::Decoded<channels::MethodReply>> reply;
        runnerChannel->invokeMethod(
            method, std::move(argument),
            [&](channels::Decoded<channels::MethodReply> r) { reply = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        if (!reply || !*reply)
            return channels::MethodReply::error("no reply");
        return *reply->value;
    }

    std::optional<embedder::Engine> engine;
    std::optional<channels::EmbedderMessenger> app;
    std::optional<channels::PluginRegistrar> runner;
    std::optional<channels::MethodChannel> runnerChannel;
};

}  // namespace vennari::test
