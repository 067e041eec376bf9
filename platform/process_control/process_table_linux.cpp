#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/process_control/process_table.h"

namespace vennari::platform {
namespace {

// The parent from /proc/<pid>/stat: the field after the parenthesised command name, which may
// itself hold blanks and parentheses.
int64_t parentOf(const std::string& dir) {
    std::ifstream stat(dir + "/stat");
    // Read through the stream, which turns a failed read into an empty text: a process that
    // ends between the look at its folder and the read fails the read with "No such process",
    // which the stream buffer throws, and one such process would end the whole list.
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size())
        return 0;
    // ") S 1234 ..."
    return std::strtoll(text.c_str() + close + 4, nullptr, 10);
}

// The executable's file name; the kernel's 15-character command name cuts longer ones.
std::string imageOf(const std::string& dir) {
    char target[4096];
    auto n = ::readlink((dir + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        std::string path(target, size_t(n));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        return path.substr(path.rfind('/') + 1);
    }
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

class LinuxProcessTable final : public ProcessTable {
public:
    explicit LinuxProcessTable(std::string root) : _root(std::move(root)) {}
    std::vector<ProcessEntry> list() override {
        DIR* proc = ::opendir(_root.c_str());
        if (!proc)
            throw std::runtime_error("cannot read " + _root);
        std::vector<ProcessEntry> entries;
        uid_t me = ::getuid();
        while (auto* entry = ::readdir(proc)) {
            char* end = nullptr;
            long long pid = std::strtoll(entry->d_name, &end, 10);
            if (!end || *end != '\0' || pid <= 0)
                continue;
            std::string dir = _root + "/" + entry->d_name;
            struct stat info {};
            if (::stat(dir.c_str(), &info) != 0)
                continue;  // gone meanwhile
            ProcessEntry process;
            process.pid = pid;
            process.ownUser = info.st_uid == me;
            process.parentPid = parentOf(dir);
            process.imageName = process.ownUser ? imageOf(dir) : std::string();
            entries.push_back(std::move(process));
        }
        ::closedir(proc);
        return entries;
    }
    bool kill(int64_t pid) override { return ::kill(pid_t(pid), SIGKILL) == 0; }
    int64_t currentPid() const override { return ::getpid(); }

private:
    std::string _root;
};

}  // namespace

std::unique_ptr<ProcessTable> makeProcessTable() {
    return makeProcessTableAt("/proc");
}

std::unique_ptr<ProcessTable> makeProcessTableAt(const std::string& procRoot) {
    return std::make_unique<LinuxProcessTable>(procRoot);
}

}  // namespace vennari::platform
