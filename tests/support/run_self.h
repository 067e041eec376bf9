// A test executable that runs itself again on helper cases (which do nothing in a normal run),
// to read a child's output and exit status as ctest would: for checks of the test mains.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace vennari::test {

struct Child {
    int status = -1;
    std::string output;
};

// This executable run on the cases `filter` selects, with `helperVariable` set to 1.
inline Child runSelf(const std::string& helperVariable, const std::string& filter) {
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    Child child;
    if (length <= 0)
        return child;
    const std::string command = helperVariable + "=1 '" + std::string(self.data(), size_t(length)) +
                                "' --gtest_filter=" + filter + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return child;
    std::array<char, 4096> buffer{};
    while (const size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        child.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

}  // namespace vennari::test
