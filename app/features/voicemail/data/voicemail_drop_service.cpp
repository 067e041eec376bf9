/*
 * Turns each voicemail drop call into a GraphQL operation or a media service request and reduces
 * the answer to a plain value, an optional or a small result struct. The constructor fills the
 * empty members of the operations table with the functions defined here, and the public methods
 * forward to that table, so a replacement given by a test takes the same path as the real
 * operation. The session hooks are asked at call time, nothing is cached. A WAV recording takes
 * two calls in order: the upload yields a storage key, and the conversion takes that key and
 * yields an address.
 */
#include "app/features/voicemail/data/voicemail_drop_service.h"

#include <QFileInfo>
#include <QString>
#include <optional>
#include <utility>

#include "app/features/voicemail/data/media_service.h"
#include "app/features/voicemail/data/voicemail_media_rules.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/operation_options.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/selection_text.h"

namespace vennari::voicemail {
namespace {

// A create and an update answer alike: whether it was saved, and why not.
graphql::Json saveAnswerFields() {
    // Both mutations must select at least `success` and `errors.message`, the two things
    // saveResultOf reads.
    return selectionFromText("__typename success errors { code message details }");
}

// Works for any answer with a `success` flag and an optional list of errors. Success false with
// the errors "Name taken" and "Too long" becomes {false, {"Name taken", "Too long"}}; an absent
// list gives an empty vector, so callers need no null check.
template <class Answer>
DropSaveResult saveResultOf(const Answer& answer) {
    DropSaveResult result{answer.success, {}};
    if (answer.errors)
        for (const auto& error : *answer.errors)
            result.errors.push_back(error.message);
    return result;
}

// The inputs are built before each await: GCC destroys a temporary of the awaited expression
// twice when the coroutine resumes.
QCoro::Task<std::vector<VoicemailDrop>> realList(
    std::string userId, std::vector<std::string> teams,
    std::optional<std::vector<std::string>> campaigns) {
    graphql::InputListUserVoiceMailDropInput input({.userId = std::move(userId),
                                                    .teamIdList = std::move(teams),
                                                    .campaignIdList = std::move(campaigns)});
    std::optional<graphql::CustomQueryOptions> options = networkOnly();
    auto answer =
        co_await graphql::Query::listUserVoiceMailDrop(std::move(input), std::move(options));
    // Both the list and its members may be null. Null members are skipped, so an answer of [a,
    // null, b] gives two drops, and an absent list gives an empty vector rather than a failure.
    std::vector<VoicemailDrop> drops;
    if (answer.list)
        for (const auto& member : *answer.list)
            if (member)
                drops.push_back(VoicemailDrop::fromJson(member->toJson()));
    co_return drops;
}

QCoro::Task<std::optional<VoicemailDrop>> realFetch(std::string key) {
    graphql::InputFetchVoiceMailDropInput input({.vdRefKey = std::move(key)});
    auto fields = selectionFromText(
        "fileName vdRefKey teamId accountId length createdBy createdOn extension { data type } "
        "storageUrl");
    std::optional<graphql::CustomQueryOptions> options = networkOnly();
    auto answer = co_await graphql::Query::fetchVoiceMailDrop(std::move(input), std::move(fields),
                                                              std::move(options));
    if (!answer)
        co_return std::nullopt;
    // Goes through JSON so that the generated type and the domain entity meet in one place,
    // VoicemailDrop::fromJson, which realList uses too.
    co_return VoicemailDrop::fromJson(answer->toJson());
}

QCoro::Task<std::optional<std::string>> realTeamName(std::string id) {
    auto answer = co_await graphql::Query::team(std::move(id));
    if (!answer)
        co_return std::nullopt;
    co_return answer->name;
}

QCoro::Task<std::optional<std::string>> realSynthesize(std::string text) {
    std::optional<graphql::InputTTSInput> input(
        graphql::InputTTSInput({.stringToSay = std::move(text)}));
    auto fields = selectionFromText("success value { url }");
    auto answer = co_await graphql::Mutation::synthesize(std::move(input), std::move(fields));
    // The answer and its `value` are each nullable, so both are tested before the address is read.
    if (!answer || !answer->value)
        co_return std::nullopt;
    co_return answer->value->url;
}

QCoro::Task<DropSaveResult> realCreate(std::string userId, DropCreate create) {
    graphql::InputCreateVoicemailDropInput input({.userId = std::move(userId),
                                                  .fileName = std::move(create.fileName),
                                                  .extensionType = create.extensionType,
                                                  .ttsContent = std::move(create.ttsContent),
                                                  .s3url = std::move(create.s3Url)});
    auto fields = saveAnswerFields();
    auto answer =
        co_await graphql::Mutation::createVoicemailDrop(std::move(input), std::move(fields));
    co_return saveResultOf(answer);
}

QCoro::Task<std::optional<DropSaveResult>> realUpdate(std::string userId, DropUpdate update) {
    graphql::InputUpdateVoicemailDropInput input({.vdRefKey = std::move(update.vdRefKey),
                                                  .userId = std::move(userId),
                                                  .newFileName = std::move(update.newFileName),
                                                  .extensionType = update.extensionType,
                                                  .ttsContent = std::move(update.ttsContent),
                                                  .s3url = std::move(update.s3Url)});
    auto fields = saveAnswerFields();
    auto answer =
        co_await graphql::Mutation::updateVoicemailDrop(std::move(input), std::move(fields));
    // No answer at all stays distinct from a refusal: the caller gets nullopt here, but a result
    // with `success` false and its messages when the service declined the change.
    if (!answer)
        co_return std::nullopt;
    co_return saveResultOf(*answer);
}

QCoro::Task<bool> realRemove(std::string userId, std::string key) {
    graphql::InputDeleteVoicemailDropInput input(
        {.userId = std::move(userId), .vdRefKey = std::move(key)});
    auto fields = selectionFromText("__typename success value { isDeleted }");
    auto answer =
        co_await graphql::Mutation::deleteVoicemailDrop(std::move(input), std::move(fields));
    // True only when the service states `isDeleted`; a missing answer or a missing value counts as
    // not deleted.
    co_return answer && answer->value && answer->value->isDeleted;
}

QCoro::Task<bool> realPlay(std::string callId, std::string key) {
    graphql::InputPlayVoicemailDropInput input(
        {.callId = std::move(callId), .vdRefKey = std::move(key)});
    auto answer = co_await graphql::Mutation::playVoicemailDrop(std::move(input));
    co_return answer && answer->success;
}

}  // namespace

// Once this has run, the eight GraphQL members can be called without a check; calling an empty
// std::function would throw. `upload` and `convert` stay empty when neither a replacement nor
// `media` is given, which is why their two methods test them first.
VoicemailDropService::VoicemailDropService(Operations operations, Session session,
                                           MediaService* media)
    : _ops(std::move(operations)), _session(std::move(session)) {
    if (!_ops.list)
        _ops.list = &realList;
    if (!_ops.fetch)
        _ops.fetch = &realFetch;
    if (!_ops.teamName)
        _ops.teamName = &realTeamName;
    if (!_ops.synthesize)
        _ops.synthesize = &realSynthesize;
    if (!_ops.create)
        _ops.create = &realCreate;
    if (!_ops.update)
        _ops.update = &realUpdate;
    if (!_ops.remove)
        _ops.remove = &realRemove;
    if (!_ops.play)
        _ops.play = &realPlay;
    if (!_ops.upload && media) {
        // The raw `media` pointer is kept in the stored function, so the MediaService must outlive
        // this object and its running requests. Captures belong to the function object, not to the
        // coroutine's frame: read them before the co_await only, as here. The parameters are
        // copied into the frame and can be used after it.
        _ops.upload = [media](std::string path,
                              VMDropFileExtensionType kind) -> QCoro::Task<MediaResult> {
            if (path.empty()) {
                Log::printWrapped("Error: Attempted to upload with empty file path");
                co_return MediaResult{};
            }
            // isFile() also refuses a directory. Checking here lets the log name the path.
            if (!QFileInfo(QString::fromStdString(path)).isFile()) {
                Log::printWrapped("Error: Audio file does not exist at path: " + path);
                co_return MediaResult{};
            }
            auto answer = co_await media->uploadFile(kUploadPath, path, "application/octet-stream");
            // Must come before the general test below, which would turn a missing token into an
            // ordinary failure and lose the `signedOut` flag.
            if (answer.outcome == MediaAnswer::Outcome::signedOut)
                co_return MediaResult{std::nullopt, true};
            // Covers a failed transfer and a file that exists but could not be opened; `error` is
            // empty in the second case.
            if (answer.outcome != MediaAnswer::Outcome::answered) {
                Log::printWrapped("Error uploading audio file: " + answer.error);
                co_return MediaResult{};
            }
            // Only 200 counts: a 201 or 204 is treated as a failed upload too.
            if (answer.status != 200) {
                Log::printWrapped("Upload failed with status code: " +
                                  std::to_string(answer.status));
                co_return MediaResult{};
            }
            // The body is null when the reply was not JSON, so its shape is tested before "media"
            // is read; otherwise a null object is passed on.
            const auto mediaObject = answer.body.is_object() && answer.body.contains("media")
                                         ? answer.body["media"]
                                         : nlohmann::ordered_json();
            // With media {"url": "u", "s3Key": "k"}, `upload` gives "u" and `wav` gives "k", the
            // key convertWavToMp3 expects.
            co_return MediaResult{
                memberText(mediaObject, kind == VMDropFileExtensionType::upload ? "url" : "s3Key")};
        };
    }
    if (!_ops.convert && media) {
        _ops.convert = [media](std::string key) -> QCoro::Task<MediaResult> {
            auto answer = co_await media->convertWavToMp3(kConvertPath, std::move(key));
            if (answer.outcome == MediaAnswer::Outcome::signedOut)
                co_return MediaResult{std::nullopt, true};
            if (!answer.ok())
                co_return MediaResult{};
            // Unlike the upload's answer, the address sits at the top level of the body, not under
            // "media".
            co_return MediaResult{memberText(answer.body, "presignedUrl")};
        };
    }
}

std::string VoicemailDropService::userId() const {
    return _session.userId ? _session.userId() : std::string();
}

QCoro::Task<std::vector<VoicemailDrop>> VoicemailDropService::fetchVoicemailDropList(
    std::vector<std::string> teamIds, std::optional<std::vector<std::string>> campaignIdList) {
    // A missing `isLoggedIn` hook counts as logged out. The caller gets an empty list, the same as
    // for a user without drops, and no request is made.
    if (!_session.isLoggedIn || !_session.isLoggedIn())
        co_return std::vector<VoicemailDrop>{};
    co_return co_await _ops.list(userId(), std::move(teamIds), std::move(campaignIdList));
}

QCoro::Task<std::optional<VoicemailDrop>> VoicemailDropService::fetchVoicemailDrop(
    std::string vdRefKey) {
    if (!_session.isLoggedIn || !_session.isLoggedIn())
        co_return std::nullopt;
    co_return co_await _ops.fetch(std::move(vdRefKey));
}

QCoro::Task<std::optional<std::string>> VoicemailDropService::queryTeamName(std::string teamId) {
    co_return co_await _ops.teamName(std::move(teamId));
}

QCoro::Task<std::optional<std::string>> VoicemailDropService::synthesizeTTS(std::string text) {
    co_return co_await _ops.synthesize(std::move(text));
}

QCoro::Task<DropSaveResult> VoicemailDropService::createVoicemailDrop(DropCreate create) {
    // The user id is read before the first suspension, so a change of session while the request
    // runs does not alter whose drop is created.
    co_return co_await _ops.create(userId(), std::move(create));
}

QCoro::Task<std::optional<DropSaveResult>> VoicemailDropService::updateVoicemailDrop(
    DropUpdate update) {
    co_return co_await _ops.update(userId(), std::move(update));
}

// The `userId` parameter hides the method of that name: the id sent is the caller's, not the
// session's as in create and update.
QCoro::Task<bool> VoicemailDropService::deleteVoicemailDrop(std::string userId,
                                                            std::string vdRefKey) {
    co_return co_await _ops.remove(std::move(userId), std::move(vdRefKey));
}

QCoro::Task<bool> VoicemailDropService::playVoicemailDrop(std::string callId,
                                                          std::string vdRefKey) {
    co_return co_await _ops.play(std::move(callId), std::move(vdRefKey));
}

QCoro::Task<MediaResult> VoicemailDropService::uploadAudioFile(std::string path,
                                                               VMDropFileExtensionType kind) {
    // Without an upload operation the result has no value and `signedOut` false, which the caller
    // cannot tell from a failed upload.
    if (!_ops.upload)
        co_return MediaResult{};
    co_return co_await _ops.upload(std::move(path), kind);
}

// Takes the key that uploadAudioFile returned for the `wav` kind; the address returned for
// `upload` is not a key.
QCoro::Task<MediaResult> VoicemailDropService::convertWavToMp3(std::string s3Key) {
    if (!_ops.convert)
        co_return MediaResult{};
    co_return co_await _ops.convert(std::move(s3Key));
}

}  // namespace vennari::voicemail
