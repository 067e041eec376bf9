// Method channels for the application's Qt side: a call is awaited as a coroutine, incoming
// calls are handled on the UI loop. Wraps the Qt-free MethodChannel; owns no messenger.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/channels/method_channel.h"

namespace vennari::channels {

// What a call produced: the far side's reply, or why none could be read.
using CallOutcome = Decoded<MethodReply>;

class AsyncMethodChannel {
public:
    AsyncMethodChannel(BinaryMessenger* messenger, std::string name)
        : _channel(messenger, std::move(name)) {}

    const std::string& name() const { return _channel.name(); }

    // Resumes with the reply. Arguments are taken by value: the caller's objects may be gone
    // when the reply arrives.
    QCoro::Task<CallOutcome> invoke(std::string method, EncodableValue arguments = {});

    void setMethodCallHandler(MethodCallHandler handler) const {
        _channel.setMethodCallHandler(std::move(handler));
    }

private:
    MethodChannel _channel;
};

}  // namespace vennari::channels
