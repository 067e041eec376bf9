#include "tests/support/crash_stack.h"

#if defined(__linux__)
#include <execinfo.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VENNARI_CRASH_STACK_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VENNARI_CRASH_STACK_OFF 1
#endif

namespace vennari::test {

#if defined(__linux__) && !defined(VENNARI_CRASH_STACK_OFF)
namespace {

constexpr int kMostFrames = 64;

std::uintptr_t programBase = 0;
char programPath[4096];

int firstObject(dl_phdr_info* info, std::size_t, void* base) {
    // The first object listed is the program itself.
    *static_cast<std::uintptr_t*>(base) = info->dlpi_addr;
    return 1;
}

void say(const char* text) {
    std::size_t length = 0;
    while (text[length])
        ++length;
    [[maybe_unused]] const auto written = write(STDERR_FILENO, text, length);
}

// The frames with the names the libraries export, then the program's own frames by the names of
// its symbol table (addr2line reads them; the program exports none). Past async-signal safety:
// the process is dying, and a stack that may not come beats none.
void onCrash(int signal) {
    void* frames[kMostFrames];
    const int count = backtrace(frames, kMostFrames);
    say("\n*** the test process crashed; its stack:\n");
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    if (programPath[0]) {
        say("*** the test program's frames:\n");
        static char offsets[kMostFrames][24];
        const char* arguments[kMostFrames + 8] = {"addr2line", "-C", "-f", "-p", "-e", programPath};
        int used = 6;
        for (int i = 0; i < count; ++i) {
            std::snprintf(offsets[i], sizeof offsets[i], "0x%zx",
                          reinterpret_cast<std::uintptr_t>(frames[i]) - programBase);
            arguments[used++] = offsets[i];
        }
        arguments[used] = nullptr;
        if (const pid_t child = fork(); child == 0) {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            execvp("addr2line", const_cast<char* const*>(arguments));
            _exit(127);
        } else if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void writeStackOnCrash() {
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
    programPath[length > 0 ? length : 0] = '\0';
    dl_iterate_phdr(firstObject, &programBase);
    // Loaded now, not first inside the handler.
    void* warm[1];
    backtrace(warm, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onCrash);
}
#else
void writeStackOnCrash() {}
#endif

}  // namespace vennari::test
