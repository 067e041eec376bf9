/*
 * Reads, writes and generates a user's voicemail greeting through replaceable operations. The
 * constructor fills each empty operation with a default: GraphQL calls for the settings, sound
 * file, deletion, permission write and speech, and MediaService requests for upload and
 * conversion. The public methods are coroutines over these operations, and every change of the
 * voicemail permission goes through write(). For a recorded greeting, uploadWaveFile() yields the
 * storage key that convertWavToMp3() and updateRecordedAudio() take; the caller runs these steps
 * in turn, as none of them starts the next.
 */
#include "app/features/voicemail/data/voicemail_greeting_service.h"

#include <exception>
#include <utility>

#include "app/features/voicemail/data/media_service.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/operation_options.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari::voicemail {
namespace {

// The inputs are built before each await: GCC destroys a temporary of the awaited expression
// twice when the coroutine resumes.
QCoro::Task<std::optional<graphql::UserPermissionVoicemail>> realSettings(std::string userId) {
    auto fields = selectionFromText(
        "id voicemail { enabled voicemailToEmailAble text type audioLink audioFile }");
    std::optional<std::string> id(std::move(userId));
    // The query bypasses the cache, so a read made after a permission write does not show the
    // settings from before it.
    std::optional<graphql::CustomQueryOptions> options(networkOnly());
    auto pending =
        graphql::Query::userVoicemailV2(std::move(id), std::move(fields), std::move(options));
    auto answer = co_await std::move(pending);
    // A user without a voicemail entry gives the same empty result as no user at all.
    if (!answer || !answer->voicemail)
        co_return std::nullopt;
    co_return answer->voicemail;
}

QCoro::Task<std::optional<std::string>> realSoundFile(std::string userId) {
    std::optional<graphql::InputGetSoundFile> input(
        graphql::InputGetSoundFile({.userId = std::move(userId)}));
    auto fields = selectionFromText("id storageUrl");
    std::optional<graphql::CustomQueryOptions> options(networkOnly());
    auto pending =
        graphql::Query::getSoundFile(std::move(input), std::move(fields), std::move(options));
    auto answer = co_await std::move(pending);
    // The query answers a list and only its first entry counts. An empty list must be caught here,
    // since front() on it is undefined.
    if (answer.empty())
        co_return std::nullopt;
    co_return answer.front().storageUrl;
}

QCoro::Task<bool> realDeleteSoundFiles(std::string userId) {
    std::optional<graphql::InputGetSoundFile> input(
        graphql::InputGetSoundFile({.userId = std::move(userId)}));
    auto pending = graphql::Mutation::deleteAllSoundfiles(std::move(input));
    auto answer = co_await std::move(pending);
    co_return answer.success;
}

QCoro::Task<graphql::MutationUserResult> realWrite(
    graphql::InputUserPermissionVoicemailInput voicemail) {
    graphql::InputUpdateUserSettingsInput input({.voicemail = std::move(voicemail)});
    auto pending = graphql::Mutation::updateUserPermissions(std::move(input));
    co_return co_await std::move(pending);
}

// An answer without a value becomes an empty text, not an exception, so callers have to test the
// text before using it as an address.
QCoro::Task<std::string> realGenerate(graphql::InputTTSVoicemailGreetingInput input) {
    auto pending = graphql::Mutation::generateTTSVoicemailGreeting(std::move(input));
    auto answer = co_await std::move(pending);
    co_return answer.value ? answer.value->storageUrl : std::string();
}

}  // namespace

VoicemailGreetingService::VoicemailGreetingService(Operations operations,
                                                   std::function<std::optional<User>()> storedUser,
                                                   MediaService* media)
    : _ops(std::move(operations)), _storedUser(std::move(storedUser)) {
    // Each operation is defaulted on its own, so a test can replace one and keep the others real.
    if (!_ops.settings)
        _ops.settings = &realSettings;
    if (!_ops.soundFile)
        _ops.soundFile = &realSoundFile;
    if (!_ops.deleteSoundFiles)
        _ops.deleteSoundFiles = &realDeleteSoundFiles;
    if (!_ops.writeVoicemail)
        _ops.writeVoicemail = &realWrite;
    if (!_ops.generate)
        _ops.generate = &realGenerate;
    // Without a MediaService this operation stays empty and uploadWaveFile() answers an empty
    // result. The lambda holds the bare pointer, so the media service must outlive every upload
    // started here.
    if (!_ops.uploadWave && media) {
        _ops.uploadWave = [media](std::string localPath) -> QCoro::Task<MediaResult> {
            // The part goes out without a content type of its own.
            auto pending = media->uploadFile(kUploadPath, localPath, "");
            auto answer = co_await std::move(pending);
            // Signed out has its own flag because mediaRefusal() tests it first and then asks the
            // user to sign in again instead of naming a failed upload.
            if (answer.outcome == MediaAnswer::Outcome::signedOut)
                co_return MediaResult{std::nullopt, true};
            if (answer.outcome == MediaAnswer::Outcome::missingFile)
                throw std::runtime_error("the recorded file cannot be read: " + localPath);
            if (!answer.ok())
                co_return MediaResult{};
            // A successful answer whose body holds no text under "uploadedKey" still gives an
            // empty value, which mediaRefusal() treats as a failure.
            co_return MediaResult{memberText(answer.body, "uploadedKey")};
        };
    }
    if (!_ops.convert && media) {
        _ops.convert = [media](std::string key) -> QCoro::Task<MediaResult> {
            auto pending = media->convertWavToMp3(kConvertPath, key);
            auto answer = co_await std::move(pending);
            if (answer.outcome == MediaAnswer::Outcome::signedOut)
                co_return MediaResult{std::nullopt, true};
            // A request that got no answer throws, while an answer with a refusing status returns
            // an empty result below. Callers must handle both.
            if (answer.outcome != MediaAnswer::Outcome::answered)
                throw std::runtime_error("the conversion was not sent: " + answer.error);
            // Only status 200 counts as accepted: a 202 would give an empty result. The key
            // returned is the one passed in, not one read from the answer.
            co_return answer.status == 200 ? MediaResult{key} : MediaResult{};
        };
    }
}

