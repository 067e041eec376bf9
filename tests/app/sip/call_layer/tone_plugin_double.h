// A stand-in for the tone plug-in on the channel "vennari_kit": records each method call with
// its arguments, and answers at once (on the next loop turn) or holds the answer until the test
// releases it, so that the order of calls around a slow reply can be checked. Test code only.
#pragma once

#include <QCoreApplication>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/standard_codec.h"

#include <gtest/gtest.h>

namespace vennari::test {

class TonePluginDouble final : public channels::BinaryMessenger {
public:
    struct Received {
        std::string method;
        std::string arguments;  // describe() of the argument value
        channels::EncodableValue value;
        // The text under `key` of a map argument, "" when none.
        std::string text(const std::string& key) const {
            const auto* v = channels::findKey(value, key);
            return v && v->is<std::string>() ? v->get<std::string>() : std::string();
        }
    };

    void send(const std::string& channel, channels::ByteView message,
              channels::BinaryReply reply) const override {
        auto call = channels::StandardMethodCodec::decodeMethodCall(message);
        auto* self = const_cast<TonePluginDouble*>(this);
        if (!call || channel != "vennari_kit") {
            post([reply] { reply({}); });
            return;
        }
        self->received.push_back(
            {call.value->method, channels::describe(call.value->arguments), call.value->arguments});
        auto answer = self->answers.count(call.value->method) ? self->answers[call.value->method]
                                                              : channels::MethodReply::success();
        auto bytes =
            std::make_shared<channels::Bytes>(channels::StandardMethodCodec::encodeReply(answer));
        auto deliver = [reply, bytes] {
            if (reply)
                reply(*bytes);
        };
        if (self->held.count(call.value->method))
            self->waiting.push_back(deliver);
        else
            post(deliver);
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}

    // Sends the oldest held answer.
    void releaseOne() {
        ASSERT_FALSE(waiting.empty());
        auto deliver = waiting.front();
        waiting.pop_front();
        post(deliver);
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& r : received)
            out.push_back(r.method);
        return out;
    }

    std::vector<Received> received;
    std::map<std::string, channels::MethodReply> answers;  // default: success without value
    std::set<std::string> held;                            // methods whose answer waits
    std::deque<std::function<void()>> waiting;

private:
    static void post(std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    }
};

}  // namespace vennari::test
