/*
 * Hashes, starts and looks up Windows programs. A start opens the file with writing and deleting
 * refused, hashes it through that same handle, compares the result with the pinned hash, and
 * closes the handle only after CreateProcessW has returned. Paths and names are UTF-8 outside and
 * are converted to UTF-16 for the system calls.
 */
#include <windows.h>
#include <bcrypt.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "platform/pinned_program/pinned_program.h"

namespace vennari::platform {
namespace {

std::wstring widen(const std::string& text) {
    if (text.empty())
        return {};
    // The first call only measures, the second fills. Empty text has returned already, because a
    // length of 0 is an error for this function.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    // With length -1 the count includes the terminator: "abc" gives 4, so the string gets 3
    // characters and the terminator lands on its own closing null.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Opens the file for reading while refusing writers and deleters, so its content stays what
// was hashed until the handle closes.
HANDLE openLocked(const std::string& path) {
    // Sharing reads still lets CreateProcessW open the image while this handle is held. The open
    // fails if someone already has the file open for writing.
    return CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

std::string hashOf(HANDLE file) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string hex;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return hex;
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        std::vector<unsigned char> buffer(1 << 16);
        // Hashing starts at the first byte wherever the handle's position was.
        bool ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
        DWORD read = 0;
        while (ok && ReadFile(file, buffer.data(), DWORD(buffer.size()), &read, nullptr) &&
               read > 0)
            ok = BCryptHashData(hash, buffer.data(), read, 0) == 0;
        unsigned char digest[32];
        if (ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0) {
            static const char* digits = "0123456789abcdef";
            for (unsigned char byte : digest) {
                // High half first: byte 0xA7 gives 10 and 7, so "a7".
                hex += digits[byte >> 4];
                hex += digits[byte & 15];
            }
        }
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return hex;
}

class Win32PinnedPrograms final : public PinnedPrograms {
public:
    bool supported() const override { return true; }

    bool exists(const std::string& path) override {
        // A folder of that name does not count as a program.
        const DWORD attributes = GetFileAttributesW(widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    std::string sha256(const std::string& path) override {
        HANDLE file = openLocked(path);
        if (file == INVALID_HANDLE_VALUE)
            return {};
        std::string hex = hashOf(file);
        CloseHandle(file);
        return hex;
    }

    PinnedStart startPinned(const std::string& path, const std::string& pinnedSha256) override {
        if (pinnedSha256.empty())
            return {false, 0, "no program is pinned"};
        HANDLE file = openLocked(path);
        if (file == INVALID_HANDLE_VALUE)
            return {false, 0,
                    "cannot open " + path + " (error " + std::to_string(GetLastError()) + ")"};
        // Hashed again here even if findPinned() has just matched it, since sha256() gave up its
        // lock on return and the file could have changed since.
        if (!sameSha256(hashOf(file), pinnedSha256)) {
            CloseHandle(file);
            return {false, 0, path + " is not the pinned program"};
        }
        std::wstring application = widen(path);
        // The quotes keep a path with spaces together as the program's first argument.
        // CreateProcessW may write into the command line, so it gets a modifiable buffer.
        std::wstring commandLine = L"\"" + application + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(
            application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
        // Saved before CloseHandle, which could overwrite it.
        const DWORD error = GetLastError();
        // The lock holds until the system has the image open for the new process.
        CloseHandle(file);
        if (!started)
            return {false, 0, "cannot start " + path + " (error " + std::to_string(error) + ")"};
        // Closing these handles does not end the program; it runs on by itself and only its id is
        // returned.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {true, int64_t(process.dwProcessId), {}};
    }

    bool isRunning(const std::string& imageName) override {
        // A picture of the processes at this moment; if it cannot be taken, the answer is false.
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return false;
        const std::string wanted = lowerAscii(imageName);
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the size is set first.
        entry.dwSize = sizeof(entry);
        bool found = false;
        for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
             more = Process32NextW(snapshot, &entry))
            found = lowerAscii(narrow(entry.szExeFile)) == wanted;
        CloseHandle(snapshot);
        return found;
    }

    std::string userProfile() override {
        wchar_t buffer[MAX_PATH * 2];
        const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", buffer, DWORD(std::size(buffer)));
        // The buffer holds 520 characters. If the value does not fit, the call returns the size it
        // needs, so 520 or more means that nothing usable was written.
        if (n == 0 || n >= std::size(buffer))
            return {};
        return narrow(buffer);
    }
};

}  // namespace

std::unique_ptr<PinnedPrograms> makePinnedPrograms() {
    return std::make_unique<Win32PinnedPrograms>();
}

}  // namespace vennari::platform
