#include "tests/support/e2e_world.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vennari::test {
namespace {

std::string tempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

// Tries each slot once; the lock's descriptor stays open (and locked) for the process's life.
// Not inherited by the peers the test starts: a slot is free again as soon as its test ends,
// and a peer it left behind is stopped by the next start of that peer (orphan reaping).
std::string slotFolder() {
    const std::string folder = tempRoot() + "/vennari-e2e-slots";
    // Shared by every user's test runs on the machine, like /tmp itself.
    if (::mkdir(folder.c_str(), 0777) == 0)
        ::chmod(folder.c_str(), 01777);
    return folder;
}

int tryClaim() {
    const std::string folder = slotFolder();
    for (int slot = 0; slot < kE2eSlots; ++slot) {
        const std::string path = folder + "/" + std::to_string(slot) + ".lock";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return slot;
        ::close(fd);
    }
    return -1;
}

int claim() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + minutes(2);
    // A slot's lock goes with its holder's descriptor, whose closing the folder's watch reports
    // (every try of another process closes one too: a wake that finds nothing free waits again).
    // Watched before each try, so that a slot freed meanwhile is seen.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0)
        ::inotify_add_watch(watch, slotFolder().c_str(), IN_CLOSE);
    for (;;) {
        const int slot = tryClaim();
        if (slot >= 0) {
            if (watch >= 0)
                ::close(watch);
            return slot;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0 || watch < 0) {
            std::fprintf(stderr, "e2e: all %d port slots under %s/vennari-e2e-slots stayed taken\n",
                         kE2eSlots, tempRoot().c_str());
            std::abort();
        }
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, int(left.count())) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
}

}  // namespace

int e2eSlot() {
    static const int slot = claim();
    return slot;
}

int e2ePort(int offset) {
    if (offset < 0 || offset >= kE2ePortsPerSlot) {
        std::fprintf(stderr, "e2e: port offset %d is outside a slot's %d ports\n", offset,
                     kE2ePortsPerSlot);
        std::abort();
    }
    return kE2eFirstPort + e2eSlot() * kE2ePortsPerSlot + offset;
}

std::string e2ePortRange(int firstOffset, int lastOffset) {
    return std::to_string(e2ePort(firstOffset)) + "-" + std::to_string(e2ePort(lastOffset));
}

std::string e2eFolder(const std::string& name) {
    return tempRoot() + "/vennari-" + name + "-" + std::to_string(::getpid());
}

}  // namespace vennari::test
