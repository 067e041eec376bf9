// The operating system's store for secrets (a keyring), by text key under one service name.
// Results are handed to the callback on the caller's event loop, never inside the call itself.
// Qt-free interface; the Linux implementation speaks the Secret Service over D-Bus through
// qtkeychain and never falls back to a file in the clear.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vennari::platform {

class SecureStorage {
public:
    enum class Status {
        ok,
        notFound,     // read or remove of a key that holds nothing
        unavailable,  // no keyring, or the user refused access
        failed,
    };
    struct ReadResult {
        Status status = Status::failed;
        std::string value;  // when ok
        std::string error;  // for logs; never holds the secret
    };
    using ReadDone = std::function<void(ReadResult)>;
    using WriteDone = std::function<void(Status, std::string error)>;

    virtual ~SecureStorage() = default;
    virtual void read(const std::string& key, ReadDone done) = 0;
    virtual void write(const std::string& key, const std::string& value, WriteDone done) = 0;
    virtual void remove(const std::string& key, WriteDone done) = 0;
};

// The platform's secure storage for `service` (the keyring's name space of the application).
std::unique_ptr<SecureStorage> makeSecureStorage(const std::string& service);

}  // namespace vennari::platform
