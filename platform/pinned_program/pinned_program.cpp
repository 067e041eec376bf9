/*
 * Compares hex hashes and picks the first candidate file whose hash equals the pinned one.
 */
#include "platform/pinned_program/pinned_program.h"

#include <cctype>

namespace vennari::platform {

bool sameSha256(const std::string& a, const std::string& b) {
    // An unreadable file hashes to an empty string, so the length test keeps it from matching
    // anything, even another empty string.
    if (a.size() != 64 || b.size() != 64)
        return false;
    // The casts matter: tolower is undefined for negative char values.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::string> findPinned(PinnedPrograms& programs,
                                      const std::vector<std::string>& candidates,
                                      const std::string& pinnedSha256) {
    if (pinnedSha256.empty())
        return std::nullopt;
    for (const auto& path : candidates)
        if (programs.exists(path) && sameSha256(programs.sha256(path), pinnedSha256))
            return path;
    return std::nullopt;
}

}  // namespace vennari::platform
