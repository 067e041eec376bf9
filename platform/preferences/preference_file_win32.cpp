#include <windows.h>
#include <bcrypt.h>

#include <memory>

#include "platform/preferences/preference_file.h"
#include "platform/preferences/preference_store.h"

namespace vennari::platform::preferences {
namespace {

std::wstring widen(const std::string& text) {
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    const DWORD error = GetLastError();
    const std::string text = what + " " + path + ": error " + std::to_string(error);
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        throw PreferenceError(text, PreferenceError::DiskFull{});
    throw PreferenceError(text);
}

struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// An AES-GCM key object of CNG, with its provider.
class GcmKey {
public:
    explicit GcmKey(const std::string& key) {
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&_algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptSetProperty(
                _algorithm, BCRYPT_CHAINING_MODE,
                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                sizeof(BCRYPT_CHAIN_MODE_GCM), 0)) ||
            !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(
                _algorithm, &_key, nullptr, 0,
                reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())), ULONG(key.size()), 0))) {
            release();
            throw PreferenceError("no AES-GCM key");
        }
    }
    ~GcmKey() { release(); }
    BCRYPT_KEY_HANDLE handle() const { return _key; }

private:
    void release() {
        if (_key)
            BCryptDestroyKey(_key);
        if (_algorithm)
            BCryptCloseAlgorithmProvider(_algorithm, 0);
        _key = nullptr;
        _algorithm = nullptr;
    }
    BCRYPT_ALG_HANDLE _algorithm = nullptr;
    BCRYPT_KEY_HANDLE _key = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(uint8_t* nonce, const Bytes& associated,
                                               uint8_t* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = nonce;
    info.cbNonce = ULONG(kNonceBytes);
    info.pbAuthData = const_cast<PUCHAR>(associated.data());
    info.cbAuthData = ULONG(associated.size());
    info.pbTag = tag;
    info.cbTag = ULONG(kTagBytes);
    return info;
}

}  // namespace

std::optional<Bytes> readFile(const std::string& path) {
    Handle file{CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        fail("cannot open", path);
    }
    Bytes content;
    uint8_t chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr))
            fail("cannot read", path);
        if (got == 0)
            break;
        content.insert(content.end(), chunk, chunk + got);
    }
    return content;
}

void replaceFile(const std::string& path, const Bytes& content) {
    const std::wstring target = widen(path);
    const std::wstring temporary = target + L".tmp";
    {
        Handle file{CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file.handle == INVALID_HANDLE_VALUE)
            fail("cannot create a temporary file for", path);
        DWORD written = 0;
        if (!WriteFile(file.handle, content.data(), DWORD(content.size()), &written, nullptr) ||
            written != content.size() || !FlushFileBuffers(file.handle)) {
            const DWORD error = GetLastError();
            CloseHandle(file.handle);
            file.handle = INVALID_HANDLE_VALUE;
            DeleteFileW(temporary.c_str());
            SetLastError(error);
            fail("cannot write", path);
        }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        SetLastError(error);
        fail("cannot replace", path);
    }
}

Bytes seal(const std::string& key, const Bytes& plain, const Bytes& associated) {
    Bytes out(kNonceBytes + plain.size() + kTagBytes);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), ULONG(kNonceBytes),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        throw PreferenceError("no random nonce");
    GcmKey gcm(key);
    auto info = modeInfo(out.data(), associated, out.data() + kNonceBytes + plain.size());
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(BCryptEncrypt(gcm.handle(), const_cast<PUCHAR>(plain.data()),
                                      ULONG(plain.size()), &info, nullptr, 0,
                                      out.data() + kNonceBytes, ULONG(plain.size()), &written, 0)))
        throw PreferenceError("encryption failed");
    return out;
}

std::optional<Bytes> unseal(const std::string& key, const Bytes& sealed, const Bytes& associated) {
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const size_t size = sealed.size() - kNonceBytes - kTagBytes;
    Bytes nonce(sealed.begin(), sealed.begin() + ptrdiff_t(kNonceBytes));
    Bytes tag(sealed.end() - ptrdiff_t(kTagBytes), sealed.end());
    Bytes plain(size);
    GcmKey gcm(key);
    auto info = modeInfo(nonce.data(), associated, tag.data());
    ULONG written = 0;
    // A wrong tag is STATUS_AUTH_TAG_MISMATCH: the data is not ours to read.
    if (!BCRYPT_SUCCESS(BCryptDecrypt(gcm.handle(), const_cast<PUCHAR>(sealed.data()) + kNonceBytes,
                                      ULONG(size), &info, nullptr, 0, plain.data(), ULONG(size),
                                      &written, 0)))
        return std::nullopt;
    return plain;
}

}  // namespace vennari::platform::preferences
