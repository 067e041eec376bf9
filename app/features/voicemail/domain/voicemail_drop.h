// One pre-recorded voicemail drop as the service keeps it, and how its audio was made. Immutable
// values; their JSON forms use the service's keys. A drop with at least one team id is shared
// with those teams; any other is the user's private one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vennari::voicemail {

using Json = nlohmann::ordered_json;

// `type` in the service's words: "tts", "wav" or "s3url" (recorded), "mp3" or "upload".
struct Extension {
    std::string type;
    std::optional<std::string> data;  // the spoken text of a text-to-speech drop
    bool operator==(const Extension&) const = default;
    // Throws std::invalid_argument when "type" is missing or not a text.
    static Extension fromJson(const Json& json);
    Json toJson() const;
};

struct VoicemailDrop {
    std::optional<std::string> fileName;
    std::optional<std::string> vdRefKey;
    std::optional<std::vector<std::string>> teamId;
    std::optional<std::string> accountId;
    std::optional<std::string> createdOn;
    std::optional<std::string> createdBy;
    std::optional<double> length;
    std::optional<std::string> storageUrl;
    std::optional<Extension> extension;
    bool operator==(const VoicemailDrop&) const = default;

    bool isShared() const { return teamId && !teamId->empty(); }
    static VoicemailDrop fromJson(const Json& json);
    // All nine keys; absent values as null.
    Json toJson() const;
};

}  // namespace vennari::voicemail