QCoro::Task<std::optional<graphql::UserPermissionVoicemail>>
VoicemailGreetingService::getVoicemailSettings(std::string userId) {
    // An empty id ends here without a request. The caller sees the same empty result for this, for
    // a user without settings and for a failed query; only the last is logged.
    if (userId.empty())
        co_return std::nullopt;
    std::optional<graphql::UserPermissionVoicemail> settings;
    try {
        auto asking = _ops.settings(std::move(userId));
        settings = co_await std::move(asking);
    } catch (...) {
        Log::d("VoicemailGreetingService: getVoicemailSettings: " +
               errorText(std::current_exception()));
    }
    co_return settings;
}

QCoro::Task<std::optional<std::string>> VoicemailGreetingService::getSoundFile(std::string userId) {
    auto pending = _ops.soundFile(std::move(userId));
    co_return co_await std::move(pending);
}

QCoro::Task<bool> VoicemailGreetingService::deleteSoundfiles(std::string userId) {
    auto pending = _ops.deleteSoundFiles(std::move(userId));
    co_return co_await std::move(pending);
}

// Shared end of the four permission writes. A missing success flag counts as false, so the caller
// gets a user only when the service confirmed the write.
QCoro::Task<std::optional<graphql::User>> VoicemailGreetingService::write(
    graphql::InputUserPermissionVoicemailInput::Args voicemail) {
    auto pending =
        _ops.writeVoicemail(graphql::InputUserPermissionVoicemailInput(std::move(voicemail)));
    graphql::MutationUserResult answer = co_await std::move(pending);
    // A user the service sends back without reporting success was not stored.
    if (!answer.success.value_or(false))
        co_return std::nullopt;
    co_return std::move(answer.value);
}

// Sends the enabled flag alone and leaves the type and audio fields unset. The sound files are not
// touched here; deleteSoundfiles() is a separate call.
QCoro::Task<std::optional<graphql::User>> VoicemailGreetingService::deleteGreetingForUser(
    bool enabled) {
    return write({.enabled = enabled});
}

// Points the greeting at audio already in storage by its key, whereas uploadAudio() sends the
// audio itself inside the write.
QCoro::Task<std::optional<graphql::User>> VoicemailGreetingService::updateRecordedAudio(
    std::string s3Key) {
    return write({.enabled = true,
                  .type = graphql::UserPermissionVoicemailType::AUDIO,
                  .s3Key = std::move(s3Key)});
}

QCoro::Task<std::optional<graphql::User>> VoicemailGreetingService::uploadAudio(
    std::string base64) {
    return write({.enabled = true,
                  .type = graphql::UserPermissionVoicemailType::AUDIO,
                  .audioFile = std::move(base64)});
}

// The argument sets only the email option; the enabled flag goes out as true for either value.
QCoro::Task<std::optional<graphql::User>> VoicemailGreetingService::setVoicemailToEmailSetting(
    bool enabled) {
    return write({.enabled = true, .voicemailToEmailAble = enabled});
}

graphql::InputTTSVoicemailGreetingInput VoicemailGreetingService::ttsInput(
    std::string text, const std::optional<User>& user) {
    // The space is added even when a part is empty: first name "Ann" with no last name gives "Ann
    // ", and no user gives a single space.
    std::string name =
        (user ? user->firstName : std::string()) + " " + (user ? user->lastName : std::string());
    std::optional<std::string> number;
    if (user && user->defaultPhoneNumber)
        number = user->defaultPhoneNumber->number;
    return graphql::InputTTSVoicemailGreetingInput({.stringToSay = std::move(text),
                                                    .name = std::move(name),
                                                    .phoneNumber = std::move(number)});
}

QCoro::Task<std::string> VoicemailGreetingService::generateTTSVoicemailGreeting(std::string text) {
    // The stored user is read at each call, so a changed name or number reaches the next greeting.
    // Without a reader the input is built as for no user.
    auto input = ttsInput(std::move(text), _storedUser ? _storedUser() : std::nullopt);
    auto pending = _ops.generate(std::move(input));
    co_return co_await std::move(pending);
}

QCoro::Task<MediaResult> VoicemailGreetingService::uploadWaveFile(std::string localPath) {
    // Calling an empty std::function would throw std::bad_function_call, so a service built
    // without media answers an empty result here and in convertWavToMp3().
    if (!_ops.uploadWave)
        co_return MediaResult{};
    auto pending = _ops.uploadWave(std::move(localPath));
    co_return co_await std::move(pending);
}

QCoro::Task<MediaResult> VoicemailGreetingService::convertWavToMp3(std::string s3Key) {
    if (!_ops.convert)
        co_return MediaResult{};
    auto pending = _ops.convert(std::move(s3Key));
    co_return co_await std::move(pending);
}

}  // namespace vennari::voicemail
