/*
 * Keeps a backup copy of a user's login in an encrypted preference store. initialize() has to
 * finish first: it takes a 16-byte key from the keyring, or makes one, and opens the store with
 * it. Until then prefs() throws, and the save, read, info and clear operations turn that into a
 * log line, an empty result or an error text instead of passing it on. The login is held as
 * separate entries, which are what gets read back, plus one JSON record that supplies the save
 * time.
 */
#include "app/managers/credentials_manager.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <coroutine>
#include <stdexcept>

#include "app/core/state/liveness.h"
#include "app/loggers/app_logger.h"
#include "app/utils/date_time_text.h"
#include "platform/app_support_dir/app_support_dir.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/preferences/preference_store.h"
#include "platform/secure_storage/secure_storage.h"

namespace vennari {
namespace {

using platform::SecureStorage;

constexpr const char* kUsername = "backup_username";
constexpr const char* kPassword = "backup_password";
constexpr const char* kDeviceType = "backup_device_type";
constexpr const char* kUrls = "backup_urls";
constexpr const char* kStoreFile = "/backup_credentials.store";

// The built-in key goes to the same open call as a keyring key, which storeKey accepts at 16 bytes
// and randomKey makes at that length.
static_assert(std::char_traits<char>::length(CredentialsManager::kStoreKey) == 16,
              "the credentials store key is 16 characters");

// co_await on a keyring call that answers through a callback.
template <class Result, class Start>
class KeyringCall {
public:
    explicit KeyringCall(Start start) : _start(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        // Capturing `this` works because the awaiter lives in the suspended coroutine's frame. The
        // result is stored before resuming, since await_resume moves it out at once.
        _start([this, waiter](Result result) {
            _result = std::move(result);
            waiter.resume();
        });
    }
    Result await_resume() { return std::move(_result); }

private:
    Start _start;
    Result _result{};
};

// Holds the storage by reference; the caller keeps it alive until the await is over.
auto readKeyring(SecureStorage& storage) {
    auto start = [&storage](std::function<void(SecureStorage::ReadResult)> done) {
        storage.read(CredentialsManager::kKeyringEntry, std::move(done));
    };
    return KeyringCall<SecureStorage::ReadResult, decltype(start)>(std::move(start));
}

using WriteOutcome = std::pair<SecureStorage::Status, std::string>;

// The value is moved into the closure because the write starts at co_await, after this function
// has returned. Status and error text travel as a pair, since KeyringCall carries a single result.
auto writeKeyring(SecureStorage& storage, std::string value) {
    auto start = [&storage, value = std::move(value)](std::function<void(WriteOutcome)> done) {
        storage.write(CredentialsManager::kKeyringEntry, value,
                      [done = std::move(done)](SecureStorage::Status status, std::string error) {
                          done({status, std::move(error)});
                      });
    };
    return KeyringCall<WriteOutcome, decltype(start)>(std::move(start));
}

// bounded(256) yields 0 to 255, so the key is binary and may contain zero bytes; storeKey
// therefore encodes it as base64 for the keyring.
std::string randomKey() {
    std::string key(16, '\0');
    // The system generator: the kernel's cryptographic source.
    for (auto& byte : key)
        byte = char(QRandomGenerator::system()->bounded(256));
    return key;
}

}  // namespace

nlohmann::ordered_json BackupCredentials::toJson() const {
    nlohmann::ordered_json json;
    json["username"] = username;
    json["password"] = password;
    json["deviceType"] = deviceType;
    // The key is present either way: no list gives null, an empty list gives [].
    json["urls"] = urls ? nlohmann::ordered_json(*urls) : nlohmann::ordered_json();
    return json;
}

// Suited to logs: the password shows up only as present or not. A missing list and an empty one
// both count as 0.
std::string BackupCredentials::toString() const {
    return "BackupCredentials(username: " + username + ", deviceType: " + deviceType +
           ", hasPassword: " + (password.empty() ? "false" : "true") +
           ", urlsCount: " + std::to_string(urls ? urls->size() : 0) + ")";
}

CredentialsManager& CredentialsManager::instance() {
    return lazyInstance<CredentialsManager>(
        [] { return std::unique_ptr<CredentialsManager>(new CredentialsManager()); });
}

void CredentialsManager::resetInstanceForTests() {
    instanceSlot<CredentialsManager>().reset();
}

// Takes effect if set before initialize(); storeKey makes the platform's storage when none is set.
void CredentialsManager::setSecureStorage(std::shared_ptr<platform::SecureStorage> storage) {
    _secureStorage = std::move(storage);
}
void CredentialsManager::setStorePath(std::string path) {
    _storePath = std::move(path);
}
// Keeps a pointer, so the clock must outlive its use here. It supplies the savedAt time; without
// it the Qt clock does.
void CredentialsManager::setClock(Clock& clock) {
    _clock = &clock;
}

// The gate for all access to the store. The std::logic_error is caught as std::exception by the
// operations that call it.
platform::PreferenceStore& CredentialsManager::prefs() {
    if (!_prefs)
        throw std::logic_error("the credentials store is not initialized");
    return *_prefs;
}

// Settles on one of three keys: the one in the keyring, a new one the keyring has accepted, or the
// built-in one.
QCoro::Task<std::string> CredentialsManager::storeKey() {
    if (!_secureStorage)
        _secureStorage = platform::makeSecureStorage(kKeyringService);
    auto storage = _secureStorage;  // kept alive across the awaits
    const auto read = co_await readKeyring(*storage);
    if (read.status == SecureStorage::Status::ok) {
        const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(read.value));
        // Sixteen bytes are 24 base64 characters; a value that decodes to any other length is
        // treated as no key and overwritten below.
        if (key.size() == 16)
            co_return key.toStdString();
        Log::e("CredentialsManager: The keyring's store key is not usable; a new one replaces it");
    }
    // An ok status here means an unusable value. Any other failure skips the write, so an entry
    // that merely could not be read is not replaced.
    if (read.status == SecureStorage::Status::ok ||
        read.status == SecureStorage::Status::notFound) {
        const std::string key = randomKey();
        const auto written = co_await writeKeyring(
            *storage, QByteArray::fromStdString(key).toBase64().toStdString());
        // A new key is used only if the keyring kept it; otherwise the next start could not open
        // what this one wrote, whereas the built-in key is the same each time.
        if (written.first == SecureStorage::Status::ok)
            co_return key;
        Log::w("CredentialsManager: The keyring did not keep the store key (" + written.second +
               "); the backup credentials store uses the built-in key");
        co_return std::string(kStoreKey);
    }
    Log::w("CredentialsManager: No keyring available (" + read.error +
           "); the backup credentials store uses the built-in key");
    co_return std::string(kStoreKey);
}

