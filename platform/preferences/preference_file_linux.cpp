#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/preferences/preference_file.h"
#include "platform/preferences/preference_store.h"

namespace vennari::platform::preferences {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    const int error = errno;
    const std::string text = what + " " + path + ": " + std::strerror(error);
    if (error == ENOSPC || error == EDQUOT)
        throw PreferenceError(text, PreferenceError::DiskFull{});
    throw PreferenceError(text);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw PreferenceError("no cipher context");
    return context;
}

const unsigned char* keyBytes(const std::string& key) {
    return reinterpret_cast<const unsigned char*>(key.data());
}

}  // namespace

std::optional<Bytes> readFile(const std::string& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot open", path);
    }
    Bytes content;
    uint8_t chunk[8192];
    for (;;) {
        ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("cannot read", path);
        if (got == 0)
            break;
        content.insert(content.end(), chunk, chunk + got);
    }
    return content;
}

void replaceFile(const std::string& path, const Bytes& content) {
    std::string temporary = path + ".XXXXXX";
    Fd file{::mkstemp(temporary.data())};  // owner-only (0600)
    if (file.fd < 0)
        fail("cannot create a temporary file for", path);
    if (!writeAll(file.fd, content.data(), content.size()) || ::fsync(file.fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("cannot write", temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        fail("cannot replace", path);
    }
    // The rename itself is durable only once the folder is flushed.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

Bytes seal(const std::string& key, const Bytes& plain, const Bytes& associated) {
    Bytes out(kNonceBytes + plain.size() + kTagBytes);
    if (RAND_bytes(out.data(), int(kNonceBytes)) != 1)
        throw PreferenceError("no random nonce");
    auto context = newContext();
    int length = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) !=
            1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, keyBytes(key), out.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, associated.data(),
                          int(associated.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data() + kNonceBytes, &length, plain.data(),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + kNonceBytes + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes),
                            out.data() + kNonceBytes + plain.size()) != 1) {
        throw PreferenceError("encryption failed");
    }
    return out;
}

std::optional<Bytes> unseal(const std::string& key, const Bytes& sealed, const Bytes& associated) {
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const size_t size = sealed.size() - kNonceBytes - kTagBytes;
    Bytes plain(size);
    Bytes tag(sealed.end() - ptrdiff_t(kTagBytes), sealed.end());
    auto context = newContext();
    int length = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) !=
            1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, keyBytes(key), sealed.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, associated.data(),
                          int(associated.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.data(), &length, sealed.data() + kNonceBytes,
                          int(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) != 1) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace vennari::platform::preferences
