/*
 * Answers the pinned-program interface where no such program can run: nothing exists, hashes or
 * runs, and a start returns a fixed error. Only the user's folder is real.
 */
#include <cstdlib>

#include "platform/pinned_program/pinned_program.h"

namespace vennari::platform {
namespace {

// The outside programs this layer starts are Windows programs: on Linux none is available.
class LinuxPinnedPrograms final : public PinnedPrograms {
public:
    bool supported() const override { return false; }
    bool exists(const std::string&) override { return false; }
    std::string sha256(const std::string&) override { return {}; }
    PinnedStart startPinned(const std::string&, const std::string&) override {
        return {false, 0, "the program is not available on this system"};
    }
    bool isRunning(const std::string&) override { return false; }
    std::string userProfile() override {
        // HOME stands in for USERPROFILE; getenv returns null when it is unset, which must not
        // reach std::string.
        const char* home = std::getenv("HOME");
        return home ? home : "";
    }
};

}  // namespace

std::unique_ptr<PinnedPrograms> makePinnedPrograms() {
    return std::make_unique<LinuxPinnedPrograms>();
}

}  // namespace vennari::platform
