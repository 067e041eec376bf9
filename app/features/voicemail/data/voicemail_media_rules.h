// Small rules the voicemail greeting and drop code share: the network-only query option, a text
// member of a media service's JSON answer, and whether a picked file is an MP3 by its name.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace vennari::voicemail
