// The processes of the machine as far as the leftover-process clean-up needs them: each one's
// id, parent, image name and whether it belongs to this user; and a forced end of one process.
// A real implementation per OS (/proc and signals on Linux, the tool-help snapshot and
// TerminateProcess on Windows); tests use a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vennari::platform {

struct ProcessEntry {
    int64_t pid = 0;
    int64_t parentPid = 0;
    std::string imageName;  // the executable's file name, as the OS shows it ("ffmpeg.exe")
    bool ownUser = false;   // runs as the user of this process
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Throws std::runtime_error when the list cannot be read.
    virtual std::vector<ProcessEntry> list() = 0;
    // Ends the process at once; false when it could not be ended.
    virtual bool kill(int64_t pid) = 0;
    virtual int64_t currentPid() const = 0;
};

std::unique_ptr<ProcessTable> makeProcessTable();
#if !defined(_WIN32)
// The Linux table over a folder laid out as /proc (a test's).
std::unique_ptr<ProcessTable> makeProcessTableAt(const std::string& procRoot);
#endif

}  // namespace vennari::platform
