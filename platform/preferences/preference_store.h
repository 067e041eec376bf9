// Key-value preference stores, each kept in one file of its own: a plain one for settings, and
// an encrypted one (AES-GCM under a 16-byte key) for values that must not be readable on disk.
// Values are those of the standard method codec (text, flag, number, list of texts, ...).
//
// Reads come from memory; every change is written through to the file before the call returns,
// atomically (a temporary file, then a rename), so a crash leaves the old or the new file and
// never half of one. A file is small (tens of entries), so a write costs one short file write.
// Qt-free; a store is used from one thread.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/channels/encodable_value.h"

namespace vennari::platform {

using PreferenceValue = channels::EncodableValue;

class PreferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    struct DiskFull {};
    // A write the disk had no room for: its callers tell the user to free some space.
    PreferenceError(const std::string& what, DiskFull)
        : std::runtime_error(what), _diskFull(true) {}
    bool diskFull() const { return _diskFull; }

private:
    bool _diskFull = false;
};

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<PreferenceValue> get(const std::string& key) const = 0;
    // Throws PreferenceError when the file cannot be written; memory then keeps the old value.
    virtual void set(const std::string& key, PreferenceValue value) = 0;
    // Removing an absent key does nothing (and writes nothing).
    virtual void remove(const std::string& key) = 0;
    virtual std::vector<std::string> keys() const = 0;
};

// Typed reads: none when the key is absent; PreferenceError when it holds another kind.
std::optional<std::string> getString(const PreferenceStore& store, const std::string& key);
std::optional<std::vector<std::string>> getStringList(const PreferenceStore& store,
                                                      const std::string& key);
PreferenceValue stringList(const std::vector<std::string>& texts);

// What to do with a file that exists but cannot be read (damaged, or sealed under another key).
enum class UnreadableFile {
    fail,        // throw PreferenceError
    startEmpty,  // open empty; the next write replaces the file
};

// Opens (or, when missing, starts) the store kept in `path`. The folder must exist.
std::unique_ptr<PreferenceStore> openPlainPreferences(
    const std::string& path, UnreadableFile onUnreadable = UnreadableFile::fail);
// The application's plain preferences: the file "preferences.bin" in the application-support
// folder (created when missing).
std::unique_ptr<PreferenceStore> openAppPreferences();
// The process's one store over that file, opened at first use; null (with the reason in
// `error`) when the file cannot be read. Every writer of the file must use it: two stores over
// one file each write back only what they hold, and the later write drops the other's keys.
PreferenceStore* sharedAppPreferences(std::string* error = nullptr);
// `key` is 16 bytes (AES-128); anything else is std::invalid_argument. Key names and values
// are both sealed: the file shows nothing but its header.
std::unique_ptr<PreferenceStore> openEncryptedPreferences(
    const std::string& path, const std::string& key,
    UnreadableFile onUnreadable = UnreadableFile::fail);

}  // namespace vennari::platform
