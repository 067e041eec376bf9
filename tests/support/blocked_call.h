// The system call a thread of this process sleeps in, as the kernel tells it: for a test that
// must act only once another thread is blocked (asleep in poll, waiting in a join).
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace vennari::test {

// The number of the call `tid` is blocked in (SYS_poll, SYS_futex, ...), or -1 while it runs
// (the kernel then says "running") or when the thread is gone.
inline long blockedCall(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return file >> call ? call : -1;
}

}  // namespace vennari::test
