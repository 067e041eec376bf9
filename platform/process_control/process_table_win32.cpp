#include <windows.h>
#include <tlhelp32.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process_control/process_table.h"

namespace vennari::platform {
namespace {

std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> userOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
        DWORD length = GetLengthSid(user->User.Sid);
        auto* bytes = static_cast<unsigned char*>(user->User.Sid);
        sid.assign(bytes, bytes + length);
    }
    CloseHandle(token);
    return sid;
}

class Win32ProcessTable final : public ProcessTable {
public:
    Win32ProcessTable() : _me(userOf(GetCurrentProcess())) {}

    std::vector<ProcessEntry> list() override {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot list processes (error " +
                                     std::to_string(GetLastError()) + ")");
        std::vector<ProcessEntry> entries;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            ProcessEntry process;
            process.pid = entry.th32ProcessID;
            process.parentPid = entry.th32ParentProcessID;
            process.imageName = narrow(entry.szExeFile);
            HANDLE handle =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
            if (handle) {
                process.ownUser = !_me.empty() && userOf(handle) == _me;
                CloseHandle(handle);
            }
            entries.push_back(std::move(process));
        }
        CloseHandle(snapshot);
        return entries;
    }

    bool kill(int64_t pid) override {
        HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
        if (!handle)
            return false;
        BOOL ok = TerminateProcess(handle, 1);
        CloseHandle(handle);
        return ok != 0;
    }

    int64_t currentPid() const override { return GetCurrentProcessId(); }

private:
    std::vector<unsigned char> _me;
};

}  // namespace

std::unique_ptr<ProcessTable> makeProcessTable() {
    return std::make_unique<Win32ProcessTable>();
}

}  // namespace vennari::platform
