// The greeting service's operations as a test tells them to answer, recording what they were
// asked: the settings, the sound file, the permission writes (as the JSON of their voicemail
// entry), generation, deletion and the media service's upload and conversion. Answers are
// copied out: GCC moves from a member named in co_return.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/features/voicemail/data/voicemail_greeting_service.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

struct FakeGreeting {
    graphql::UserPermissionVoicemail settings;
    bool failSettings = false;
    std::optional<std::string> soundFile;
    bool deleted = true;
    bool writeAnswers = true;
    bool throwOnWrite = false;
    bool generateFails = false;  // the service answers without a greeting
    voicemail::MediaResult uploadAnswer{std::string("greetings/me/vm-greeting-1.wav")};
    voicemail::MediaResult convertAnswer{std::string("greetings/me/vm-greeting-1.wav")};
    test::Gate generateGate{true}, deleteGate{true}, uploadGate{true};
    std::vector<std::string> asked, written;

    voicemail::VoicemailGreetingService::Operations operations() {
        voicemail::VoicemailGreetingService::Operations ops;
        ops.settings =
            [this](
                std::string user) -> QCoro::Task<std::optional<graphql::UserPermissionVoicemail>> {
            asked.push_back("settings " + user);
            if (failSettings)
                throw std::runtime_error("userVoicemailV2: internal error");
            co_return graphql::UserPermissionVoicemail(settings);
        };
        ops.soundFile = [this](std::string user) -> QCoro::Task<std::optional<std::string>> {
            asked.push_back("sound file " + user);
            co_return std::optional<std::string>(soundFile);
        };
        ops.deleteSoundFiles = [this](std::string user) -> QCoro::Task<bool> {
            asked.push_back("delete " + user);
            co_await deleteGate.wait();
            co_return deleted;
        };
        ops.writeVoicemail = [this](graphql::InputUserPermissionVoicemailInput input)
            -> QCoro::Task<graphql::MutationUserResult> {
            asked.push_back("write");
            written.push_back(input.toJson().dump());
            if (throwOnWrite)
                throw std::runtime_error("updateUserPermissions: internal error");
            // A refusal still carries the user, as the service sends it.
            graphql::MutationUserResult answer;
            answer.success = writeAnswers;
            answer.value = graphql::User{};
            answer.value->id = "me";
            answer.value->voicemail = graphql::UserPermissionVoicemail{};
            answer.value->voicemail->audioLink = "https://media.test/written.mp3";
            co_return answer;
        };
        ops.generate =
            [this](graphql::InputTTSVoicemailGreetingInput input) -> QCoro::Task<std::string> {
            asked.push_back("generate " + input.toJson()["stringToSay"].get<std::string>());
            co_await generateGate.wait();
            if (generateFails)
                co_return std::string();
            // The service now reports the new greeting.
            settings.enabled = true;
            settings.type = graphql::UserPermissionVoicemailType::TEXT_TO_SPEECH;
            settings.text = input.toJson()["stringToSay"].get<std::string>();
            soundFile = "https://media.test/tts-1.mp3";
            co_return std::string(*soundFile);
        };
        ops.uploadWave = [this](std::string path) -> QCoro::Task<voicemail::MediaResult> {
            asked.push_back("upload " + path);
            co_await uploadGate.wait();
            co_return voicemail::MediaResult(uploadAnswer);
        };
        ops.convert = [this](std::string key) -> QCoro::Task<voicemail::MediaResult> {
            asked.push_back("convert " + key);
            co_return voicemail::MediaResult(convertAnswer);
        };
        return ops;
    }
};

}  // namespace vennari::test
