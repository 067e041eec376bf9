// Small rules the voicemail greeting and drop code share: the network-only query option, a text
// member of a media service's JSON answer, whether a picked file is an MP3 by its name, and the
// size and length an audio file may have, with the toasts that tell of them and of its upload.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/features/voicemail/data/voicemail_drop_service.h"
#include "app/graphql/operation_options.h"

namespace vennari::voicemail {

// The service's current answer, never the cache's.
inline graphql::CustomQueryOptions networkOnly() {
    return graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly});
}

// `object[key]` when `object` is an object holding a text there.
inline std::optional<std::string> memberText(const nlohmann::ordered_json& object,
                                             const char* key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The path's file name ends in ".mp3", in any letter case.
inline bool isMP3(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mp3";
}

// What the service takes as a greeting's or a drop's audio file: at most 5 MB and 5 minutes.
inline constexpr long long kMaxAudioBytes = 5'000'000;
inline constexpr double kMaxAudioSeconds = 300;

inline constexpr const char* kAudioNotMp3 = "File uploaded is not a valid mp3 file";
inline constexpr const char* kAudioUploadFailed =
    "There was an error while uploading the audio file";
inline constexpr const char* kAudioTooLarge = "File size is more than 5 MBs";
inline constexpr const char* kAudioTooLong = "File size is more than 5 minutes";
// While a file goes up to the media service, and when the service answers that the session
// ended.
inline constexpr const char* kAudioUploading = "Uploading the audio...";
inline constexpr const char* kAudioSignInAgain =
    "Your session has ended. Please sign in again to upload audio.";

// The toast that refuses a media service's answer, null when it holds a text: the session ended,
// or `failure` for an answer without one.
inline const char* mediaRefusal(const MediaResult& answer, const char* failure) {
    if (answer.signedOut)
        return kAudioSignInAgain;
    if (!answer.value || answer.value->empty())
        return failure;
    return nullptr;
}

// How a holder reads a file's size in bytes and its length in seconds; none when it cannot.
using FileSizeProbe = std::function<std::optional<long long>(const std::string& path)>;
using DurationProbe = std::function<QCoro::Task<std::optional<double>>(std::string path)>;

// The toast that refuses the file at `path` for its size or its length, null when it may go up.
// A size that cannot be read fails the upload; a length that cannot be read is not an MP3 the
// service could play. The length is read on a later turn: the caller checks that it is still
// there before it shows the answer.
QCoro::Task<const char*> audioLimitsRefusal(std::string path, FileSizeProbe fileSize,
                                            DurationProbe duration);

}  // namespace vennari::voicemail