QCoro::Task<> CredentialsManager::initialize() {
    // Thrown at the call, not from the task: a second start-up path is a programming error.
    if (_prefs || _initializing)
        throw std::logic_error("CredentialsManager: initialize() runs once");
    // Covers the time spent waiting for the keyring, when `_prefs` is still empty and a second
    // call would otherwise pass the check.
    _initializing = true;
    return openStore();
}

QCoro::Task<> CredentialsManager::openStore() {
    const std::string key = co_await storeKey();
    const std::string path =
        _storePath.empty() ? platform::appSupportDir().path() + kStoreFile : _storePath;
    try {
        // Opened strictly first, so that an unreadable file is noticed and logged before the
        // second call accepts an empty start. Errors other than PreferenceError leave through the
        // task.
        _prefs = platform::openEncryptedPreferences(path, key, platform::UnreadableFile::fail);
    } catch (const platform::PreferenceError&) {
        // Sealed under another key (the keyring was reset, or was missing before): the copy
        // is written anew after the next user fetch.
        Log::w("CredentialsManager: The backup credentials store cannot be read and starts empty");
        _prefs =
            platform::openEncryptedPreferences(path, key, platform::UnreadableFile::startEmpty);
    }
    _initializing = false;
}

// Failures are logged and not thrown, so the caller's await ends normally either way; entries set
// before a failure are not rolled back. The arguments are taken by value, as the coroutine's frame
// then owns them.
QCoro::Task<> CredentialsManager::saveCredentials(std::string username, std::string password,
                                                  std::string deviceType,
                                                  std::optional<std::vector<std::string>> urls) {
    try {
        auto& store = prefs();
        store.set(kUsername, platform::PreferenceValue(username));
        store.set(kPassword, platform::PreferenceValue(password));
        store.set(kDeviceType, platform::PreferenceValue(deviceType));
        if (urls && !urls->empty())
            store.set(kUrls, platform::stringList(*urls));
        nlohmann::ordered_json record;
        record["username"] = username;
        record["password"] = password;
        record["deviceType"] = deviceType;
        record["urls"] = urls ? nlohmann::ordered_json(*urls) : nlohmann::ordered_json();
        Clock& clock = _clock ? *_clock : static_cast<Clock&>(QtClock::instance());
        // Local time as text; getCredentialInfo shows it unchanged.
        record["savedAt"] = toLocalIso8601String(clock.now());
        store.set(kStoreKey, platform::PreferenceValue(record.dump()));
        Log::d("CredentialsManager: Successfully saved backup credentials for user: " + username +
               ", deviceType: " + deviceType);
    } catch (const std::exception& error) {
        Log::d(std::string("CredentialsManager: Error saving backup credentials: ") + error.what());
    }
    // With no co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<std::optional<BackupCredentials>> CredentialsManager::getCredentials() {
    try {
        auto& store = prefs();
        auto username = platform::getString(store, kUsername);
        auto password = platform::getString(store, kPassword);
        auto deviceType = platform::getString(store, kDeviceType);
        auto urls = platform::getStringList(store, kUrls);
        // These three are required together, while the URL list may be missing. A failed read also
        // gives nullopt, so the two cases differ only in the log.
        if (!username || !password || !deviceType) {
            Log::d("CredentialsManager: No backup credentials found");
            co_return std::nullopt;
        }
        Log::d("CredentialsManager: Retrieved backup credentials for user: " + *username +
               ", deviceType: " + *deviceType);
        co_return BackupCredentials{*username, *password, *deviceType, std::move(urls)};
    } catch (const std::exception& error) {
        Log::e(std::string("CredentialsManager: Error retrieving backup credentials: ") +
               error.what());
        co_return std::nullopt;
    }
}

