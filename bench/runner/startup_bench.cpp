// Starts the runner offscreen N times and reports the time from spawn to its first drawn frame
// and to the end of its start-up sequence (the root view loaded, "Main: start-up complete"),
// then the resident memory of one idle shell after it has settled (--settle=S seconds, 3 unless
// told). --runs=N sets the number of starts (10 unless told).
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

// One running runner: spawnRunner fills in both members, and stop must be called once to reap the
// process and close the pipe's read end.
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
    // The child applies these actions in the order they were added. Only standard output reaches
    // the pipe, so a line written to standard error is never matched.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // This changes the bench's own environment, which the child then receives through environ.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VENNARI_STARTUP_PROBE", "1", 1);
    char* argv[] = {const_cast<char*>(VENNARI_RUNNER_PATH), nullptr};
    Child child;
    if (posix_spawn(&child.pid, VENNARI_RUNNER_PATH, &actions, nullptr, argv, environ) != 0)
        std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end open, read would not report end of file after the child
    // exits, and waitForLines would sit until its deadline.
    close(fds[1]);
    child.out = fds[0];
    return child;
}

using Clock = std::chrono::steady_clock;

// When the child's output first held each of `lines`, in ms after `start`; -1 for those not seen
// within 20 s.
std::vector<double> waitForLines(const Child& child, Clock::time_point start,
                                 const std::vector<const char*>& lines) {
    std::vector<double> at(lines.size(), -1);
    std::string seen;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    size_t left = lines.size();
    while (left > 0 && Clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        // The 100 ms limit lets the loop check its deadline even when the child prints nothing.
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(child.out, buf, sizeof buf);
            // End of file or a read error ends the wait early; lines not yet found keep their -1.
            if (n <= 0)
                break;
            // All output is kept, since one read may end in the middle of a line: "vennari: fir"
            // followed by "st frame" still matches.
            seen.append(buf, size_t(n));
            // Taken once per read, so lines that arrive in the same chunk get the same time.
            const double now =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            for (size_t i = 0; i < lines.size(); ++i)
                if (at[i] < 0 && seen.find(lines[i]) != std::string::npos) {
                    at[i] = now;
                    --left;
                }
        }
    }
    return at;
}

// Keeps reading (and dropping) the child's output, so its writes never block on a full pipe.
void drainFor(const Child& child, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            if (read(child.out, buf, sizeof buf) <= 0)
                return;
        }
    }
}

double percentile(const std::vector<double>& sorted, double share) {
    // Nearest rank, rounded up: for 10 values a share of 0.9 gives 9.999999, cut to 9, so the
    // ninth smallest at index 8. The list must be sorted and not empty.
    size_t rank = size_t(share * double(sorted.size()) + 0.999999);
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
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
    // Waiting here reaps the child and keeps the next start from running beside one that is still
    // shutting down.
    waitpid(child.pid, &status, 0);
    close(child.out);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int settle = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        if (std::strncmp(argv[i], "--settle=", 9) == 0)
            settle = std::max(0, std::atoi(argv[i] + 9));
    }
    const std::vector<const char*> lines = {"vennari: first frame", "Main: start-up complete"};
    std::vector<double> frame, complete;
    for (int i = 0; i < runs; ++i) {
        // Read before the spawn, so the cost of creating the process is part of both times.
        auto start = Clock::now();
        Child child = spawnRunner();
        auto at = waitForLines(child, start, lines);
        // Stopped before the times are checked, so a failed start leaves no runner behind.
        stop(child);
        if (at[0] < 0 || at[1] < 0) {
            std::fprintf(stderr, "runner did not draw a first frame or end its start-up\n");
            return 1;
        }
        frame.push_back(at[0]);
        complete.push_back(at[1]);
    }
    // percentile needs sorted values, and front and back then serve as min and max.
    std::sort(frame.begin(), frame.end());
    std::sort(complete.begin(), complete.end());
    Child idle = spawnRunner();
    if (waitForLines(idle, Clock::now(), lines)[1] < 0)
        return 1;
    drainFor(idle, settle);
    // Must come before stop, as the figure is read from the live process's /proc entry.
    long rss = residentKb(idle.pid);
    stop(idle);
    std::printf("%-40s %9s %9s %9s %9s   (%d runs)\n", "measure", "median", "p90", "min", "max",
                runs);
    std::printf("%-40s %7.1fms %7.1fms %7.1fms %7.1fms   (target < 300 ms)\n",
                "spawn to first frame (offscreen)", percentile(frame, 0.5), percentile(frame, 0.9),
                frame.front(), frame.back());
    std::printf("%-40s %7.1fms %7.1fms %7.1fms %7.1fms\n", "spawn to start-up complete",
                percentile(complete, 0.5), percentile(complete, 0.9), complete.front(),
                complete.back());
    std::printf("%-40s %7.1fMB   (%d s after the start-up)\n", "idle resident memory", rss / 1024.0,
                settle);
    return 0;
}
