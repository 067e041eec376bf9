/*
 * Turns the wide command line that Windows keeps for the process into UTF-8 strings, one
 * conversion per argument.
 */
#include "runner/win32/text.h"

#include <windows.h>
#include <shellapi.h>

namespace vennari::runner::win32 {

std::string toUtf8(const wchar_t* text) {
    if (!text || !*text)
        return {};
    // This first call only measures: with -1 as the length the count includes the terminating
    // zero, so "ab" gives 3 and the string gets 2 characters.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(size_t(length - 1), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), length, nullptr,
                            nullptr) == 0)
        return {};
    return out;
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

}  // namespace vennari::runner::win32
