// CredentialsManager: the backup copy of the signed-in user's SIP account credentials, kept in
// the encrypted preference store so that the call layer can start and restart the SIP user
// agent from local data. Written after every user fetch, read by the call layer, cleared at
// sign-out.
//
// The store's key comes from the keyring (made at random at first use); only where no keyring
// answers does it fall back to the build's key, and the log says so.
//
// Process-wide, created on first use, lives until the process ends; UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

namespace vennari::platform {
class PreferenceStore;
class SecureStorage;
}  // namespace vennari::platform

namespace vennari {

class Clock;

struct BackupCredentials {
    std::string username;
    std::string password;
    std::string deviceType;
    std::optional<std::vector<std::string>> urls;

    // {"username", "password", "deviceType", "urls"}.
    nlohmann::ordered_json toJson() const;
    // Shows whether there is a password and how many URLs, never the password or the URLs.
    std::string toString() const;
    bool operator==(const BackupCredentials&) const = default;
};

class CredentialsManager {
public:
    // The build's 16-character key: the record's key name, and the store's key where no
    // keyring exists.
    static constexpr const char* kStoreKey = VENNARI_CREDENTIALS_STORE_KEY;
    // The keyring entry of the store's own key.
    static constexpr const char* kKeyringService = "Vennari";
    static constexpr const char* kKeyringEntry = "backup_credentials_store_key";

    static CredentialsManager& instance();
    static void resetInstanceForTests();

    // Before initialize(), for tests: the keyring, the store's file, the clock of "savedAt".
    void setSecureStorage(std::shared_ptr<platform::SecureStorage> storage);
    void setStorePath(std::string path);
    void setClock(Clock& clock);

    // Opens the encrypted store; a second call is std::logic_error, and a store that cannot be
    // opened is thrown to the caller.
    QCoro::Task<> initialize();

    // Never throw: failures are logged.
    QCoro::Task<> saveCredentials(std::string username, std::string password,
                                  std::string deviceType,
                                  std::optional<std::vector<std::string>> urls);
    QCoro::Task<std::optional<BackupCredentials>> getCredentials();
    // A one-line description for logs, without the password.
    QCoro::Task<std::string> getCredentialInfo();
    QCoro::Task<> clearCredentials();

private:
    CredentialsManager() = default;
    QCoro::Task<> openStore();
    QCoro::Task<std::string> storeKey();
    platform::PreferenceStore& prefs();

    std::shared_ptr<platform::SecureStorage> _secureStorage;
    std::string _storePath;
    Clock* _clock = nullptr;
    bool _initializing = false;
    std::unique_ptr<platform::PreferenceStore> _prefs;
};

}  // namespace vennari