QCoro::Task<std::string> CredentialsManager::getCredentialInfo() {
    try {
        auto& store = prefs();
        const auto username = platform::getString(store, kUsername);
        const auto deviceType = platform::getString(store, kDeviceType);
        const auto record = store.get(kStoreKey);
        if (!username || !deviceType)
            co_return "No backup credentials";
        std::string info = "Username: " + *username + ", DeviceType: " + *deviceType;
        // A record that is missing or not a string leaves the text without its SavedAt part; user
        // name and device type are still reported.
        if (const auto* text = record ? record->getIf<std::string>() : nullptr) {
            // With exceptions turned off, malformed text gives a discarded value, which
            // is_object() rejects. contains() has to precede the lookup, because operator[] on a
            // const object requires the key to exist.
            const auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
            if (json.is_object() && json.contains("savedAt") && json["savedAt"].is_string())
                info += ", SavedAt: " + json["savedAt"].get<std::string>();
        }
        co_return info;
    } catch (const std::exception& error) {
        co_return std::string("Error reading credential info: ") + error.what();
    }
}

QCoro::Task<> CredentialsManager::clearCredentials() {
    std::string firstError;
    for (const char* key : {kStoreKey, kUsername, kPassword, kDeviceType, kUrls}) {
        // Guarded per key, so one failed removal does not keep the others from being tried. The
        // first error is kept: on an unopened store all five attempts throw, and one line is
        // logged.
        try {
            prefs().remove(key);
        } catch (const std::exception& error) {
            if (firstError.empty())
                firstError = error.what();
        }
    }
    if (firstError.empty()) {
        Log::d("CredentialsManager: Cleared all backup credentials");
    } else {
        Log::e("CredentialsManager: Error clearing backup credentials: " + firstError);
    }
    co_return;
}

}  // namespace vennari
