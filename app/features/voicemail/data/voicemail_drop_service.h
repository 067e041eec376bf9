// VoicemailDropService: the service's side of the voicemail drops: the user's list, one drop with
// its audio address, team names, the text-to-speech preview, create, update, delete, playing a
// drop into a live call, and the media service's upload and conversion of a drop's audio. It keeps
// no state. GraphQL failures reach the caller as exceptions; the media requests answer a result.
// UI thread only; owned by the voicemail drop state holder's scope.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/features/voicemail/domain/voicemail_drop.h"
#include "app/graphql/generated/schema_enums.h"

namespace vennari::voicemail {

class MediaService;

// What an upload to the media service gives: the value read back, or why there is none.
struct MediaResult {
    std::optional<std::string> value;
    bool signedOut = false;  // no access token was held, so nothing was sent
    bool operator==(const MediaResult&) const = default;
};

// The answer of a create or an update: the service's flag and its error messages.
struct DropSaveResult {
    bool success = false;
    std::vector<std::string> errors;
    bool operator==(const DropSaveResult&) const = default;
};

// The kind of file an upload carries, which decides what its answer gives back.
enum class VMDropFileExtensionType { upload, wav };

struct DropCreate {
    graphql::FileExtensionType extensionType = graphql::FileExtensionType::TTS;
    std::string fileName;
    std::optional<std::string> s3Url;
    std::optional<std::string> ttsContent;
    bool operator==(const DropCreate&) const = default;
};

struct DropUpdate {
    std::optional<std::string> newFileName;
    std::string vdRefKey;
    std::optional<graphql::FileExtensionType> extensionType;
    std::optional<std::string> s3Url;
    std::optional<std::string> ttsContent;
    bool operator==(const DropUpdate&) const = default;
};

class VoicemailDropService {
public:
    // The service's operations; a member left empty runs the real one (the media ones need a
    // MediaService). Tests replace them.
    struct Operations {
        std::function<QCoro::Task<std::vector<VoicemailDrop>>(
            std::string userId, std::vector<std::string> teamIds,
            std::optional<std::vector<std::string>> campaignIds)>
            list;
        std::function<QCoro::Task<std::optional<VoicemailDrop>>(std::string vdRefKey)> fetch;
        std::function<QCoro::Task<std::optional<std::string>>(std::string teamId)> teamName;
        std::function<QCoro::Task<std::optional<std::string>>(std::string text)> synthesize;
        std::function<QCoro::Task<DropSaveResult>(std::string userId, DropCreate)> create;
        std::function<QCoro::Task<std::optional<DropSaveResult>>(std::string userId, DropUpdate)>
            update;
        std::function<QCoro::Task<bool>(std::string userId, std::string vdRefKey)> remove;
        std::function<QCoro::Task<bool>(std::string callId, std::string vdRefKey)> play;
        std::function<QCoro::Task<MediaResult>(std::string path, VMDropFileExtensionType)> upload;
        std::function<QCoro::Task<MediaResult>(std::string s3Key)> convert;
    };
    struct Session {
        std::function<bool()> isLoggedIn;
        std::function<std::string()> userId;  // the stored user's id, empty without one
    };
    VoicemailDropService(Operations operations, Session session, MediaService* media = nullptr);

    QCoro::Task<std::vector<VoicemailDrop>> fetchVoicemailDropList(
        std::vector<std::string> teamIds,
        std::optional<std::vector<std::string>> campaignIdList = std::nullopt);
    QCoro::Task<std::optional<VoicemailDrop>> fetchVoicemailDrop(std::string vdRefKey);
    QCoro::Task<std::optional<std::string>> queryTeamName(std::string teamId);
    QCoro::Task<std::optional<std::string>> synthesizeTTS(std::string text);
    QCoro::Task<DropSaveResult> createVoicemailDrop(DropCreate create);
    QCoro::Task<std::optional<DropSaveResult>> updateVoicemailDrop(DropUpdate update);
    QCoro::Task<bool> deleteVoicemailDrop(std::string userId, std::string vdRefKey);
    QCoro::Task<bool> playVoicemailDrop(std::string callId, std::string vdRefKey);
    QCoro::Task<MediaResult> uploadAudioFile(std::string path, VMDropFileExtensionType kind);
    QCoro::Task<MediaResult> convertWavToMp3(std::string s3Key);

    std::string userId() const;

    static constexpr const char* kUploadPath = "/media/voicemailDrop/shared/wav";
    static constexpr const char* kConvertPath = "/media/convert/voicemailDrop";

private:
    Operations _ops;
    Session _session;
};

}  // namespace vennari::voicemail
