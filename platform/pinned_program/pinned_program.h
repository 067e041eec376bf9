// Outside programs the application starts only in the exact form the build pins: a program runs
// only when the SHA-256 of its file equals the pinned hash, checked on the file held open
// against writes until the program has started, so a copy merely found in a user folder, or
// swapped in after the check, never runs. A real implementation per OS: Win32 (BCrypt's SHA-256,
// CreateProcess, the tool-help snapshot); on Linux there is no such program to run, and every
// start answers so. Tests use the real one under wine, or a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vennari::platform {

struct PinnedStart {
    bool ok = false;
    int64_t pid = 0;
    std::string error;  // why not, when not ok
};

class PinnedPrograms {
public:
    virtual ~PinnedPrograms() = default;
    // False where no outside program can be started by this layer.
    virtual bool supported() const = 0;
    virtual bool exists(const std::string& path) = 0;
    // The file's SHA-256 as 64 lower-case hex digits; empty when it cannot be read.
    virtual std::string sha256(const std::string& path) = 0;
    // Starts `path` detached and without arguments when its content hashes to `pinnedSha256`
    // (hex, either case); refuses otherwise, and when no hash is pinned.
    virtual PinnedStart startPinned(const std::string& path, const std::string& pinnedSha256) = 0;
    // A process of that image name ("thebcs.exe", compared without regard to case) runs.
    virtual bool isRunning(const std::string& imageName) = 0;
    // The user's profile folder (USERPROFILE), empty when unset.
    virtual std::string userProfile() = 0;
};

std::unique_ptr<PinnedPrograms> makePinnedPrograms();

// The first of `candidates` that exists and matches the pinned hash; none without a hash.
std::optional<std::string> findPinned(PinnedPrograms& programs,
                                      const std::vector<std::string>& candidates,
                                      const std::string& pinnedSha256);

// Hex digits compared without regard to case; false when either is empty.
bool sameSha256(const std::string& a, const std::string& b);

}  // namespace vennari::platform
