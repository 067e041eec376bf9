// Starts the runner offscreen N times and reports the time from spawn to its first drawn frame,
// then the resident memory of one idle shell after it has settled.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawnRunner() {
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VENNARI_STARTUP_PROBE", "1", 1);
    char* argv[] = {const_cast<char*>(VENNARI_RUNNER_PATH), nullptr};
    Child child;
    if (posix_spawn(&child.pid, VENNARI_RUNNER_PATH, &actions, nullptr, argv, environ) != 0)
        std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    child.out = fds[0];
    return child;
}

// Reads the child's output until the first-frame line; false after 10 s.
bool waitFirstFrame(const Child& child) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[512];
            ssize_t n = read(child.out, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, size_t(n));
            if (seen.find("vennari: first frame") != std::string::npos)
                return true;
        }
    }
    return false;
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void stop(Child& child) {
    kill(child.pid, SIGTERM);
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        Child child = spawnRunner();
        bool ok = waitFirstFrame(child);
        auto elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        stop(child);
        if (!ok) {
            std::fprintf(stderr, "runner did not draw a first frame\n");
            return 1;
        }
        ms.push_back(elapsed);
    }
    std::sort(ms.begin(), ms.end());
    Child idle = spawnRunner();
    if (!waitFirstFrame(idle))
        return 1;
    sleep(3);
    long rss = residentKb(idle.pid);
    stop(idle);
    std::printf("%-36s %10s %10s %10s\n", "measure", "median", "min", "max");
    std::printf("%-36s %8.1fms %8.1fms %8.1fms   (target < 300 ms, %d runs)\n",
                "start-up to first frame (offscreen)", ms[ms.size() / 2], ms.front(), ms.back(),
                runs);
    std::printf("%-36s %8.1fMB   (target < 60 MB)\n", "idle resident memory", rss / 1024.0);
    return 0;
}
