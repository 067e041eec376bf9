// The keypad page's world for its tests: the real call state holder over the call layer in
// memory (tests/app/bloc/call), handed to a QML engine through the call scope as the start-up
// hands the real one.
#pragma once

#include <QQmlEngine>

#include "app/features/dial/presentation/blocs/call_recording/call_recording_bindings.h"
#include "app/features/dial/presentation/call_face.h"
#include "kit/tone_clients.h"
#include "platform/channels/binary_messenger.h"
#include "tests/app/bloc/call/call_bloc_fakes.h"
#include "tests/app/features/dial/presentation/recording_fakes.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();

namespace vennari::test {

// The tone plug-in's channel: what was sent on it, each answered at once with nothing.
struct ToneLog final : channels::BinaryMessenger {
    mutable std::vector<std::string> sent;
    void send(const std::string& channel, channels::ByteView message,
              channels::BinaryReply reply) const override {
        sent.push_back(channel + " " +
                       std::string(reinterpret_cast<const char*>(message.data()), message.size()));
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

struct DialWorld {
    CallBlocWorld calls;
    std::vector<std::string> tracked;
    ToneLog toneLog;
    ToneChannel tones{&toneLog};
    DtmfTones keyTones{tones};
    // The recording control over the call state holder, with rights and answers in memory.
    dial::CallBlocRecordingCalls recordingCalls{*calls.bloc};
    dial::recording_test::FakeUser recordingUser;
    dial::recording_test::FakeRequests recordingRequests{calls.clock};
    dial::recording_test::FakeConsent consent{calls.clock};
    dial::CallRecordingBloc recording{
        {&recordingCalls, &recordingUser, &recordingRequests, &consent}};

    void attachTo(QQmlEngine& engine) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Dial();
        dial::CallScope::Parts parts;
        parts.calls = calls.bloc.get();
        parts.clock = &calls.clock;
        parts.keyTones = &keyTones;
        parts.recording = &recording;
        parts.userRole = [] { return std::optional<std::string>("AGENT"); };
        parts.track = [this](const std::string& event, const std::string& source) {
            tracked.push_back(event + " " + source);
        };
        dial::CallScope::attach(engine, std::make_unique<dial::CallScope>(std::move(parts)));
    }
    FakeCallLayer& layer() { return calls.layer; }
};

}  // namespace vennari::test
