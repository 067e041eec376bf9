// VoicemailGreetingService: the service's side of the user's voicemail greeting: the voicemail
// settings, the current text-to-speech sound file, the four writes of the voicemail permission,
// deleting the greeting's sound files, text-to-speech generation, and the media service's upload
// and conversion of a recorded greeting. It keeps no state. Only the settings query catches its
// GraphQL failures; the other operations' failures reach the caller as exceptions; the media
// requests answer a result. UI thread only; each greeting state holder owns its own instance.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/features/auth/user/domain/entities/user.h"
#include "app/features/voicemail/data/voicemail_drop_service.h"
#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari::voicemail {

class MediaService;

class VoicemailGreetingService {
public:
    // The service's operations; a member left empty runs the real one (the media ones need a
    // MediaService). Tests replace them.
    struct Operations {
        std::function<QCoro::Task<std::optional<graphql::UserPermissionVoicemail>>(
            std::string userId)>
            settings;
        std::function<QCoro::Task<std::optional<std::string>>(std::string userId)> soundFile;
        std::function<QCoro::Task<bool>(std::string userId)> deleteSoundFiles;
        // Writes the voicemail permission (the "voicemail" entry of the permissions input) and
        // gives the service's whole answer.
        std::function<QCoro::Task<graphql::MutationUserResult>(
            graphql::InputUserPermissionVoicemailInput)>
            writeVoicemail;
        std::function<QCoro::Task<std::string>(graphql::InputTTSVoicemailGreetingInput)> generate;
        std::function<QCoro::Task<MediaResult>(std::string localPath)> uploadWave;
        std::function<QCoro::Task<MediaResult>(std::string s3Key)> convert;
    };
    VoicemailGreetingService(Operations operations, std::function<std::optional<User>()> storedUser,
                             MediaService* media = nullptr);

    QCoro::Task<std::optional<graphql::UserPermissionVoicemail>> getVoicemailSettings(
        std::string userId);
    QCoro::Task<std::optional<std::string>> getSoundFile(std::string userId);
    QCoro::Task<bool> deleteSoundfiles(std::string userId);
    QCoro::Task<std::optional<graphql::User>> deleteGreetingForUser(bool enabled);
    QCoro::Task<std::optional<graphql::User>> updateRecordedAudio(std::string s3Key);
    QCoro::Task<std::optional<graphql::User>> uploadAudio(std::string base64);
    QCoro::Task<std::optional<graphql::User>> setVoicemailToEmailSetting(bool enabled);
    QCoro::Task<std::string> generateTTSVoicemailGreeting(std::string text);
    // The uploaded file's storage key.
    QCoro::Task<MediaResult> uploadWaveFile(std::string localPath);
    // A value (the key itself) when the media service accepted the conversion.
    QCoro::Task<MediaResult> convertWavToMp3(std::string s3Key);

    // The text-to-speech input for the stored user: its names and default number.
    static graphql::InputTTSVoicemailGreetingInput ttsInput(std::string text,
                                                            const std::optional<User>& user);

    static constexpr const char* kUploadPath = "/media/voicemail/greetings/wav";
    static constexpr const char* kConvertPath = "/media/convert";

private:
    // The one write of the voicemail permission that the four above make: the user as the
    // service then has it.
    QCoro::Task<std::optional<graphql::User>> write(
        graphql::InputUserPermissionVoicemailInput::Args voicemail);
    Operations _ops;
    std::function<std::optional<User>()> _storedUser;
};

}  // namespace vennari::voicemail
